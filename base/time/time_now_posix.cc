// The real clocks and the "now" entry points that go through the overridable
// function pointers.
#include <time.h>

#include "base/time/time.h"
#include "base/time/time_override.h"
#include "shims/corefoundation/cf_date.h"

namespace mav_base {

namespace subtle {

Time TimeNowIgnoringOverride() {
  return Time::FromCFAbsoluteTime(zy_shim::CFAbsoluteTimeGetCurrent());
}

TimeTicks TimeTicksNowIgnoringOverride() {
  struct timespec ts;
  int64_t us;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
    us = static_cast<int64_t>(ts.tv_sec) * TimeDelta::kMicrosecondsPerSecond +
         ts.tv_nsec / TimeDelta::kNanosecondsPerMicrosecond;
  } else {
    // Not expected on Linux. The realtime clock keeps time running rather
    // than stopping the process, at the cost of following clock changes.
    us = (TimeNowIgnoringOverride() - Time::UnixEpoch()).InMicroseconds();
  }
  return TimeTicks() + TimeDelta::FromMicroseconds(us);
}

ThreadTicks ThreadTicksNowIgnoringOverride() {
  return ThreadTicks();
}

}  // namespace subtle

namespace internal {

TimeNowFunction g_time_now_function = &subtle::TimeNowIgnoringOverride;
TimeTicksNowFunction g_time_ticks_now_function =
    &subtle::TimeTicksNowIgnoringOverride;
ThreadTicksNowFunction g_thread_ticks_now_function =
    &subtle::ThreadTicksNowIgnoringOverride;

}  // namespace internal

// static
Time Time::Now() {
  return internal::g_time_now_function();
}

// static
TimeTicks TimeTicks::Now() {
  return internal::g_time_ticks_now_function();
}

// static
int64_t TimeTicks::NowMs() {
  return internal::g_time_ticks_now_function().ToInternalValue() /
         TimeDelta::kMicrosecondsPerMillisecond;
}

// static
TimeTicks TimeTicks::UnixEpoch() {
  static const TimeTicks epoch =
      subtle::TimeTicksNowIgnoringOverride() -
      (subtle::TimeNowIgnoringOverride() - Time::UnixEpoch());
  return epoch;
}

// static
ThreadTicks ThreadTicks::Now() {
  return internal::g_thread_ticks_now_function();
}

}  // namespace mav_base
