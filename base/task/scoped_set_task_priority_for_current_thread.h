// The priority of the pool task the calling thread is running. The task
// tracker sets it around every pool task with a
// ScopedSetTaskPriorityForCurrentThread; posting by traits reads it so that
// a task posted from a pool task without a priority of its own inherits the
// poster's. The scope lives on the stack of the thread it sets; each thread
// sees only its own value.
#ifndef BASE_TASK_SCOPED_SET_TASK_PRIORITY_FOR_CURRENT_THREAD_H_
#define BASE_TASK_SCOPED_SET_TASK_PRIORITY_FOR_CURRENT_THREAD_H_

#include "base/task/task_traits.h"

namespace mav_base {

class ScopedSetTaskPriorityForCurrentThread {
 public:
  // Makes `priority` the calling thread's current task priority.
  explicit ScopedSetTaskPriorityForCurrentThread(TaskPriority priority);
  // Clears it (an outer scope is not restored; pool tasks do not nest).
  ~ScopedSetTaskPriorityForCurrentThread();
  ScopedSetTaskPriorityForCurrentThread(
      const ScopedSetTaskPriorityForCurrentThread&) = delete;
  ScopedSetTaskPriorityForCurrentThread& operator=(
      const ScopedSetTaskPriorityForCurrentThread&) = delete;

 private:
  const TaskPriority priority_;
};

// The calling thread's current task priority; USER_BLOCKING (2) when it is
// not running a pool task.
TaskPriority GetTaskPriorityForCurrentThread();

}  // namespace mav_base

#endif  // BASE_TASK_SCOPED_SET_TASK_PRIORITY_FOR_CURRENT_THREAD_H_
