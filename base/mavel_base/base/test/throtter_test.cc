#include "base/mavel_base/base/throtter.h"

#include <gtest/gtest.h>

#include "base/time/time.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace {

using mav_base::TimeDelta;

TEST(ThrotterTest, PassesOncePerIntervalMeasuredFromTheLastPass) {
  struct Step {
    int64_t advance_us;  // before the call
    bool reset;          // Reset() before the call
    bool expected;
  };
  // Interval 100 ms.
  const Step kSteps[] = {
      {0, false, true},  // the first call always passes
      {0, false, false},
      {99999, false, false},
      {1, false, false},  // exactly one interval later: still closed
      {1, false, true},   // just past it
      {50000, false, false},
      {0, true, true},  // Reset forgets the last pass
      {100000, false, false},
      {100001, false, true},
      // Failed calls do not move the window: measured from the last pass.
      {60000, false, false},
      {40001, false, true},
  };
  mav_base::SimpleTestTickClock clock;
  Throtter throtter(100, &clock);
  int n = 0;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(n++);
    clock.Advance(TimeDelta::FromMicroseconds(step.advance_us));
    if (step.reset)
      throtter.Reset();
    EXPECT_EQ(step.expected, throtter.ShouldGo());
  }
}

TEST(ThrotterTest, SystemClockFirstCallPassesAndRepeatIsHeldBack) {
  Throtter throtter(60000);
  EXPECT_TRUE(throtter.ShouldGo());
  EXPECT_FALSE(throtter.ShouldGo());
  throtter.Reset();
  EXPECT_TRUE(throtter.ShouldGo());
}

TEST(ThrotterTest, ZeroIntervalHoldsBackOnlyTheSameInstant) {
  mav_base::SimpleTestTickClock clock;
  Throtter throtter(0, &clock);
  EXPECT_TRUE(throtter.ShouldGo());
  EXPECT_FALSE(throtter.ShouldGo());
  clock.Advance(TimeDelta::FromMicroseconds(1));
  EXPECT_TRUE(throtter.ShouldGo());
}

}  // namespace
}  // namespace mavel
