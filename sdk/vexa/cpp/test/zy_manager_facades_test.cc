// The audio effect manager facade's observer adapters and both facades
// with their manager gone.
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "base/threading/thread.h"
#include "mavel_base/log/online_logger.h"
#include "gtest/gtest.h"
#include "sdk/common/manager/audio_effect_manager.h"
#include "sdk/common/manager/device_manager.h"
#include "sdk/common/manager/test/fake_manager_parts.h"
#include "sdk/vexa/cpp/zy_audio_effect_manager_impl.h"
#include "sdk/vexa/cpp/zy_device_manager_impl.h"

namespace mavel {
namespace {

class PlayRecorder : public IZyMusicPlayObserver {
 public:
  explicit PlayRecorder(std::string name) : name_(std::move(name)) {}
  void onStart(int32_t id, int32_t code) override {
    events.push_back(name_ + " start " + std::to_string(id) + " " +
                     std::to_string(code));
  }
  void onPlayProgress(int32_t id, int64_t pos, int64_t duration) override {
    events.push_back(name_ + " progress " + std::to_string(id) + " " +
                     std::to_string(pos) + "/" + std::to_string(duration));
  }
  void onComplete(int32_t id, int32_t code) override {
    events.push_back(name_ + " complete " + std::to_string(id) + " " +
                     std::to_string(code));
  }
  std::vector<std::string> events;

 private:
  const std::string name_;
};

// One adapter serves every id; the latest observer of an id gets its
// reports with the id cut to 32 bits; an erased id reaches nobody.
TEST(ZyManagerFacadesTest, PlayAdapterCallsTheObserverOfEachId) {
  auto adapter = mav_base::MakeRefCounted<
      ZyAudioEffectManagerImpl::MusicPlayObserverAdapter>();
  PlayRecorder first("first");
  PlayRecorder second("second");
  adapter->AddObserver(1, &first);
  adapter->AddObserver(-1, &second);
  adapter->AddObserver(2, nullptr);  // Ignored.
  adapter->onStart(1, 0);
  adapter->onPlayProgress(-1, 1000, 5000);
  adapter->onComplete(2, 0);         // Nobody.
  adapter->AddObserver(1, &second);  // Replaces.
  adapter->onComplete(1, -3);
  adapter->RemoveObserver(1);
  adapter->onStart(1, 0);  // Nobody.
  EXPECT_EQ(first.events, (std::vector<std::string>{"first start 1 0"}));
  EXPECT_EQ(second.events,
            (std::vector<std::string>{"second progress -1 1000/5000",
                                      "second complete 1 -3"}));
}

class PreloadRecorder : public IZyMusicPreloadObserver {
 public:
  void onLoadProgress(int32_t id, int32_t progress) override {
    events.push_back("progress " + std::to_string(id) + " " +
                     std::to_string(progress));
  }
  void onLoadError(int32_t id, int32_t code) override {
    events.push_back("error " + std::to_string(id) + " " +
                     std::to_string(code));
  }
  std::vector<std::string> events;
};

TEST(ZyManagerFacadesTest, PreloadAdapterKeepsItsObserverAfterCompletion) {
  auto adapter = mav_base::MakeRefCounted<
      ZyAudioEffectManagerImpl::MusicPreloadObserverAdapter>();
  PreloadRecorder observer;
  adapter->onLoadProgress(1, 10);  // Nobody yet.
  adapter->SetObserver(&observer);
  adapter->onLoadProgress(1, 100);
  adapter->onLoadError(1, -4003);  // Still there after 100 %.
  adapter->SetObserver(nullptr);
  adapter->onLoadError(1, -1);
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"progress 1 100", "error 1 -4003"}));
}

// Without their managers the facades answer their neutral values.
TEST(ZyManagerFacadesTest, FacadesWithTheManagerGone) {
  ZyDeviceManagerImpl devices{std::weak_ptr<manager::DeviceManager>()};
  EXPECT_FALSE(devices.isFrontCamera());
  EXPECT_EQ(devices.switchCamera(true), -1);
  EXPECT_EQ(devices.getCameraZoomMaxRatio(), -1.0f);
  EXPECT_EQ(devices.setCameraZoomRatio(2.0f), -1);
  EXPECT_FALSE(devices.isAutoFocusEnabled());
  EXPECT_EQ(devices.enableCameraAutoFocus(true), -1);
  EXPECT_EQ(devices.setCameraFocusPosition(0.5f, 0.5f), -1);
  EXPECT_EQ(devices.enableCameraTorch(true), -1);
  EXPECT_EQ(devices.setAudioRoute(1), -1);
  EXPECT_EQ(devices.setSystemVolumeType(2), -1);

  ZyAudioEffectManagerImpl music{std::weak_ptr<manager::AudioEffectManager>()};
  PlayRecorder observer("o");
  music.setMusicObserver(1, &observer);
  music.setPreloadObserver(nullptr);
  AudioMusicParam param;
  param.id = 1;
  param.path = "/music/a.mp3";
  music.startPlayMusic(param);
  music.preloadMusic(param);
  EXPECT_EQ(music.getMusicCurrentPosInMS(1), 0);
  EXPECT_EQ(music.getMusicDurationInMS("/music/a.mp3"), 0);
  EXPECT_EQ(music.getMusicDurationInMS(nullptr), 0);
  EXPECT_EQ(music.getMusicDurationInMS(""), 0);
  EXPECT_TRUE(observer.events.empty());
}

// A music without a path is started with an empty one: the manager, not
// the facade, reports what becomes of it.
TEST(ZyManagerFacadesTest, MusicWithoutAPathStartsWithAnEmptyOne) {
  namespace fakes = manager::testing;
  mav_base::Thread runner_thread("facade-runner");
  ASSERT_TRUE(runner_thread.Start());
  scoped_refptr<mav_base::SequencedTaskRunner> runner =
      runner_thread.task_runner();
  auto log = std::make_shared<fakes::CallLog>();
  fakes::FakeAudioEngine engine(log);
  auto proxy = std::make_shared<fakes::FakeProxy>(log);
  auto manager = std::make_shared<manager::AudioEffectManager>(
      nullptr, mav_base::MakeRefCounted<fakes::FakeDispatcher>(), proxy, runner,
      &engine);
  ZyAudioEffectManagerImpl music{manager};
  AudioMusicParam param;
  param.id = 3;
  param.path = nullptr;
  param.loopCount = 2;
  log->Take();
  music.startPlayMusic(param);
  fakes::Flush(runner.get());
  std::vector<std::string> bgm;
  for (const std::string& call : log->Take()) {
    if (call.rfind("bgm Preload", 0) == 0 ||
        call.rfind("bgm StartPlay", 0) == 0)
      bgm.push_back(call);
  }
  EXPECT_EQ(bgm, (std::vector<std::string>{
                     "bgm Preload 3  loop 2 mode 0 seek 0 publish 0",
                     "bgm StartPlay 3"}));
  runner->PostTask(
      FROM_HERE,
      mav_base::BindOnce([](manager::AudioEffectManager* m) { m->Destroy(); },
                         manager.get()));
  fakes::Flush(runner.get());
  manager.reset();
  runner_thread.Stop();
}

}  // namespace
}  // namespace mavel
