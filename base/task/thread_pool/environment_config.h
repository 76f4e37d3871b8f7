// The kinds of pool worker a single-thread runner can get, by traits, with
// the name suffix and the thread priority of each, and whether workers may
// run at background priority at all. Constant data and free functions,
// usable on any thread.
#ifndef BASE_TASK_THREAD_POOL_ENVIRONMENT_CONFIG_H_
#define BASE_TASK_THREAD_POOL_ENVIRONMENT_CONFIG_H_

#include <stddef.h>

#include "base/task/task_traits.h"
#include "base/threading/platform_thread.h"

namespace mav_base {
namespace internal {

// Index = 2 x background + blocking.
enum EnvironmentType {
  FOREGROUND = 0,
  FOREGROUND_BLOCKING = 1,
  BACKGROUND = 2,
  BACKGROUND_BLOCKING = 3,
  ENVIRONMENT_COUNT = 4,
};

struct EnvironmentParams {
  // Appended to the thread name.
  const char* name_suffix;
  ThreadPriority priority_hint;
};

inline constexpr EnvironmentParams kEnvironmentParams[ENVIRONMENT_COUNT] = {
    {"Foreground", ThreadPriority::NORMAL},
    {"ForegroundBlocking", ThreadPriority::NORMAL},
    {"Background", ThreadPriority::BACKGROUND},
    {"BackgroundBlocking", ThreadPriority::BACKGROUND},
};

// Whether a worker may run at background priority: locks must hand a
// waiter's priority to the holder, and a background thread must be able to
// come back to normal priority (at shutdown). Computed once per process.
bool CanUseBackgroundPriorityForWorkerThread();

// The kind of worker for `traits`: background for BEST_EFFORT tasks that
// prefer background threads (when background workers may be used),
// blocking when the tasks may block or use sync primitives.
EnvironmentType GetEnvironmentIndexForTraits(const TaskTraits& traits);

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_ENVIRONMENT_CONFIG_H_
