#include "base/task/thread_pool/task_tracker_posix.h"

#include <utility>

namespace mav_base {
namespace internal {

TaskTrackerPosix::TaskTrackerPosix(StringPiece name) : TaskTracker(name) {}

TaskTrackerPosix::~TaskTrackerPosix() = default;

void TaskTrackerPosix::RunTask(Task task,
                               TaskSource* task_source,
                               const TaskTraits& traits) {
  TaskTracker::RunTask(std::move(task), task_source, traits);
}

}  // namespace internal
}  // namespace mav_base
