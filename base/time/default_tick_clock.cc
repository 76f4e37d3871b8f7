#include "base/time/default_tick_clock.h"

namespace mav_base {

DefaultTickClock::~DefaultTickClock() = default;

// static
DefaultTickClock* DefaultTickClock::GetInstance() {
  // Leaked on purpose: clocks are read by threads that outlive static
  // destruction.
  static DefaultTickClock* instance = new DefaultTickClock();
  return instance;
}

TimeTicks DefaultTickClock::NowTicks() const {
  return TimeTicks::Now();
}

int64_t DefaultTickClock::NowMs() const {
  return TimeTicks::NowMs();
}

}  // namespace mav_base
