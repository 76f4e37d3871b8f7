#include "sdk/vexa/cpp/vexa_cloud.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/log/log_setting.h"
#include "sdk/testing/recording_vexa_cloud.h"
#include "shims/dispatch/dispatch.h"

namespace mavel {
namespace {

// Records every event it gets, as text.
class EventRecorder : public IVexaCloudCallback {
 public:
  void onEnterRoom(int32_t result) override {
    events.push_back("enter " + std::to_string(result > 0));
    enter_result = result;
  }
  void onExitRoom(int32_t reason) override {
    events.push_back("exit " + std::to_string(reason));
  }
  std::vector<std::string> events;
  int32_t enter_result = 0;
};

class VexaCloudTest : public ::testing::Test {
 protected:
  void TearDown() override {
    IVexaCloud::destroyVexaShareInstance();
    VexaCloud::SetFactoryForTesting(nullptr);
    zy_shim::DispatchMainQueueDrain();
  }
};

TEST_F(VexaCloudTest, SharedInstanceLivesUntilDestroyed) {
  IVexaCloud* first = getVexaShareInstance();
  EXPECT_EQ(IVexaCloud::getVexaShareInstance(), first);
  destroyVexaShareInstance();
  destroyVexaShareInstance();  // Nothing left: nothing happens.
  IVexaCloud* second = getVexaShareInstance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(IVexaCloud::getVexaShareInstance(), second);
}

TEST_F(VexaCloudTest, TestHookBuildsTheRecordingCloud) {
  std::vector<std::string> sunk;
  testing::RecordingVexaCloud::Install(
      [&sunk](const std::string& line) { sunk.push_back(line); });
  IVexaCloud* cloud = getVexaShareInstance();
  EXPECT_EQ(cloud, testing::RecordingVexaCloud::Current());
  cloud->muteLocalAudio(true);
  cloud->getDeviceManager()->setAudioRoute(1);
  EXPECT_TRUE(testing::RecordingVexaCloud::Current()->muted());
  destroyVexaShareInstance();
  EXPECT_EQ(testing::RecordingVexaCloud::Current(), nullptr);
  EXPECT_EQ(testing::RecordingVexaCloud::Built(), 1);
  EXPECT_EQ(testing::RecordingVexaCloud::Destroyed(), 1);
  EXPECT_EQ(sunk, (std::vector<std::string>{
                      "room muteLocalAudio mute=1",
                      "room getDeviceManager",
                      "room setAudioRoute route=1",
                      "room destroy listeners=0",
                  }));
  testing::RecordingVexaCloud::Uninstall();
}

// Entry and exit come later on the main queue, never from within the call,
// and only to the listeners registered when the queue runs.
TEST_F(VexaCloudTest, RoomEventsGoOutOnTheMainQueue) {
  VexaCloud cloud;
  EventRecorder kept, removed;
  cloud.addCallback(&kept);
  cloud.addCallback(&kept);  // Once only.
  cloud.addCallback(nullptr);
  cloud.addCallback(&removed);
  VexaParams params;
  params.userId = "agent";
  params.strRoomId = nullptr;
  cloud.enterRoom(params, kVexaAppSceneAudioCall);
  cloud.exitRoom();
  EXPECT_TRUE(kept.events.empty());
  cloud.removeCallback(&removed);
  cloud.removeCallback(nullptr);
  zy_shim::DispatchMainQueueDrain();
  EXPECT_EQ(kept.events, (std::vector<std::string>{"enter 1", "exit 0"}));
  EXPECT_GE(kept.enter_result, 1);
  EXPECT_TRUE(removed.events.empty());
}

// A delivery queued before the cloud went is still safe to run.
TEST_F(VexaCloudTest, DeliveryAfterDestructionIsSafe) {
  EventRecorder listener;
  {
    VexaCloud cloud;
    cloud.addCallback(&listener);
    cloud.exitRoom();
    cloud.removeCallback(&listener);
  }
  zy_shim::DispatchMainQueueDrain();
  EXPECT_TRUE(listener.events.empty());
}

TEST_F(VexaCloudTest, KeepsVolumesMuteRouteAndMusic) {
  VexaCloud cloud;
  EXPECT_EQ(cloud.getAudioCaptureVolume(), VexaCloud::kDefaultVolume);
  EXPECT_EQ(cloud.getAudioPlayoutVolume(), VexaCloud::kDefaultVolume);
  cloud.setAudioCaptureVolume(80);
  cloud.setAudioPlayoutVolume(35);
  EXPECT_EQ(cloud.getAudioCaptureVolume(), 80);
  EXPECT_EQ(cloud.getAudioPlayoutVolume(), 35);
  cloud.muteLocalAudio(true);
  EXPECT_TRUE(cloud.IsLocalAudioMutedForTesting());
  cloud.muteLocalAudio(false);
  EXPECT_FALSE(cloud.IsLocalAudioMutedForTesting());

  auto* devices = static_cast<ZyDeviceManagerImpl*>(cloud.getDeviceManager());
  struct Case {
    int32_t route;
    ZyAudioRoute selected;
  };
  for (const Case& c :
       {Case{1, kZyAudioRouteEarpiece}, Case{0, kZyAudioRouteSpeakerphone},
        Case{5, kZyAudioRouteSpeakerphone},
        Case{-3, kZyAudioRouteSpeakerphone}}) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(devices->setAudioRoute(c.route), 0);
    EXPECT_EQ(devices->route(), c.selected);
  }

  auto* music =
      static_cast<ZyAudioEffectManagerImpl*>(cloud.getAudioEffectManager());
  AudioMusicParam param;
  param.id = 1;
  param.path = "/tmp/ring.mp3";
  music->startPlayMusic(param);
  EXPECT_EQ(music->PlayingPath(1), "/tmp/ring.mp3");
  param.id = 2;
  param.path = nullptr;  // Refused.
  music->startPlayMusic(param);
  EXPECT_EQ(music->PlayingPath(2), "");
  music->stopPlayMusic(1);
  EXPECT_EQ(music->PlayingPath(1), "");
}

TEST_F(VexaCloudTest, LogDirectoryGoesToTheEngineLogSettings) {
  LogSetting::ResetForTesting();
  VexaCloud cloud;
  char dir[] = "/tmp/vexa_cloud_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  cloud.setLogDirPath(dir);
  EXPECT_EQ(LogSetting::GetLogPath(), dir);
  cloud.setLogDirPath(nullptr);  // Refused; the directory stays.
  EXPECT_EQ(LogSetting::GetLogPath(), dir);
  EXPECT_FALSE(std::string(cloud.getSDKVersion()).empty());
  LogSetting::ResetForTesting();
  rmdir(dir);
}

}  // namespace
}  // namespace mavel
