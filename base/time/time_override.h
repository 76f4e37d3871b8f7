// The process-wide "now" sources behind Time::Now, TimeTicks::Now/NowMs and
// ThreadTicks::Now, and the real clocks they start out pointing at. The
// pointers are set at static initialisation; only a single-threaded test or
// tool replaces one (for an injected clock), while no other thread reads it.
#ifndef BASE_TIME_TIME_OVERRIDE_H_
#define BASE_TIME_TIME_OVERRIDE_H_

#include "base/time/time.h"

namespace mav_base {

using TimeNowFunction = Time (*)();
using TimeTicksNowFunction = TimeTicks (*)();
using ThreadTicksNowFunction = ThreadTicks (*)();

namespace subtle {

// The real clocks, bypassing the function pointers below.
Time TimeNowIgnoringOverride();
TimeTicks TimeTicksNowIgnoringOverride();
// Always the null value: thread CPU time is not measured here.
ThreadTicks ThreadTicksNowIgnoringOverride();

}  // namespace subtle

namespace internal {

extern TimeNowFunction g_time_now_function;
extern TimeTicksNowFunction g_time_ticks_now_function;
extern ThreadTicksNowFunction g_thread_ticks_now_function;

}  // namespace internal

}  // namespace mav_base

#endif  // BASE_TIME_TIME_OVERRIDE_H_
