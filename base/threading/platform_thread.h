// PlatformThread: the thin layer over the system's threads. So far only what
// the base layer needs: the calling thread's id, yielding and sleeping.
// Static functions only; any thread.
#ifndef BASE_THREADING_PLATFORM_THREAD_H_
#define BASE_THREADING_PLATFORM_THREAD_H_

#include <sys/types.h>

#include "base/time/time.h"

namespace mav_base {

// The kernel's id of a thread, unique among the live threads of the system.
using PlatformThreadId = pid_t;

class PlatformThread {
 public:
  PlatformThread() = delete;

  static PlatformThreadId CurrentId();

  // Offers the rest of the time slice to other threads.
  static void YieldCurrentThread();

  // Sleeps for at least `duration`, also when signals arrive meanwhile.
  // Zero and negative durations return at once.
  static void Sleep(TimeDelta duration);
};

}  // namespace mav_base

#endif  // BASE_THREADING_PLATFORM_THREAD_H_
