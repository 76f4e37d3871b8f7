/*
 * Checks how loss, round-trip time and jitter reports turn into jitter-buffer delay bounds. Each
 * test feeds reports to one assessment object, then reads the bounds through Eval or an accessor.
 * Time comes from a simulated clock, so the decay test needs no real waiting.
 */
#include "vexa/audio/jitter/rtc_adaptive_network_assessment.h"

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace {

struct Bounds {
  int effective_max;
  int min_delay;
  int expired;
};

class AssessmentTest : public testing::Test {
 protected:
  // Only the maximum is seeded, from the current cache limit; the other bounds start at 0, so
  // non-zero values come from the update.
  Bounds Eval(int estimated = 0) {
    Bounds b{a_.effective_max_cache(), 0, 0};
    a_.UpdateNeteqDelay(b.effective_max, b.min_delay, b.expired, estimated);
    return b;
  }
  // Declared before a_, which holds its address, so the clock is destroyed last.
  mav_base::SimpleTestTickClock clock_;
  RtcAdaptiveNetworkAssessment a_{nullptr, &clock_};
};

TEST_F(AssessmentTest, QuietNetworkKeepsTheCaches) {
  a_.Reset();
  a_.UpdateRtt(80);
  const Bounds b = Eval();
  EXPECT_EQ(b.effective_max, 1200);
  EXPECT_EQ(b.min_delay, 200);
  EXPECT_EQ(b.expired, 300);
}

TEST_F(AssessmentTest, HeavyLossRaisesAndCaps) {
  a_.Reset();
  a_.UpdateLossRatio(50);
  a_.UpdateLossRatio(50);
  a_.UpdateRtt(350);
  const Bounds b = Eval();
  EXPECT_EQ(b.min_delay, 800);
  EXPECT_EQ(b.expired, 960);
}

TEST_F(AssessmentTest, ChorusCalmWithRemoteLoss) {
  CacheParams p{20, 200, 200, 500, true, 40};
  a_.SetCacheParams(p);
  a_.Reset();
  a_.AddRemoteLoss(12);
  a_.AddRemoteLoss(12);
  a_.UpdateRtt(30);
  EXPECT_EQ(Eval(60).effective_max, 80);
  // Reset forgets the remote loss but keeps the cache parameters: the limit falls from 80 to 40
  // without setting them again.
  a_.Reset();
  a_.UpdateRtt(30);
  const Bounds calm = Eval(60);
  EXPECT_EQ(calm.effective_max, 40);
  EXPECT_EQ(calm.min_delay, 20);
}

TEST_F(AssessmentTest, RttJitterWidensTheMaximum) {
  CacheParams p{20, 150, 200, 500, false, 40};
  a_.SetCacheParams(p);
  for (int rtt : {100, 100, 180})
    a_.UpdateRtt(rtt);
  EXPECT_TRUE(a_.HasLocalJitter());
  EXPECT_EQ(a_.effective_max_cache(), 180);
}

TEST_F(AssessmentTest, ReceiveJitterSmoothing) {
  struct Case {
    // Not always the mean: 100 then 40 gives 80, not 70.
    int first, second, want;
  } kCases[] = {{100, 200, 150}, {200, 100, 150}, {100, 40, 80},
                {100, 110, 105}};
  for (const Case& c : kCases) {
    a_.Reset();
    a_.UpdateReceiveJitter(c.first);
    a_.UpdateReceiveJitter(c.second);
    EXPECT_EQ(a_.receive_jitter(), c.want) << c.first << "->" << c.second;
  }
}

TEST_F(AssessmentTest, CalmAfterLossStepsDown) {
  a_.Reset();
  a_.UpdateLossFactor(10, 0);
  a_.UpdateRtt(100);
  const Bounds busy = Eval();
  EXPECT_EQ(busy.min_delay, 260);
  a_.UpdateLossFactor(0, 0);
  // Soon after: the additions stay.
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(5000));
  EXPECT_EQ(Eval().min_delay, 300);
  // 5 s + 16 s = 21 s since the loss cleared; 16 s alone would not pass the threshold.
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(16000));
  // Past 20 s they decay 25 ms per evaluation.
  EXPECT_EQ(Eval().min_delay, 275);
}

}  // namespace
}  // namespace vexa
