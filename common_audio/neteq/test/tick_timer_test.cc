/*
 * Checks elapsed time and countdowns from TickTimer, first counted in 10 ms ticks and then read
 * from a clock. With a clock attached, stopwatches follow it and ignore ticks.
 */
#include "common_audio/neteq/tick_timer.h"

#include <stdint.h>

#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace mav_webrtc {
namespace {

// Tests set the time directly through now; an empty value stands for a clock that cannot tell the
// time.
class FakeClock : public TickTimer::Clock {
 public:
  std::optional<int64_t> NowMs() const override { return now; }
  std::optional<int64_t> now = 1000;
};

TEST(TickTimerTest, StopwatchesAndCountdownsOnTicks) {
  TickTimer timer(10);
  EXPECT_FALSE(timer.NowMs());
  auto watch = timer.GetNewStopwatch();
  auto countdown = timer.GetNewCountdown(3);
  EXPECT_EQ(0u, watch->ElapsedMs());
  timer.Increment();
  timer.Increment();
  EXPECT_EQ(20u, watch->ElapsedMs());
  EXPECT_EQ(2u, watch->ElapsedTicks());
  EXPECT_FALSE(countdown->Finished());
  timer.Increment();
  EXPECT_TRUE(countdown->Finished());
  // Saturates instead of wrapping.
  timer.Increment(std::numeric_limits<uint64_t>::max() / 5);
  // A fifth of the range in ticks, at 10 ms each, is about twice what 64 bits hold.
  EXPECT_EQ(std::numeric_limits<uint64_t>::max(), watch->ElapsedMs());
}

TEST(TickTimerTest, StopwatchesOnAClock) {
  FakeClock clock;
  TickTimer timer(10, &clock);
  auto watch = timer.GetNewStopwatch();
  timer.Increment(100);  // ticks do not count with a clock
  EXPECT_EQ(0u, watch->ElapsedMs());
  clock.now = 1055;
  EXPECT_EQ(55u, watch->ElapsedMs());
  // 55 ms is five full ticks of 10 ms; the rest is cut off.
  EXPECT_EQ(5u, watch->ElapsedTicks());
  clock.now.reset();
  // Without a reading the elapsed time falls back to 0.
  EXPECT_EQ(0u, watch->ElapsedMs());
}

}  // namespace
}  // namespace mav_webrtc
