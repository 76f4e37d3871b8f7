#include "vexa/channel/video_encoder_bitrate_monitor.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/channel/test/recording_video_qos_host.h"

namespace vexa {
namespace {

constexpr uint32_t kTarget = 1000000;
constexpr int kFps = 10;
constexpr uint64_t kStartMs = 100000;

uint32_t AdjustWord(uint32_t mode, uint32_t lower, uint32_t upper) {
  return (mode << 30) | (upper << 8) | lower;
}

// Frames at 10 fps from 100 s on. The first frame of each window after the
// first closes the window before it, so the n-th FeedWindow call closes the
// (n-1)-th window.
class VideoEncoderBitrateMonitorTest : public testing::Test {
 protected:
  VideoEncoderBitrateMonitorTest()
      : host_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        monitor_(&host_) {
    VideoSourceInterface::EncodeParams params;
    params.framerate = kFps;
    params.bitrate = kTarget;
    host_.source_params = params;
  }

  // Sets the mode and feeds the first frame, which places the first
  // window; windows then close on every tenth frame.
  void Start(uint32_t mode, uint32_t lower, uint32_t upper) {
    monitor_.SetBitrateAdjust(AdjustWord(mode, lower, upper));
    monitor_.SetServerTargetBitrate(kTarget);
    FeedFrame(0);
  }

  // One frame of a stream of `bits` per second.
  void FeedFrame(uint32_t bits) {
    monitor_.AdjustBitrate(now_ms_, bits / 8 / kFps);
    now_ms_ += 1000 / kFps;
  }
  // One second of frames.
  void FeedWindow(uint32_t bits) {
    for (int i = 0; i < kFps; ++i)
      FeedFrame(bits);
  }
  // Feeds frames until the monitor acts on the encoder; the time of the
  // frame it acted on, 0 when it did not within `max_windows`.
  uint64_t FeedUntilAction(uint32_t bits, int max_windows = 40) {
    const size_t before = Actions();
    for (int i = 0; i < max_windows * kFps; ++i) {
      const uint64_t t = now_ms_;
      FeedFrame(bits);
      if (Actions() != before)
        return t;
    }
    return 0;
  }
  // Feeds the 31 windows of one evaluation after a restart of measuring.
  void FeedEvaluation(uint32_t bits) {
    for (int i = 0; i < 31; ++i)
      FeedWindow(bits);
  }
  size_t Actions() const {
    return host_.qos_params.size() + host_.restarts.size() +
           host_.strategies.size();
  }

  RecordingVideoQosHost host_;
  VideoEncoderBitrateMonitor monitor_;
  uint64_t now_ms_ = kStartMs;
};

TEST_F(VideoEncoderBitrateMonitorTest, ReadsModeAndThresholdsFromTheWord) {
  monitor_.SetBitrateAdjust(AdjustWord(2, 12, 70));
  EXPECT_EQ(monitor_.mode(), 2u);
  EXPECT_EQ(monitor_.lower_threshold(), 12);
  EXPECT_EQ(monitor_.upper_threshold(), 70);
  monitor_.SetBitrateAdjust(0xC0000000u | 0x1234);
  EXPECT_EQ(monitor_.mode(), 3u);
  EXPECT_EQ(monitor_.lower_threshold(), 0x34);
  EXPECT_EQ(monitor_.upper_threshold(), 0x12);
}

// The first window starts half a frame interval before the first frame
// (1000 / 30 ms without a frame rate); a gap of more than a window restarts
// the window at the frame.
TEST_F(VideoEncoderBitrateMonitorTest, PlacesWindowsOnFrameTimestamps) {
  struct Case {
    mav_base::Optional<int32_t> fps;
    uint64_t expected_start;
  };
  const Case kCases[] = {{10, kStartMs - 50},
                         {25, kStartMs - 20},
                         {mav_base::nullopt, kStartMs - 33}};
  for (const Case& c : kCases) {
    RecordingVideoQosHost host(
        mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>());
    VideoSourceInterface::EncodeParams params;
    params.framerate = c.fps;
    host.source_params = params;
    VideoEncoderBitrateMonitor monitor(&host);
    monitor.SetBitrateAdjust(AdjustWord(1, 10, 50));
    monitor.SetServerTargetBitrate(kTarget);
    monitor.AdjustBitrate(kStartMs, 100);
    EXPECT_EQ(monitor.window_start_ms(), c.expected_start);
    monitor.AdjustBitrate(kStartMs + 1500, 100);
    EXPECT_EQ(monitor.window_start_ms(), c.expected_start + 1000);
    monitor.AdjustBitrate(kStartMs + 5000, 100);
    EXPECT_EQ(monitor.window_start_ms(), kStartMs + 5000);
  }
}

TEST_F(VideoEncoderBitrateMonitorTest, DoesNothingWhenOffOrWithoutTarget) {
  for (int i = 0; i < 40; ++i)
    FeedWindow(kTarget / 4);
  EXPECT_EQ(monitor_.real_count(), 0u);
  monitor_.SetBitrateAdjust(AdjustWord(1, 10, 50));
  for (int i = 0; i < 40; ++i)
    FeedWindow(kTarget / 4);
  EXPECT_EQ(monitor_.real_count(), 0u);
  EXPECT_EQ(Actions(), 0u);
}

// After a restart of measuring 15 windows are skipped, the next 16 fill the
// lists and the 31st is the first evaluated; the averages are plain means
// once the list is full.
TEST_F(VideoEncoderBitrateMonitorTest, FirstEvaluatesInThe31stWindow) {
  Start(1, 10, 60);
  for (int i = 1; i <= 15; ++i)
    FeedWindow(500000);
  EXPECT_EQ(monitor_.real_count(), 0u);
  EXPECT_EQ(monitor_.skip_count(), 1u);
  FeedWindow(500000);  // the 16th
  EXPECT_EQ(monitor_.real_count(), 1u);
  for (int i = 17; i <= 30; ++i)
    FeedWindow(500000);
  EXPECT_EQ(monitor_.real_count(), 15u);
  EXPECT_EQ(monitor_.average_16(), 0);
  EXPECT_EQ(Actions(), 0u);
  // The 31st window closes at 31 s after the first frame's window.
  EXPECT_EQ(FeedUntilAction(500000), kStartMs + 31000);
  ASSERT_EQ(host_.qos_params.size(), 1u);
  // Offset = (target - 8-s average) >> 2, on top of the target.
  EXPECT_EQ(*host_.qos_params[0].bitrate, 1125000);
  EXPECT_EQ(monitor_.offset(), 125000);
  EXPECT_EQ(monitor_.last_action(), VideoEncoderBitrateMonitor::kActionOffset);
  // The correction restarts measuring.
  EXPECT_EQ(monitor_.real_count(), 0u);
  EXPECT_EQ(monitor_.skip_count(), 16u);
  // And the next evaluation is again the 31st window.
  EXPECT_EQ(FeedUntilAction(500000), kStartMs + 62000);
}

TEST_F(VideoEncoderBitrateMonitorTest, AveragesFollowNewWindowsExponentially) {
  Start(1, 10, 60);
  // On target: the evaluation resumes and does not act.
  FeedEvaluation(kTarget);
  EXPECT_EQ(monitor_.average_16(), kTarget);
  EXPECT_EQ(monitor_.average_8(), kTarget);
  EXPECT_EQ(monitor_.average_4(), kTarget);
  // The next window holds the frame that closed the last one (at the old
  // rate) and nine at twice the rate: 1.9 Mbit.
  FeedWindow(2 * kTarget);
  EXPECT_EQ(monitor_.average_4(), 1225000);
  EXPECT_EQ(monitor_.average_8(), 1112500);
  EXPECT_EQ(monitor_.average_16(), 1056250);
  EXPECT_EQ(monitor_.real_count(), 16u);
  EXPECT_EQ(monitor_.target_count(), 16u);
  EXPECT_EQ(monitor_.total_target_encode_bitrate_bps(), 16 * int64_t{kTarget});
  EXPECT_EQ(Actions(), 0u);
}

// What the first evaluation does, by mode, thresholds and the real rates of
// the 16 counted windows.
TEST_F(VideoEncoderBitrateMonitorTest, ActsByModeAndDeviation) {
  enum Expect { kNothing, kOffset, kRestart, kSoftware };
  struct Case {
    const char* name;
    uint32_t mode;
    uint32_t lower, upper;
    std::vector<uint32_t> windows;  // the last repeats to 16
    Expect expect;
  };
  const Case kCases[] = {
      {"between thresholds, mode 1", 1, 10, 60, {500000}, kOffset},
      {"between thresholds, mode 2", 2, 10, 60, {500000}, kOffset},
      {"above upper, mode 1", 1, 10, 50, {300000}, kNothing},
      {"above upper, mode 2", 2, 10, 50, {300000}, kRestart},
      {"above upper, mode 3", 3, 10, 50, {300000}, kSoftware},
      {"within 51201 bps", 2, 1, 50, {960000}, kNothing},
      {"not above lower", 1, 60, 90, {500000}, kNothing},
      // 12 windows low, 4 high: the 16-s average is below the target, the
      // 8-s and 4-s ones above.
      {"mixed signs",
       2,
       10,
       50,
       {500000, 500000, 500000, 500000, 500000, 500000, 500000, 500000, 500000,
        500000, 500000, 500000, 2000000, 2000000, 2000000, 2000000},
       kNothing},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingVideoQosHost host(
        mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>());
    VideoEncoderBitrateMonitor monitor(&host);
    monitor.SetBitrateAdjust(AdjustWord(c.mode, c.lower, c.upper));
    monitor.SetServerTargetBitrate(kTarget);
    uint64_t t = kStartMs;
    auto window = [&](uint32_t bits) {
      for (int i = 0; i < kFps; ++i, t += 100)
        monitor.AdjustBitrate(t, bits / 8 / kFps);
    };
    for (int i = 0; i < 15; ++i)
      window(c.windows.front());
    for (size_t i = 0; i < 16; ++i)
      window(c.windows[std::min(i, c.windows.size() - 1)]);
    monitor.AdjustBitrate(t, 0);  // closes the 31st
    switch (c.expect) {
      case kNothing:
        EXPECT_TRUE(host.qos_params.empty());
        EXPECT_TRUE(host.restarts.empty());
        EXPECT_TRUE(host.strategies.empty());
        break;
      case kOffset:
        ASSERT_EQ(host.qos_params.size(), 1u);
        EXPECT_EQ(*host.qos_params[0].bitrate, 1125000);
        EXPECT_TRUE(host.restarts.empty());
        break;
      case kRestart:
        ASSERT_EQ(host.restarts.size(), 1u);
        EXPECT_EQ(*host.restarts[0].bitrate, static_cast<int32_t>(kTarget));
        EXPECT_EQ(monitor.offset(), 0);
        EXPECT_TRUE(host.qos_params.empty());
        break;
      case kSoftware:
        ASSERT_EQ(host.strategies.size(), 1u);
        EXPECT_EQ(host.strategies[0], 1);
        ASSERT_EQ(host.qos_params.size(), 1u);
        EXPECT_EQ(*host.qos_params[0].bitrate, static_cast<int32_t>(kTarget));
        EXPECT_FALSE(monitor.software_switch_available());
        break;
    }
  }
}

// A server target that moves by more than 102400 bps starts counting anew.
TEST_F(VideoEncoderBitrateMonitorTest, TargetJumpRestartsMeasuring) {
  Start(1, 10, 60);
  for (int i = 0; i < 25; ++i)
    FeedWindow(500000);
  ASSERT_EQ(monitor_.real_count(), 10u);
  monitor_.SetServerTargetBitrate(kTarget + 102400);
  FeedWindow(500000);
  EXPECT_EQ(monitor_.real_count(), 11u);
  monitor_.SetServerTargetBitrate(kTarget + 204801);
  FeedWindow(500000);
  EXPECT_EQ(monitor_.real_count(), 0u);
  EXPECT_EQ(monitor_.skip_count(), 15u);
}

// Far above the target every correction clamps at -T/2: the third clamp
// stops offset corrections (the next evaluation restarts the encoder
// instead) until an evaluation resumes them while the offset is the last
// action.
TEST_F(VideoEncoderBitrateMonitorTest, ThirdClampStopsOffsetsUntilResumed) {
  struct Case {
    const char* name;
    bool restart_in_between;
  };
  const Case kCases[] = {{"resumed after the clamps", false},
                         {"resumed after a restart", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingVideoQosHost host(
        mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>());
    host.source_params = host_.source_params;
    VideoEncoderBitrateMonitor monitor(&host);
    monitor.SetBitrateAdjust(AdjustWord(1, 10, 255));
    monitor.SetServerTargetBitrate(kTarget);
    uint64_t t = kStartMs;
    auto evaluation = [&](uint32_t bits) {
      for (int i = 0; i < 31 * kFps; ++i, t += 100)
        monitor.AdjustBitrate(t + 100, bits / 8 / kFps);
    };
    monitor.AdjustBitrate(t, 0);
    for (uint32_t i = 1; i <= 3; ++i) {
      evaluation(3200000);
      ASSERT_EQ(host.qos_params.size(), i);
      EXPECT_EQ(*host.qos_params.back().bitrate, 500000);
      EXPECT_EQ(monitor.offset(), -500000);
      EXPECT_EQ(monitor.clamp_count(), i);
    }
    EXPECT_FALSE(monitor.adjust_available());
    if (c.restart_in_between) {
      evaluation(3200000);
      EXPECT_EQ(host.qos_params.size(), 3u);
      ASSERT_EQ(host.restarts.size(), 1u);
      EXPECT_EQ(monitor.offset(), 0);
      EXPECT_EQ(monitor.last_action(),
                VideoEncoderBitrateMonitor::kActionRestart);
    }
    evaluation(kTarget);
    // Only a resume with the offset as last action frees offsets again.
    EXPECT_EQ(monitor.adjust_available(), !c.restart_in_between);
    EXPECT_TRUE(monitor.restart_available());
    if (!c.restart_in_between) {
      EXPECT_EQ(monitor.clamp_count(), 0u);
      EXPECT_EQ(monitor.offset(), 0);
    }
  }
}

// Three restarts stop restarts until a window closes more than 60 s of
// frame time after the third, or an evaluation resumes them.
TEST_F(VideoEncoderBitrateMonitorTest, ThreeRestartsPauseRestartsFor60s) {
  Start(2, 10, 50);
  uint64_t last = FeedUntilAction(300000);
  EXPECT_EQ(last, kStartMs + 31000);
  for (int i = 2; i <= 3; ++i) {
    const uint64_t t = FeedUntilAction(300000);
    EXPECT_EQ(t, last + 31000);
    last = t;
  }
  ASSERT_EQ(host_.restarts.size(), 3u);
  EXPECT_FALSE(monitor_.restart_available());
  EXPECT_EQ(monitor_.restart_count(), 3u);
  // The window closing at +60 s is not past the pause; the one at +61 s is.
  EXPECT_EQ(FeedUntilAction(300000, 70), last + 61000);
  EXPECT_EQ(host_.restarts.size(), 4u);
  EXPECT_EQ(monitor_.restart_count(), 1u);
}

TEST_F(VideoEncoderBitrateMonitorTest, ResumeFreesPausedRestarts) {
  Start(2, 10, 50);
  for (int i = 0; i < 3; ++i)
    ASSERT_NE(FeedUntilAction(300000), 0u);
  ASSERT_FALSE(monitor_.restart_available());
  FeedEvaluation(kTarget);
  EXPECT_TRUE(monitor_.restart_available());
  EXPECT_EQ(monitor_.restart_count(), 0u);
  EXPECT_EQ(host_.restarts.size(), 3u);
}

TEST_F(VideoEncoderBitrateMonitorTest, GoneSourceMakesCorrectionsNoOps) {
  host_.source_alive = false;
  Start(2, 10, 50);
  FeedEvaluation(300000);
  FeedFrame(300000);
  EXPECT_EQ(Actions(), 0u);
  EXPECT_EQ(monitor_.restart_count(), 1u);
}

TEST_F(VideoEncoderBitrateMonitorTest, LogsEachCorrection) {
  LogLineRecorder log;
  Start(1, 10, 60);
  ASSERT_NE(FeedUntilAction(500000), 0u);
  EXPECT_EQ(log.Find("[local-vexa]"),
            std::vector<std::string>{
                "[local-vexa] BigStream  offset bps:0 target encode "
                "bps:1000000 bitrate_available:1 reset_available:1 "
                "diff_8s_bitrate:500000"});

  struct Case {
    uint32_t mode;
    const char* line;
  };
  const Case kCases[] = {
      {2,
       "[local-vexa] BigStream ResetEncoder target encode bps:1000000 "
       "reset_available:1 diff_16s_percent:70"},
      {3,
       "[local-vexa] BigStream SwitchSoftwareEncoder target encode "
       "bps:1000000 reset_available:1 diff_16s_percent:70"},
  };
  for (const Case& c : kCases) {
    LogLineRecorder case_log;
    RecordingVideoQosHost host(
        mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>());
    VideoEncoderBitrateMonitor monitor(&host);
    monitor.SetBitrateAdjust(AdjustWord(c.mode, 10, 50));
    monitor.SetServerTargetBitrate(kTarget);
    for (uint64_t t = kStartMs; t <= kStartMs + 31000; t += 100)
      monitor.AdjustBitrate(t, 300000 / 80);
    EXPECT_EQ(case_log.Find("[local-vexa]"), std::vector<std::string>{c.line});
  }
}

}  // namespace
}  // namespace vexa
