// TaskTrackerPosix: the task tracker the pool owns on this platform. It runs
// tasks exactly as the base tracker does. Owned by the pool; threading as
// TaskTracker.
#ifndef BASE_TASK_THREAD_POOL_TASK_TRACKER_POSIX_H_
#define BASE_TASK_THREAD_POOL_TASK_TRACKER_POSIX_H_

#include "base/strings/string_piece.h"
#include "base/task/thread_pool/task_tracker.h"

namespace mav_base {
namespace internal {

class TaskTrackerPosix : public TaskTracker {
 public:
  explicit TaskTrackerPosix(StringPiece name);
  TaskTrackerPosix(const TaskTrackerPosix&) = delete;
  TaskTrackerPosix& operator=(const TaskTrackerPosix&) = delete;
  ~TaskTrackerPosix() override;

 protected:
  void RunTask(Task task,
               TaskSource* task_source,
               const TaskTraits& traits) override;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_TASK_TRACKER_POSIX_H_
