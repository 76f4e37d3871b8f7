#include "vexa/video/video_jitter_decider.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace {

class VideoJitterDeciderTest : public testing::Test,
                               public VideoJitterDecider::Client,
                               public AudioSyncTimeSourceInterface,
                               public VideoSyncTimeSourceInterface {
 protected:
  VideoJitterDeciderTest() : decider_(this, this, this, &clock_) {
    clock_.Advance(mav_base::TimeDelta::FromSeconds(100));
  }

  void Advance(int64_t ms) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  // VideoJitterDecider::Client:
  bool IsAudioPlaying() override { return audio_playing_flag_; }
  bool IsVideoPlaying() override { return video_playing_; }
  uint32_t GetMinPtsFromCacheFrames() override { return min_pts_; }
  uint32_t GetMaxPtsFromCacheFrames() override { return max_pts_; }
  int GetDecoderCacheFrameCount() override { return decoder_frames_; }
  int GetJitterBufferCacheFrameCount() override { return cache_frames_; }
  int64_t GetVideoCacheDuration() override { return cache_ms_; }
  std::string ToString() const override { return "[test]"; }
  // AudioSyncTimeSourceInterface:
  uint32_t GetPlayingTimestamp() override { return audio_pts_; }
  uint32_t GetReceivedTimestamp() override { return audio_received_; }
  uint32_t GetEstimatedDelay() override { return audio_delay_; }
  void AdjustJitterBufferCache(int ms) override { adjusts_.push_back(ms); }
  bool IsAudioMixedByServer() override { return mixed_; }
  // VideoSyncTimeSourceInterface:
  uint32_t GetRenderingTimestamp() override { return render_pts_; }
  int GetWritableState() override { return 0; }

  void SetFps30() {
    for (int i = 0; i < 6; ++i)
      decider_.EvaluateFps(10000 + i * 33);
    ASSERT_EQ(30, decider_.GetEvaluateFps());
  }
  // Closes one receive window holding `frames` frames.
  void Window(int frames) {
    if (!opened_) {
      decider_.UpdateReceivedFrameStats();  // opens with one frame
      opened_ = true;
      --frames;
    }
    for (int i = 0; i < frames; ++i)
      decider_.NotifyValidFrameReceived();
    Advance(1000);
    decider_.UpdateReceivedFrameStats();
  }

  mav_base::SimpleTestTickClock clock_;
  VideoJitterDecider decider_;
  bool opened_ = false;
  bool audio_playing_flag_ = false;
  bool video_playing_ = false;
  bool mixed_ = false;
  uint32_t min_pts_ = 0;
  uint32_t max_pts_ = 0;
  int decoder_frames_ = 0;
  int cache_frames_ = 0;
  int64_t cache_ms_ = 0;
  uint32_t audio_pts_ = 0;
  uint32_t audio_received_ = 0;
  uint32_t audio_delay_ = 0;
  uint32_t render_pts_ = 0;
  std::vector<int> adjusts_;
};

TEST_F(VideoJitterDeciderTest, EvaluatesFpsFromSixOutputPts) {
  struct Case {
    unsigned long long step;
    int fps;
  } const kCases[] = {{33, 30}, {40, 25}, {1, 200}, {5000, 2}};
  for (const auto& c : kCases) {
    decider_.Reset();
    for (int i = 0; i < 5; ++i)
      decider_.EvaluateFps(1000 + i * c.step);
    EXPECT_EQ(0, decider_.GetEvaluateFps()) << c.step;
    decider_.EvaluateFps(1000 + 5 * c.step);
    EXPECT_EQ(c.fps, decider_.GetEvaluateFps()) << c.step;
  }
  // Pts that do not rise leave the last value; the count restarts.
  for (int i = 0; i < 6; ++i)
    decider_.EvaluateFps(500);
  EXPECT_EQ(2, decider_.GetEvaluateFps());
}

TEST_F(VideoJitterDeciderTest, WindowsOutsideThreeToFiveQuartersAreAbnormal) {
  SetFps30();
  const int kCounts[] = {21, 22, 30, 37, 38};
  for (int n : kCounts)
    Window(n);
  const auto& windows = decider_.received_windows();
  ASSERT_EQ(5u, windows.size());
  const bool kAbnormal[] = {true, false, false, false, true};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(kCounts[i], windows[i].frames) << i;
    EXPECT_EQ(kAbnormal[i], windows[i].abnormal) << i;
  }
  // Only the last 20 s are kept.
  for (int i = 0; i < 30; ++i)
    Window(30);
  EXPECT_LE(decider_.received_windows().size(), 21u);
}

TEST_F(VideoJitterDeciderTest, AbnormalJitterPolicyStaysWithinBounds) {
  CacheParams params;
  params.min_cache = 800;
  params.max_cache = 2000;
  decider_.SetCacheParams(params);
  SetFps30();
  for (int i = 0; i < 5; ++i)
    Window(10);  // period fps 10: 100 ms per frame
  // Target 300 ms (10 x 33 limited to E + 300) = 9 frames.
  struct Case {
    unsigned gap;
    int frames;
    float rate;
  } const kCases[] = {
      {33, 10, 0.5f},    // 0.33, limited
      {120, 10, 1.2f},   // gap / 100
      {120, 2, 0.923077f},  // starving: slowed by 1.3
      {120, 14, 1.25f},  // over 1.5 x target
      {120, 11, 1.0f},   // over 1.2 x target
      {200, 5, 1.5f},    // 2 / 1.3, limited
  };
  for (const auto& c : kCases) {
    cache_frames_ = c.frames;
    EXPECT_NEAR(c.rate, decider_.CalculateSpeedRate(c.gap), 1e-4)
        << c.gap << " " << c.frames;
  }
  // Without the big minimum cache the normal policies apply.
  params.min_cache = 700;
  decider_.SetCacheParams(params);
  cache_frames_ = 10;
  cache_ms_ = 720;
  EXPECT_FLOAT_EQ(1.0f, decider_.CalculateSpeedRate(33));
}

TEST_F(VideoJitterDeciderTest, AvScenePolicy) {
  audio_playing_flag_ = true;
  render_pts_ = 50000;
  struct Case {
    int audio_ahead;  // audio pts - video pts
    uint32_t delay;
    int64_t cache_ms;
    int frames;
    float rate;
  } const kCases[] = {
      {300, 200, 400, 10, 1.5f},
      {60, 200, 400, 10, 1.3f},
      {-20, 200, 400, 10, 1.2f},
      {-100, 200, 400, 10, 1.0f},
      // Audio well behind: video slows down.
      {-300, 200, 400, 10, 0.9f},
      // A long audio delay with a thin video cache.
      {-100, 330, 80, 10, 0.8f},
      {-100, 700, 400, 3, 0.8f},
      // E over 300 blocks the biggest step.
      {300, 360, 400, 10, 1.3f},
  };
  for (const auto& c : kCases) {
    audio_pts_ = render_pts_ + static_cast<uint32_t>(c.audio_ahead);
    audio_delay_ = c.delay;
    cache_ms_ = c.cache_ms;
    cache_frames_ = c.frames;
    EXPECT_FLOAT_EQ(c.rate, decider_.CalculateSpeedRate(33))
        << c.audio_ahead << " " << c.delay;
  }
  // Across the 32-bit wrap.
  render_pts_ = 0xFFFFFF00u;
  audio_pts_ = render_pts_ + 300;
  audio_delay_ = 200;
  EXPECT_FLOAT_EQ(1.5f, decider_.CalculateSpeedRate(33));
  // Mixed by the server: the audio clock is the video's own.
  mixed_ = true;
  EXPECT_FLOAT_EQ(1.3f, decider_.CalculateSpeedRate(33));
}

TEST_F(VideoJitterDeciderTest, PureVideoPolicy) {
  render_pts_ = 1000;
  max_pts_ = 3000;
  min_pts_ = 1100;
  struct Case {
    int max_cache;
    int64_t cache_ms;
    bool playing;
    float rate;
  } const kCases[] = {
      {1500, 1600, false, 1.2f}, {1500, 500, false, 1.1f},
      {1500, 200, false, 0.9f},  {1500, 320, false, 1.0f},
      {100, 320, false, 1.5f},
      // Playing, oldest frame 100 ms ahead of the rendering: target 300.
      {1500, 290, true, 0.9f},
  };
  for (const auto& c : kCases) {
    CacheParams params;
    params.min_cache = 300;
    params.max_cache = c.max_cache;
    decider_.SetCacheParams(params);
    cache_ms_ = c.cache_ms;
    video_playing_ = c.playing;
    EXPECT_FLOAT_EQ(c.rate, decider_.CalculateSpeedRate(33))
        << c.max_cache << " " << c.cache_ms;
  }
  // Rendering already past the newest cached frame.
  render_pts_ = 3100;
  cache_ms_ = 1600;
  EXPECT_FLOAT_EQ(1.0f, decider_.CalculateSpeedRate(33));
}

TEST_F(VideoJitterDeciderTest, AudioCacheWaitsThreeSecondsAndStepsBack) {
  audio_playing_flag_ = true;
  max_pts_ = 10000;
  audio_received_ = 10700;  // gap 700: 400 over the minimum cache
  decider_.AdjustAudioJitterBufferCache();
  EXPECT_TRUE(adjusts_.empty());  // no A/V sync maximum
  decider_.SetAVSyncMaxMs(1000);
  decider_.AdjustAudioJitterBufferCache();
  Advance(2000);
  decider_.AdjustAudioJitterBufferCache();
  EXPECT_TRUE(adjusts_.empty());
  Advance(1001);
  decider_.AdjustAudioJitterBufferCache();
  ASSERT_EQ(std::vector<int>{400}, adjusts_);
  EXPECT_EQ(400, decider_.audio_cache_adjust_ms());
  // Nothing wanted any more: the way back starts at once, 25 ms a step,
  // one step per 500 ms.
  audio_received_ = 0;
  decider_.AdjustAudioJitterBufferCache();
  EXPECT_EQ(375, adjusts_.back());
  Advance(499);
  decider_.AdjustAudioJitterBufferCache();
  EXPECT_EQ(2u, adjusts_.size());
  for (int i = 0; i < 20; ++i) {
    Advance(500);
    decider_.AdjustAudioJitterBufferCache();
  }
  EXPECT_EQ(0, adjusts_.back());
  EXPECT_EQ(17u, adjusts_.size());
  // The maximum caps the adjustment.
  decider_.SetAVSyncMaxMs(150);
  audio_received_ = 10700;
  Advance(3001);
  decider_.AdjustAudioJitterBufferCache();
  decider_.AdjustAudioJitterBufferCache();
  Advance(3001);
  decider_.AdjustAudioJitterBufferCache();
  EXPECT_EQ(150, adjusts_.back());
}

TEST_F(VideoJitterDeciderTest, DecoderCacheAsksAudioToWait) {
  audio_playing_flag_ = true;
  video_playing_ = true;
  struct Case {
    unsigned long long pts_step;  // sets the fps
    int frames;
    uint32_t delay;
    int wanted;
  } const kCases[] = {
      {33, 2, 0, 0},       // 66 ms of frames: not over E + 100
      {33, 9, 100, 300},   // 300 ms over E = 100: 300 - 100 + 100
      {33, 9, 400, 0},     // audio already waits longer
      {100, 2, 50, 350},   // fps 10: 200 ms, 200 - 50 + 200
      {33, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    decider_.Reset();
    decider_.SetAVSyncMaxMs(2000);
    adjusts_.clear();
    for (int i = 0; i < 6; ++i)
      decider_.EvaluateFps(10000 + i * c.pts_step);
    decoder_frames_ = c.frames;
    audio_delay_ = c.delay;
    decider_.AdjustAudioJitterBufferCache();
    Advance(3001);
    decider_.AdjustAudioJitterBufferCache();
    if (c.wanted == 0)
      EXPECT_TRUE(adjusts_.empty()) << c.frames << " " << c.delay;
    else
      EXPECT_EQ(std::vector<int>{c.wanted}, adjusts_)
          << c.frames << " " << c.delay;
  }
}

TEST_F(VideoJitterDeciderTest, DropPenalty) {
  decider_.UpdateReferenceFinderDropFrames(0);  // starts the window
  Advance(21000);
  decider_.UpdateReferenceFinderDropFrames(1);
  EXPECT_EQ(150, decider_.drop_penalty_ms());
  Advance(1000);
  decider_.UpdateReferenceFinderDropFrames(1);
  EXPECT_EQ(300, decider_.drop_penalty_ms());
  // Quiet seconds: back to 0 once 20 s have passed since the last change.
  for (int i = 0; i < 20; ++i) {
    Advance(1000);
    decider_.UpdateReferenceFinderDropFrames(0);
    EXPECT_EQ(300, decider_.drop_penalty_ms()) << i;
  }
  Advance(1000);
  decider_.UpdateReferenceFinderDropFrames(0);
  EXPECT_EQ(0, decider_.drop_penalty_ms());
  // Two drops in one second are never the small penalty.
  Advance(21000);
  decider_.UpdateReferenceFinderDropFrames(2);
  EXPECT_EQ(300, decider_.drop_penalty_ms());
  // The penalty lengthens the audio delay the A/V policy sees.
  audio_playing_flag_ = true;
  render_pts_ = 5000;
  audio_pts_ = 5300;
  audio_delay_ = 200;
  cache_ms_ = 400;
  cache_frames_ = 10;
  EXPECT_FLOAT_EQ(1.3f, decider_.CalculateSpeedRate(33));
  decider_.Reset();
  EXPECT_EQ(0, decider_.drop_penalty_ms());
  EXPECT_FLOAT_EQ(1.5f, decider_.CalculateSpeedRate(33));
}

}  // namespace
}  // namespace vexa
