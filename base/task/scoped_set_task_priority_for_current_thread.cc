#include "base/task/scoped_set_task_priority_for_current_thread.h"

#include "base/threading/thread_local.h"

namespace mav_base {

namespace {

ThreadLocalPointer<const TaskPriority>& CurrentTaskPriority() {
  static ThreadLocalPointer<const TaskPriority>* const tls =
      new ThreadLocalPointer<const TaskPriority>();
  return *tls;
}

}  // namespace

ScopedSetTaskPriorityForCurrentThread::ScopedSetTaskPriorityForCurrentThread(
    TaskPriority priority)
    : priority_(priority) {
  CurrentTaskPriority().Set(&priority_);
}

ScopedSetTaskPriorityForCurrentThread::
    ~ScopedSetTaskPriorityForCurrentThread() {
  CurrentTaskPriority().Set(nullptr);
}

TaskPriority GetTaskPriorityForCurrentThread() {
  const TaskPriority* priority = CurrentTaskPriority().Get();
  return priority ? *priority : TaskPriority::USER_BLOCKING;
}

}  // namespace mav_base
