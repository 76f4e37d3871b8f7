/*
 * Exercises the shared clock from one thread and from several. Worker threads write only to their
 * own element of a vector, and the results are read after the joins, so the tests need no lock.
 */
#include "base/time/default_tick_clock.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

TEST(DefaultTickClockTest, GetInstanceIsOneSharedClock) {
  DefaultTickClock* clock = DefaultTickClock::GetInstance();
  ASSERT_NE(nullptr, clock);
  // Sized before the threads start, so the references they capture stay valid.
  std::vector<DefaultTickClock*> seen(4);
  std::vector<std::thread> threads;
  for (auto& slot : seen)
    threads.emplace_back([&slot] { slot = DefaultTickClock::GetInstance(); });
  for (auto& t : threads)
    t.join();
  for (DefaultTickClock* other : seen)
    EXPECT_EQ(clock, other);
}

TEST(DefaultTickClockTest, ReadsTheMonotonicClockThroughTheInterface) {
  const TickClock* clock = DefaultTickClock::GetInstance();
  TimeTicks last = clock->NowTicks();
  for (int i = 0; i < 1000; ++i) {
    const TimeTicks before = TimeTicks::Now();
    const int64_t ms = clock->NowMs();
    const TimeTicks ticks = clock->NowTicks();
    const TimeTicks after = TimeTicks::Now();
    EXPECT_GE(ticks, last);
    EXPECT_LE(before, ticks);
    EXPECT_LE(ticks, after);
    // NowMs is read between `before` and `ticks`, so its value lies between theirs once both are
    // cut to milliseconds. With before = 1999 us and ticks = 2001 us, ms may be 1 or 2.
    EXPECT_LE(before.ToInternalValue() / 1000, ms);
    EXPECT_LE(ms, ticks.ToInternalValue() / 1000);
    last = ticks;
  }
}

TEST(DefaultTickClockTest, ConcurrentReadersSeeMonotonicTime) {
  const TickClock* clock = DefaultTickClock::GetInstance();
  std::vector<std::thread> threads;
  std::vector<int> regressions(4, 0);
  for (int& count : regressions) {
    threads.emplace_back([clock, &count] {
      TimeTicks last = clock->NowTicks();
      for (int i = 0; i < 2000; ++i) {
        const TimeTicks now = clock->NowTicks();
        // Equal readings are allowed; only a step backwards counts.
        if (now < last)
          ++count;
        last = now;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  for (int count : regressions)
    EXPECT_EQ(0, count);
}

}  // namespace
}  // namespace mav_base
