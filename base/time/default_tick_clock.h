// DefaultTickClock: the TickClock that reads the real monotonic clock
// (TimeTicks::Now). One process-wide instance, never destroyed; safe to read
// from any thread.
#ifndef BASE_TIME_DEFAULT_TICK_CLOCK_H_
#define BASE_TIME_DEFAULT_TICK_CLOCK_H_

#include "base/time/tick_clock.h"

namespace mav_base {

class DefaultTickClock : public TickClock {
 public:
  DefaultTickClock() = default;
  DefaultTickClock(const DefaultTickClock&) = delete;
  DefaultTickClock& operator=(const DefaultTickClock&) = delete;
  ~DefaultTickClock() override;

  // The shared instance, created on first use.
  static DefaultTickClock* GetInstance();

  TimeTicks NowTicks() const override;
  int64_t NowMs() const override;
};

}  // namespace mav_base

#endif  // BASE_TIME_DEFAULT_TICK_CLOCK_H_
