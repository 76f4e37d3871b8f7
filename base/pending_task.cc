#include "base/pending_task.h"

#include <utility>

namespace mav_base {

PendingTask::PendingTask() = default;

PendingTask::PendingTask(const Location& posted_from,
                         OnceClosure task,
                         TimeTicks delayed_run_time,
                         Nestable nestable)
    : task(std::move(task)),
      posted_from(posted_from),
      delayed_run_time(delayed_run_time),
      nestable(nestable) {}

bool PendingTask::operator<(const PendingTask& other) const {
  // Inverted so that the heap's top (its greatest element) is the task due
  // first.
  if (delayed_run_time != other.delayed_run_time)
    return delayed_run_time > other.delayed_run_time;
  return sequence_num > other.sequence_num;
}

}  // namespace mav_base
