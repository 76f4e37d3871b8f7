// SequencedTaskSource: what a thread controller asks for work, implemented
// by the sequence manager. Called on the manager's thread only.
#ifndef BASE_TASK_SEQUENCE_MANAGER_SEQUENCED_TASK_SOURCE_H_
#define BASE_TASK_SEQUENCE_MANAGER_SEQUENCED_TASK_SOURCE_H_

#include "base/pending_task.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/time/time.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

class SequencedTaskSource {
 public:
  virtual ~SequencedTaskSource() = default;

  // The task to run next, or null. It stays valid until DidRunTask().
  virtual PendingTask* SelectNextTask() = 0;
  virtual void DidRunTask() = 0;
  // Zero when work is ready, TimeDelta::Max() when nothing is pending.
  virtual TimeDelta DelayTillNextTask(LazyNow* lazy_now) = 0;
  virtual bool HasPendingHighResolutionTasks() = 0;
  // Called when the thread is about to sleep; true when there is work
  // after all.
  virtual bool OnSystemIdle() = 0;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_SEQUENCED_TASK_SOURCE_H_
