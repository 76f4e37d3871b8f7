#include "sdk/live/player/player_audio_stream.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/live/player/live_player_client_wrapper.h"
#include "sdk/live/player/test/live_player_fakes.h"
#include "shims/dispatch/dispatch.h"
#include "testing/allocation_counter.h"
#include "testing/mock_time_task_runner.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace live {
namespace {

using Info = audio::AudioTrack::AudioFrameInfo;

class CountingListener : public MixAudioFrameCallback {
 public:
  void OnMixFrame(const audio::AudioFrame& frame) override {
    ++frames;
    bytes = frame.GetSize();
  }
  int frames = 0;
  size_t bytes = 0;
};

class VolumeClient : public Player::Client {
 public:
  void OnEvent(int event, mav_base::DictionaryValue&&) override {
    events.push_back(event);
  }
  void OnNetStatus(mav_base::DictionaryValue&&) override {}
  void OnAudioFrame(unsigned char*, unsigned long, unsigned int, int, int, int)
      override {}
  void OnSEIMessage(int, std::unique_ptr<CopyOnWriteBuffer>) override {}
  void OnAudioVolume(int volume) override { volumes.push_back(volume); }
  void OnSnapshot(std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>>) override {}
  void OnCustomRenderFrame(std::shared_ptr<video::NativePixelFrame>) override {}
  std::vector<int> events;
  std::vector<int> volumes;
};

class PlayerAudioStreamTest : public ::testing::Test {
 protected:
  PlayerAudioStreamTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        client_(std::make_shared<VolumeClient>()),
        wrapper_(
            std::make_shared<LivePlayerClientWrapper>(client_, "P", nullptr)),
        network_(mav_base::MakeRefCounted<FakeNetwork>()),
        stream_(mav_base::MakeRefCounted<PlayerAudioStream>(wrapper_,
                                                            runner_,
                                                            nullptr,
                                                            runner_->clock())) {
    frame_.SetSampleRate(48000);
    frame_.SetChannels(2);
  }
  ~PlayerAudioStreamTest() override {
    stream_->DetachNetwork();
    stream_ = nullptr;
    wrapper_.reset();
    Drain();
    runner_->ClearPendingTasks();
  }
  void Drain() {
    while (zy_shim::DispatchMainQueueDrain() > 0) {
    }
  }
  Info Pull() { return stream_->GetAudioFrameWithInfo(48000, 10, &frame_); }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  std::shared_ptr<VolumeClient> client_;
  std::shared_ptr<LivePlayerClientWrapper> wrapper_;
  scoped_refptr<FakeNetwork> network_;
  scoped_refptr<PlayerAudioStream> stream_;
  audio::AudioFrame frame_;
};

TEST_F(PlayerAudioStreamTest, PullResultsFollowTheNetworkAndMute) {
  // Detached: nothing to mix, and no network is asked.
  EXPECT_EQ(Info::kError, Pull());
  EXPECT_EQ(0, network_->pulls);

  auto listener = std::make_shared<CountingListener>();
  stream_->AddMixAudioFrameCallback(listener);
  stream_->AttachNetwork(network_);
  EXPECT_EQ(0, stream_->GetStats().first_frame_ms);

  struct Case {
    bool pcm;
    bool muted;
    Info want;
    int listener_frames;
  };
  const Case kCases[] = {
      {false, false, Info::kError, 0},
      {true, false, Info::kNormal, 1},
      // Muted: still drained from the network, counted, but not mixed and
      // not handed on.
      {true, true, Info::kMuted, 0},
      {false, true, Info::kError, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "pcm=" << c.pcm << " muted=" << c.muted);
    network_->pcm_ready = c.pcm;
    stream_->Mute(c.muted);
    listener->frames = 0;
    const int pulls = network_->pulls;
    EXPECT_EQ(c.want, Pull());
    EXPECT_EQ(pulls + 1, network_->pulls);
    EXPECT_EQ(c.listener_frames, listener->frames);
  }
  EXPECT_EQ(1920u, frame_.GetSize());
  const PlayerAudioStreamStats stats = stream_->GetStats();
  EXPECT_GT(stats.first_frame_ms, 0);
  EXPECT_EQ(2, stats.played_frame_count);
  EXPECT_EQ(1000, stats.average_energy);
  EXPECT_EQ(0, stream_->GetStats().played_frame_count);
}

TEST_F(PlayerAudioStreamTest, MutedStreamStillReportsTheFirstFrame) {
  stream_->Mute(true);
  stream_->AttachNetwork(network_);
  network_->pcm_ready = true;
  EXPECT_EQ(Info::kMuted, Pull());
  EXPECT_EQ(Info::kMuted, Pull());
  Drain();
  // "Begin play" and the first audio frame, once.
  EXPECT_EQ((std::vector<int>{2004, 2026}), client_->events);
}

TEST_F(PlayerAudioStreamTest, EmptyPullsWarnAtMostOncePerTwoSeconds) {
  mav_testing::ScopedLogRecorder log;
  stream_->AttachNetwork(network_);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(Info::kError, Pull());
  EXPECT_EQ(1, log.Count("invalid pcm frames."));
  EXPECT_EQ(1, log.Count(" Get 1 invalid pcm frames."));
}

TEST_F(PlayerAudioStreamTest, VolumeReportsFollowTheInterval) {
  stream_->AttachNetwork(network_);
  network_->pcm_ready = true;
  network_->sample = 16000;
  stream_->EnableVolumeEvaluation(300);
  for (int i = 0; i < 3; ++i) {
    Pull();
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(300));
  }
  Drain();
  ASSERT_EQ(3u, client_->volumes.size());
  EXPECT_GT(client_->volumes[0], 0);
  stream_->EnableVolumeEvaluation(0);
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(1000));
  Drain();
  EXPECT_EQ(3u, client_->volumes.size());
  // Back on without a new attach.
  stream_->EnableVolumeEvaluation(200);
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(400));
  Drain();
  EXPECT_EQ(5u, client_->volumes.size());
}

TEST_F(PlayerAudioStreamTest, SteadyPullAllocatesNothing) {
  auto listener = std::make_shared<CountingListener>();
  stream_->AddMixAudioFrameCallback(listener);
  stream_->AttachNetwork(network_);
  network_->pcm_ready = true;
  stream_->SetVolume(50);
  // The first pulls size the buffers and report the first frame.
  for (int i = 0; i < 3; ++i)
    Pull();
  int allocations = 0;
  {
    mav_testing::ScopedAllocationCounter counter;
    for (int i = 0; i < 200; ++i)
      ASSERT_EQ(Info::kNormal, Pull());
    allocations = counter.total();
  }
  EXPECT_EQ(0, allocations);
  EXPECT_EQ(203, listener->frames);
}

// A listener that stops the stream from another thread on its first frame
// (as an app stopping playback would): the stream's lock is free by then,
// so the stop does not wait for the pull.
class StoppingListener : public MixAudioFrameCallback {
 public:
  explicit StoppingListener(PlayerAudioStream* stream) : stream_(stream) {}
  void OnMixFrame(const audio::AudioFrame&) override {
    if (stop_.valid())
      return;
    stop_ = std::async(std::launch::async, [this] { stream_->DetachNetwork(); });
    if (stop_.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
      blocked = true;
  }
  void Wait() {
    if (stop_.valid())
      stop_.wait();
  }
  bool blocked = false;

 private:
  PlayerAudioStream* const stream_;
  std::future<void> stop_;
};

TEST_F(PlayerAudioStreamTest, ListenersAreCalledWithTheLockReleased) {
  auto listener = std::make_shared<StoppingListener>(stream_.get());
  stream_->AddMixAudioFrameCallback(listener);
  stream_->AttachNetwork(network_);
  network_->pcm_ready = true;
  EXPECT_EQ(Info::kNormal, Pull());
  listener->Wait();
  EXPECT_FALSE(listener->blocked);
  EXPECT_FALSE(stream_->attached());
  EXPECT_EQ(Info::kError, Pull());
}

TEST_F(PlayerAudioStreamTest, AttachAndDetachAreOncePerState) {
  stream_->AttachNetwork(network_);
  auto other = mav_base::MakeRefCounted<FakeNetwork>();
  stream_->AttachNetwork(other);  // Ignored: already attached.
  network_->pcm_ready = true;
  EXPECT_EQ(Info::kNormal, Pull());
  EXPECT_EQ(0, other->pulls);
  stream_->DetachNetwork();
  stream_->DetachNetwork();
  EXPECT_FALSE(stream_->attached());
  EXPECT_EQ(Info::kError, Pull());
  stream_->SetStreamId("abc");
  EXPECT_EQ(0u, stream_->Id().find("abc_0x"));
  EXPECT_EQ(1, stream_->GetAudioTrackType());
}

}  // namespace
}  // namespace live
}  // namespace mavel
