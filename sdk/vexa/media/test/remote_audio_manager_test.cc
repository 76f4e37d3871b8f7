#include "sdk/vexa/media/remote_audio_manager.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine_impl.h"
#include "audio/device/ios/audio_device_ios.h"
#include "sdk/vexa/media/test/fake_remote_audio_channel.h"
#include "shims/audiotoolbox/virtual_audio_hardware.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace vexa {
namespace {

scoped_refptr<FakeRemoteChannel> Audio(const std::string& user) {
  return mav_base::MakeRefCounted<FakeRemoteChannel>(user,
                                                     ::vexa::kStreamTypeAudio);
}

// The pull asks the channel once for the asked length; any answer of 0 or
// more fills the frame from the packet.
TEST(RemoteAudioStreamTest, PullTakesTheChannelsFrame) {
  const struct {
    const char* name;
    int frames;
    int result;
    bool muted;
    int expected;
    size_t bytes;
  } kCases[] = {
      {"audio", 1000, 1920, false, 1920, 1920},
      {"muted packet", 1000, 1920, true, 1920, 1920},
      {"channel answers 0", 1000, 0, false, 0, 1920},
      {"no audio", 0, 0, false, -1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto stream =
        mav_base::MakeRefCounted<RemoteAudioStream>("u", nullptr, nullptr);
    auto channel = Audio("u");
    channel->frames = c.frames;
    channel->result = c.result;
    channel->muted = c.muted;
    audio::AudioFrame frame;
    bool muted = false;
    EXPECT_EQ(-1, stream->GetAudioFrame(20, &frame, &muted));  // unbound
    EXPECT_FALSE(stream->IsRunning());
    stream->SetNetworkChannel(channel);
    EXPECT_TRUE(stream->IsRunning());
    EXPECT_EQ(c.expected, stream->GetAudioFrame(20, &frame, &muted));
    EXPECT_EQ(20, channel->asked_ms.load());
    EXPECT_EQ(c.bytes, frame.GetSize());
    if (c.bytes > 0) {
      EXPECT_EQ(48000, frame.GetSampleRate());
      EXPECT_EQ(4321u, frame.GetTimestampInMs());
      EXPECT_EQ(1234, frame.GetMutablePcm()[959]);
      EXPECT_EQ(c.muted, muted);
    }
  }
}

TEST(RemoteAudioStreamTest, SteadyPullAllocatesNothing) {
  auto stream =
      mav_base::MakeRefCounted<RemoteAudioStream>("u", nullptr, nullptr);
  stream->SetNetworkChannel(Audio("u"));
  audio::AudioFrame frame;
  bool muted = false;
  for (int i = 0; i < 5; ++i)
    stream->GetAudioFrame(20, &frame, &muted);
  mav_testing::ScopedAllocationCounter counter;
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(1920, stream->GetAudioFrame(20, &frame, &muted));
  EXPECT_EQ(0, counter.total());
}

class RemoteAudioManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hw_->Reset();
    hw_->SetClockMode(zy_shim::VirtualAudioHardware::ClockMode::kStepped);
    engine_.Initialize();
  }
  void TearDown() override {
    manager_.reset();
    engine_.Terminate();
    hw_->Reset();
  }

  zy_shim::VirtualAudioHardware* const hw_ =
      zy_shim::VirtualAudioHardware::Get();
  audio::AudioEngineImpl engine_;
  std::unique_ptr<RemoteAudioManager> manager_ =
      std::make_unique<RemoteAudioManager>(&engine_);
};

TEST_F(RemoteAudioManagerTest, PlaysOneTrackPerRemoteAudioUser) {
  RemoteAudioManager& manager = *manager_;
  auto a1 = Audio("a");
  auto a2 = Audio("a");
  auto b = Audio("b");
  auto video = mav_base::MakeRefCounted<FakeRemoteChannel>(
      "c", ::vexa::kStreamTypeBigVideo);
  manager.AddNetworkChannel(a1);
  manager.AddNetworkChannel(a2);  // the same user: rebound
  manager.AddNetworkChannel(b);
  manager.AddNetworkChannel(video);
  EXPECT_EQ(2u, manager.stream_count());
  EXPECT_EQ(2u, engine_.track_count());

  manager.RemoveNetworkChannel(b->GetId());
  manager.RemoveNetworkChannel(video->GetId());
  EXPECT_EQ(1u, manager.stream_count());
  EXPECT_EQ(1u, engine_.track_count());
  manager.RemoveNetworkChannel(a1->GetId());
  EXPECT_EQ(0u, engine_.track_count());
  EXPECT_EQ(2u, manager.streams_made());
}

// A volume set before the channel is applied to every later stream of the
// user until RemoveUser; a re-added user gets a fresh stream (no mute, the
// manager's flags, the default format).
TEST_F(RemoteAudioManagerTest, ConfigOutlivesStreams) {
  RemoteAudioManager& manager = *manager_;
  manager.SetRemoteAudioVolume("a", 40);
  EXPECT_EQ(1u, manager.stream_count());
  EXPECT_EQ(0u, engine_.track_count());  // not in the mixer yet
  manager.EnableAutoStart(false);
  manager.AddNetworkChannel(Audio("a"));
  EXPECT_EQ(40u, manager.GetRemoteAudioVolume("a"));
  manager.Mute("a", true);
  manager.RemoveNetworkChannel(Audio("a")->GetId());
  EXPECT_EQ(0u, manager.stream_count());
  EXPECT_EQ(0u, manager.GetRemoteAudioVolume("a"));

  manager.AddNetworkChannel(Audio("a"));
  scoped_refptr<RemoteAudioStream> again = manager.stream_for_testing("a");
  EXPECT_EQ(40u, again->GetVolume());
  EXPECT_FALSE(again->auto_start());
  manager.RemoveUser("a");
  EXPECT_TRUE(again->IsRunning());  // plays on
  manager.RemoveNetworkChannel(Audio("a")->GetId());
  manager.AddNetworkChannel(Audio("a"));
  EXPECT_EQ(100u, manager.GetRemoteAudioVolume("a"));
}

TEST_F(RemoteAudioManagerTest, MuteReachesOnlyExistingStreams) {
  RemoteAudioManager& manager = *manager_;
  manager.Mute("a", true);  // lost
  EXPECT_EQ(0u, manager.stream_count());
  manager.AddNetworkChannel(Audio("a"));
  manager.MuteAll(true);
  manager.AddNetworkChannel(Audio("b"));  // made afterwards: not muted
  for (const auto& [user, muted] :
       std::vector<std::pair<std::string, bool>>{{"a", true}, {"b", false}}) {
    audio::AudioFrame frame;
    frame.SetSampleRate(48000);
    frame.SetChannels(1);
    EXPECT_EQ(muted ? audio::AudioTrack::AudioFrameInfo::kMuted
                    : audio::AudioTrack::AudioFrameInfo::kNormal,
              manager.stream_for_testing(user)->track()->GetAudioFrameWithInfo(
                  48000, 20, &frame))
        << user;
  }
}

class NullCallback : public audio::RemoteAudioStreamDataCallback {
 public:
  void OnRemoteAudioStreamData(audio::AudioFrame*,
                               const std::string&) override {}
};

// A stream comes with the first of a channel, a volume, a data callback
// and a callback format; clearing a callback makes none.
TEST_F(RemoteAudioManagerTest, StreamsMadeByEachSetting) {
  RemoteAudioManager& manager = *manager_;
  NullCallback callback;
  manager.SetRemoteStreamDataCallback("none", nullptr);
  EXPECT_EQ(0u, manager.stream_count());
  manager.AddNetworkChannel(Audio("channel"));
  manager.SetRemoteAudioVolume("volume", 10);
  manager.SetRemoteStreamDataCallback("callback", &callback);
  manager.SetRemoteStreamDataCallbackFormat("format",
                                            audio::DataCallbackFormat());
  EXPECT_EQ(4u, manager.stream_count());
  EXPECT_EQ(1u, engine_.track_count());
  manager.SetRemoteStreamDataCallback("callback", nullptr);
  EXPECT_EQ(4u, manager.stream_count());
  manager.Clean();
  EXPECT_EQ(1u, manager.stream_count());
}

TEST_F(RemoteAudioManagerTest, LevelsListBoundStreamsOnly) {
  RemoteAudioManager& manager = *manager_;
  manager.SetRemoteStreamDataCallbackFormat("f", audio::DataCallbackFormat());
  manager.SetRemoteStreamDataCallback("g", nullptr);  // makes nothing
  manager.AddNetworkChannel(Audio("a"));
  EXPECT_EQ(2u, manager.stream_count());
  EXPECT_EQ(1u, engine_.track_count());
  const std::vector<internal::VexaVolumeInfo> levels =
      manager.GetVolumeLevels();
  ASSERT_EQ(1u, levels.size());
  EXPECT_EQ("a", levels[0].user_id);
}

TEST_F(RemoteAudioManagerTest, CleanKeepsBoundStreams) {
  RemoteAudioManager& manager = *manager_;
  manager.SetRemoteAudioVolume("idle", 30);
  manager.AddNetworkChannel(Audio("a"));
  manager.SetRemoteAudioVolume("a", 20);
  manager.Clean();
  EXPECT_EQ(1u, manager.stream_count());
  EXPECT_EQ(1u, engine_.track_count());
  EXPECT_TRUE(manager.stream_for_testing("a")->IsRunning());
  // The configs went: a new stream of "a" starts at the default volume.
  manager.RemoveNetworkChannel(Audio("a")->GetId());
  manager.AddNetworkChannel(Audio("a"));
  EXPECT_EQ(100u, manager.GetRemoteAudioVolume("a"));
}

// Pulls race binding, unbinding and the settings: the manager's lock is
// taken before a stream's, the engine's with only the manager's held.
TEST_F(RemoteAudioManagerTest, PullsRaceRemoval) {
  RemoteAudioManager& manager = *manager_;
  // One stream bound throughout keeps the playout running.
  manager.AddNetworkChannel(Audio("keep"));
  auto* device = static_cast<audio::AudioDeviceIOS*>(engine_.GetDevice());
  device->FlushWorkThreadForTesting();
  device->FlushWorkThreadForTesting();
  std::atomic<bool> done{false};
  std::thread playout([&] {
    while (!done.load())
      hw_->Step(1);
  });
  // At least 200 rounds, and on until the playout has pulled through some
  // of them (an optimised build can finish 200 before the first pull).
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; i < 200 || (manager.played_frames() < 10 &&
                              std::chrono::steady_clock::now() < give_up);
       ++i) {
    const std::string user = "u" + std::to_string(i % 3);
    manager.AddNetworkChannel(Audio(user));
    manager.SetRemoteAudioVolume(user, 50);
    manager.GetVolumeLevels();
    manager.MuteAll(i % 2 == 0);
    manager.RemoveNetworkChannel(Audio(user)->GetId());
    if (i % 10 == 0)
      manager.Clean();
  }
  done = true;
  playout.join();
  manager.RemoveNetworkChannel(Audio("keep")->GetId());
  manager.Clean();
  EXPECT_EQ(0u, engine_.track_count());
  EXPECT_GT(manager.played_frames(), 0u);  // the pulls did race
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
