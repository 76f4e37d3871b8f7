#include "base/threading/platform_thread.h"

#include <errno.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace mav_base {

// static
PlatformThreadId PlatformThread::CurrentId() {
  return static_cast<PlatformThreadId>(syscall(SYS_gettid));
}

// static
void PlatformThread::YieldCurrentThread() {
  sched_yield();
}

// static
void PlatformThread::Sleep(TimeDelta duration) {
  if (duration <= TimeDelta())
    return;
  struct timespec sleep_time;
  sleep_time.tv_sec = static_cast<time_t>(duration.InSeconds());
  sleep_time.tv_nsec = static_cast<long>(
      (duration - TimeDelta::FromSeconds(sleep_time.tv_sec)).InMicroseconds() *
      TimeDelta::kNanosecondsPerMicrosecond);
  struct timespec remaining;
  // A signal cuts the sleep short: sleep what is left of it.
  while (nanosleep(&sleep_time, &remaining) == -1 && errno == EINTR)
    sleep_time = remaining;
}

}  // namespace mav_base
