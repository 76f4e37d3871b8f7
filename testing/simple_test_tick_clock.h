// SimpleTestTickClock: a TickClock that moves only when the test says so.
// It starts at a fixed, non-null time. Owned by the test; may be read and
// advanced from any thread.
#ifndef TESTING_SIMPLE_TEST_TICK_CLOCK_H_
#define TESTING_SIMPLE_TEST_TICK_CLOCK_H_

#include <stdint.h>

#include <atomic>

#include "base/time/tick_clock.h"
#include "base/time/time.h"

namespace mav_base {

class SimpleTestTickClock : public TickClock {
 public:
  // Far enough from null that "now minus a delay" stays positive.
  static constexpr int64_t kStartMicroseconds = 1000000000;

  SimpleTestTickClock();
  SimpleTestTickClock(const SimpleTestTickClock&) = delete;
  SimpleTestTickClock& operator=(const SimpleTestTickClock&) = delete;
  ~SimpleTestTickClock() override;

  TimeTicks NowTicks() const override;
  int64_t NowMs() const override;

  // `delta` must not be negative.
  void Advance(TimeDelta delta);
  // Moves to `ticks` when it is later than now; never goes back.
  void AdvanceTo(TimeTicks ticks);
  void SetNowTicks(TimeTicks ticks);

 private:
  std::atomic<int64_t> now_us_{kStartMicroseconds};
};

}  // namespace mav_base

#endif  // TESTING_SIMPLE_TEST_TICK_CLOCK_H_
