// Task: one unit of work of the worker pool, a PendingTask whose sequence
// number comes from one process-wide counter, so that pool tasks are ordered
// by creation. Moved from the poster into a sequence (or into the delayed
// task manager first), then to the worker that runs it; used by one thread
// at a time.
#ifndef BASE_TASK_THREAD_POOL_TASK_H_
#define BASE_TASK_THREAD_POOL_TASK_H_

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/pending_task.h"
#include "base/time/time.h"

namespace mav_base {
namespace internal {

struct Task : public PendingTask {
  Task();
  // The delayed run time is now + `delay` (saturating) when `delay` is not
  // zero, null otherwise. The queue time is set when the task is pushed
  // into a sequence.
  Task(const Location& posted_from, OnceClosure task, TimeDelta delay);
  Task(Task&& other);
  Task& operator=(Task&& other);
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task();
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_TASK_H_
