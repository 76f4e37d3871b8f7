/*
 * Defines the clock interface's virtual destructor out of line.
 */
#include "base/time/tick_clock.h"

namespace mav_base {

TickClock::~TickClock() = default;

}  // namespace mav_base
