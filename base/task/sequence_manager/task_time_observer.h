// TaskTimeObserver: told the start and end time of each task that runs
// outside nested run loops. Registered and told on the sequence manager's
// thread; the registrant owns it.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TASK_TIME_OBSERVER_H_
#define BASE_TASK_SEQUENCE_MANAGER_TASK_TIME_OBSERVER_H_

#include "base/time/time.h"

namespace mav_base {
namespace sequence_manager {

class TaskTimeObserver {
 public:
  virtual ~TaskTimeObserver() = default;

  virtual void WillProcessTask(TimeTicks start_time) = 0;
  virtual void DidProcessTask(TimeTicks start_time, TimeTicks end_time) = 0;
};

}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TASK_TIME_OBSERVER_H_
