/*
 * Checks the monotonic clock, the cached position of the Unix epoch on it, and the saturating
 * arithmetic that all instant types share. Clock readings are tested by bracketing or by tolerance
 * because their values are unknown, while the arithmetic tests use exact limits. The death tests
 * cover the combinations of infinities that have no meaningful result.
 */
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/time/time.h"
#include "base/time/time_override.h"

namespace mav_base {
namespace {

TEST(TimeTicksTest, NowIsMonotonicAndAgreesWithNowMs) {
  EXPECT_EQ(internal::g_time_ticks_now_function,
            &subtle::TimeTicksNowIgnoringOverride);
  TimeTicks last = TimeTicks::Now();
  EXPECT_FALSE(last.is_null());
  for (int i = 0; i < 1000; ++i) {
    // Both clocks round down to whole milliseconds, so reads taken just before and just after must
    // enclose the middle one.
    const int64_t ms_before = TimeTicks::NowMs();
    const TimeTicks now = TimeTicks::Now();
    const int64_t ms_after = TimeTicks::NowMs();
    // Equality is allowed because two reads can fall in the same microsecond.
    EXPECT_GE(now, last);
    EXPECT_LE(ms_before, now.ToInternalValue() / 1000);
    EXPECT_GE(ms_after, now.ToInternalValue() / 1000);
    last = now;
  }
}

TEST(TimeTicksTest, UnixEpochIsComputedOnceForAllThreads) {
  const TimeTicks epoch = TimeTicks::UnixEpoch();
  // Now in ticks minus the wall time since 1970 lands near the cached value.
  const TimeTicks estimate =
      TimeTicks::Now() - (Time::Now() - Time::UnixEpoch());
  // One second of slack either way covers the delay between the clock reads and small wall-clock
  // adjustments.
  EXPECT_LT((estimate - epoch).InMicroseconds(), 1000000);
  EXPECT_GT((estimate - epoch).InMicroseconds(), -1000000);

  // Sized up front so that the references held by the threads stay valid. Each thread writes its
  // own slot, and the joins come before the reads.
  std::vector<TimeTicks> seen(4);
  std::vector<std::thread> threads;
  for (auto& slot : seen)
    threads.emplace_back([&slot] { slot = TimeTicks::UnixEpoch(); });
  for (auto& t : threads)
    t.join();
  for (const auto& value : seen)
    EXPECT_EQ(epoch, value);
}

TEST(TimeTicksTest, InstantArithmeticSaturates) {
  const TimeTicks t = TimeTicks() + TimeDelta::FromSeconds(5);
  EXPECT_EQ(5000000, t.ToInternalValue());
  EXPECT_TRUE((t + TimeDelta::Max()).is_max());
  EXPECT_EQ(TimeTicks::Min(), t + TimeDelta::Min());
  EXPECT_EQ(TimeTicks::Max(), t - TimeDelta::Min());
  // Differences that do not fit clamp instead of wrapping.
  EXPECT_EQ(TimeDelta::Max(), TimeTicks::Max() - TimeTicks::Min());
  EXPECT_EQ(TimeDelta::Min(), TimeTicks::Min() - TimeTicks::Max());
  // Subtracting two instants is plain clamped subtraction, so equal infinities give zero, whereas
  // subtracting an infinite TimeDelta from Max() is fatal.
  EXPECT_EQ(TimeDelta(), TimeTicks::Max() - TimeTicks::Max());
}

TEST(ThreadTicksTest, NowIsNull) {
  EXPECT_TRUE(ThreadTicks::Now().is_null());
  EXPECT_TRUE(subtle::ThreadTicksNowIgnoringOverride().is_null());
}

TEST(TimeTicksDeathTest, AddingOppositeInfinityToMaxIsFatal) {
  // The pattern is the text of the CHECK condition in SaturatedAdd or SaturatedSub, so rewording a
  // condition there means changing it here.
  EXPECT_DEATH(TimeTicks::Max() + TimeDelta::Min(),
               "Check failed: value < std::numeric_limits<int64_t>::max\\(\\)");
  EXPECT_DEATH(TimeTicks::Min() - TimeDelta::Min(),
               "Check failed: value > std::numeric_limits<int64_t>::min\\(\\)");
}

}  // namespace
}  // namespace mav_base
