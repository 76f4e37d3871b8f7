// TickClock: the monotonic clock as a parameter, so that timers, the
// sequence manager, rate limiters and statistics can be driven by a fake
// clock in tests. The caller owns the clock it passes and keeps it alive
// while it is used; whether a clock may be read on several threads is up to
// the implementation (DefaultTickClock may).
#ifndef BASE_TIME_TICK_CLOCK_H_
#define BASE_TIME_TICK_CLOCK_H_

#include <stdint.h>

#include "base/time/time.h"

namespace mav_base {

class TickClock {
 public:
  virtual ~TickClock();

  virtual TimeTicks NowTicks() const = 0;
  // Whole milliseconds of the same clock.
  virtual int64_t NowMs() const = 0;
};

}  // namespace mav_base

#endif  // BASE_TIME_TICK_CLOCK_H_
