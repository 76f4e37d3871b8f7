// TaskObserver: told before and after each task that a sequence manager (or
// one of its queues) runs. Registered and told on the manager's thread; the
// registrant owns the observer and removes it before it dies.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TASK_OBSERVER_H_
#define BASE_TASK_SEQUENCE_MANAGER_TASK_OBSERVER_H_

#include "base/pending_task.h"

namespace mav_base {

class TaskObserver {
 public:
  virtual ~TaskObserver() = default;

  virtual void WillProcessTask(const PendingTask& pending_task) = 0;
  virtual void DidProcessTask(const PendingTask& pending_task) = 0;
};

}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TASK_OBSERVER_H_
