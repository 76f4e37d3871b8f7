/*
 * Exercises the jitter buffer controller on a hand-moved clock, without real audio: decoded blocks
 * are null with length 0, and the cache level passed along is what counts. Three results are
 * checked: the target cache, which follows arrival jitter, the play rate returned for each decoded
 * block, and the stall state behind NeedLoading. Since the clock moves only when a test advances
 * it, the limits can be hit to the millisecond.
 */
#include "sdk/live/common/audio/audio_jitter_buffer_controller_impl.h"

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace live {
namespace {

// Audio duration of one packet. Packets arriving at this same interval have zero jitter.
constexpr int kFrameMs = 20;

class AudioJitterBufferControllerImplTest : public ::testing::Test {
 protected:
  // Target 3000, minimum 1000, maximum 5000 and stall threshold 800 ms, without force loading. The
  // figures expected below derive from these unless a test sets its own.
  void SetUp() override { SetParams(false, 3000, 1000, 5000, 800); }

  void SetParams(bool force, int target, int min, int max, int threshold) {
    AudioJitterBufferControllerParams p;
    p.force_loading = force;
    p.target_cache_ms = target;
    p.min_cache_ms = min;
    p.max_cache_ms = max;
    p.block_threshold_ms = threshold;
    controller_.SetParams(p);
  }

  void Advance(int64_t ms) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  // Packets every `interval_ms` (the frame is 20 ms) and a decoded block
  // after each, for `duration_ms`.
  void Feed(int64_t duration_ms, int interval_ms, unsigned cache_ms = 1000) {
    // The clock moves before the notices, so the first packet arrives one interval after the call.
    // A duration that is no multiple of the interval is rounded up to a whole packet.
    for (int64_t t = 0; t < duration_ms; t += interval_ms) {
      Advance(interval_ms);
      controller_.NotifyRecvData(kFrameMs);
      controller_.NotifyDecodedData(nullptr, 0, cache_ms);
    }
  }

  int Target() const { return controller_.GetParams().target_cache_ms; }

  mav_base::SimpleTestTickClock clock_;
  AudioJitterBufferControllerImpl controller_{&clock_};
};

TEST_F(AudioJitterBufferControllerImplTest, CalmStreamLowersTargetToFloor) {
  // Jitter 0: one 500 ms step per 10 s of calm, down to the minimum.
  struct Step {
    int64_t ms;
    int target;
  };
  // The first two steps bracket the 10 s mark: nothing has changed after 9.9 s, and one step has
  // been taken by 10.6 s. The last 30 s would allow further steps, but the target is at the
  // minimum.
  const Step kSteps[] = {
      {9900, 3000},  {700, 2500},   {10500, 2000},
      {10500, 1500}, {10500, 1000}, {30000, 1000},
  };
  for (const auto& s : kSteps) {
    Feed(s.ms, kFrameMs);
    EXPECT_EQ(s.target, Target()) << "after " << s.ms;
  }
}

TEST_F(AudioJitterBufferControllerImplTest, FloorGrowsWithStallCount) {
  // One stall raises the floor to twice the minimum.
  controller_.NeedLoading(100);
  Advance(800);
  EXPECT_FALSE(controller_.NeedLoading(0));
  EXPECT_TRUE(controller_.NeedLoading(0));
  EXPECT_FALSE(controller_.NeedLoading(100));
  ASSERT_EQ(1, controller_.history_block_count());
  // A minute of calm is enough to come down from 3000 to 1000, so stopping at 2000 shows the
  // raised floor. It is also shorter than the 120 s after which a stall is forgotten.
  Feed(60000, kFrameMs);
  EXPECT_EQ(2000, Target());
}

TEST_F(AudioJitterBufferControllerImplTest, RaisesTargetOnlyAbove40ms) {
  struct Case {
    int interval_ms;  // Mean deviation is interval - 20.
    int target;
    int good;
  };
  const Case kCases[] = {
      {60, 3000, 0},  // 40 ms: neither raised nor good.
      {61, 4000, 0},  // 41 ms: raised by 1000.
  };
  for (const auto& c : kCases) {
    SetUp();
    // A new controller for each case, so jitter measured at one interval does not leak into the
    // next.
    AudioJitterBufferControllerImpl controller(&clock_);
    AudioJitterBufferControllerParams p = controller_.GetParams();
    p.target_cache_ms = 3000;
    controller.SetParams(p);
    for (int i = 0; i < 12; ++i) {  // Just over one 500 ms cycle.
      Advance(c.interval_ms);
      controller.NotifyRecvData(kFrameMs);
      controller.NotifyDecodedData(nullptr, 0, 1000);
      // Stops at the first change, since a further cycle could raise the target again.
      if (controller.GetParams().target_cache_ms != 3000)
        break;
    }
    EXPECT_EQ(c.target, controller.GetParams().target_cache_ms)
        << c.interval_ms;
    EXPECT_EQ(c.good, controller.good_jitter_count()) << c.interval_ms;
  }
}

TEST_F(AudioJitterBufferControllerImplTest, SpeedRateRulesAtMaxima) {
  struct Case {
    int max;
    unsigned cache;
    float rate;
  };
  // The maximum picks the rate: 1999 gives 1.1, 2000 gives 1.02. In both the cache must be
  // strictly above maximum plus 500, so 2499 and 2500 stay at normal speed.
  const Case kCases[] = {
      {1999, 2500, 1.1f},  // Above max + 500: fast.
      {1999, 2499, 1.0f},
      {2000, 2500, 1.0f},   // Margin 500 with no stall.
      {2000, 2501, 1.02f},  // Above max + margin: normal.
  };
  for (const auto& c : kCases) {
    AudioJitterBufferControllerImpl controller(&clock_);
    AudioJitterBufferControllerParams p;
    p.target_cache_ms = 1000;
    p.min_cache_ms = 500;
    p.max_cache_ms = c.max;
    p.block_threshold_ms = 800;
    controller.SetParams(p);
    EXPECT_FLOAT_EQ(c.rate, controller.NotifyDecodedData(nullptr, 0, c.cache))
        << c.max << " " << c.cache;
  }
}

// Starting and ending use different limits. 2600 is above 1999 + 500 and starts the speed-up,
// which holds at 1001 and ends at the target of 1000. After that 1500 does not restart it, being
// below 2499.
TEST_F(AudioJitterBufferControllerImplTest, SpeedUpLastsDownToTarget) {
  SetParams(false, 1000, 500, 1999, 800);
  EXPECT_FLOAT_EQ(1.1f, controller_.NotifyDecodedData(nullptr, 0, 2600));
  EXPECT_FLOAT_EQ(1.1f, controller_.NotifyDecodedData(nullptr, 0, 1001));
  EXPECT_FLOAT_EQ(1.0f, controller_.NotifyDecodedData(nullptr, 0, 1000));
  EXPECT_FLOAT_EQ(1.0f, controller_.NotifyDecodedData(nullptr, 0, 1500));
}

TEST_F(AudioJitterBufferControllerImplTest, StallOpensOnSecondEmptyRead) {
  // Before any data an empty cache is no stall.
  Advance(5000);
  EXPECT_FALSE(controller_.NeedLoading(0));
  EXPECT_FALSE(controller_.NeedLoading(0));
  EXPECT_FALSE(controller_.NeedLoading(200));
  // With the next step this makes exactly the 800 ms threshold, counted from the last read that
  // found data.
  Advance(799);
  EXPECT_FALSE(controller_.NeedLoading(0));
  EXPECT_FALSE(controller_.loading());
  Advance(1);
  EXPECT_FALSE(controller_.NeedLoading(0));  // Opens the stall.
  EXPECT_TRUE(controller_.loading());
  EXPECT_TRUE(controller_.NeedLoading(0));
  // A stall enters the history when it ends, not when it opens.
  EXPECT_EQ(0, controller_.history_block_count());
  EXPECT_FALSE(controller_.NeedLoading(20));  // Any data ends it.
  EXPECT_EQ(1, controller_.history_block_count());
  // One stall is forgotten after 120 s without another.
  Feed(121000, 500);
  EXPECT_EQ(0, controller_.history_block_count());
}

// With force loading, playback resumes at the target cache and not at the first data, but the wait
// is capped at 3000 ms. A target of 2000 resumes at 2000, a target of 4000 at 3000; one
// millisecond less keeps loading.
TEST_F(AudioJitterBufferControllerImplTest, ForceLoadingWaitsForCappedTarget) {
  struct Case {
    int target;
    unsigned resumes_at;
  };
  const Case kCases[] = {{2000, 2000}, {4000, 3000}};
  for (const auto& c : kCases) {
    AudioJitterBufferControllerImpl controller(&clock_);
    AudioJitterBufferControllerParams p;
    p.force_loading = true;
    p.target_cache_ms = c.target;
    p.min_cache_ms = 1000;
    p.max_cache_ms = 5000;
    p.block_threshold_ms = 800;
    controller.SetParams(p);
    EXPECT_FALSE(controller.NeedLoading(100));
    Advance(50);  // Force loading stalls after 50 ms.
    EXPECT_FALSE(controller.NeedLoading(0));
    EXPECT_TRUE(controller.NeedLoading(0));
    EXPECT_TRUE(controller.NeedLoading(c.resumes_at - 1)) << c.target;
    EXPECT_FALSE(controller.NeedLoading(c.resumes_at)) << c.target;
    EXPECT_EQ(1, controller.history_block_count());
  }
}

TEST_F(AudioJitterBufferControllerImplTest, IgnoresNonPositiveDurations) {
  for (int d : {0, -20}) {
    // 2000 rounds of 100 ms are 200 s for each duration, ample time for the target to move if
    // cycles ran.
    for (int i = 0; i < 2000; ++i) {
      Advance(100);
      controller_.NotifyRecvData(d);
      controller_.NotifyDecodedData(nullptr, 0, 1000);
    }
  }
  // No calculator was made, so no cycle ever ran.
  EXPECT_EQ(3000, Target());
  EXPECT_EQ(0, controller_.good_jitter_count());
}

TEST_F(AudioJitterBufferControllerImplTest, CustomStatisticsAreEmpty) {
  // A non-zero start value shows that the call really writes the length.
  int length = 7;
  controller_.GetCustomIntervalStatistics(nullptr, &length);
  EXPECT_EQ(0, length);
  length = 7;
  controller_.GetCustomEndStatistics(nullptr, &length);
  EXPECT_EQ(0, length);
  // Nothing to compare here: the call just has to cope with a null length.
  controller_.GetCustomEndStatistics(nullptr, nullptr);
}

}  // namespace
}  // namespace live
}  // namespace mavel
