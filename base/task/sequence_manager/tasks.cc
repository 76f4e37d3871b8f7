/*
 * Builds the two task records. The arguments of a post are gathered in a PostedTask, which is
 * later consumed to make a Task. The callback is moved along the way while the runner pointer is
 * merely copied, so neither record keeps the runner alive.
 */
#include "base/task/sequence_manager/tasks.h"

#include <utility>

namespace mav_base {
namespace sequence_manager {

namespace internal {

PostedTask::PostedTask(SequencedTaskRunner* task_runner,
                       OnceClosure callback,
                       const Location& location,
                       TimeDelta delay,
                       Nestable nestable,
                       TaskType task_type)
    : callback(std::move(callback)),
      location(location),
      delay(delay),
      nestable(nestable),
      task_type(task_type),
      task_runner(task_runner) {}

PostedTask::PostedTask(PostedTask&& other) noexcept = default;
PostedTask::~PostedTask() = default;

}  // namespace internal

// Only the callback is moved out of `posted_task`. Its nesting, type, runner and queue time are
// read after that move, which is fine because it leaves them in place.
Task::Task(internal::PostedTask posted_task,
           TimeTicks delayed_run_time,
           internal::EnqueueOrder sequence_order,
           internal::EnqueueOrder enqueue_order,
           WakeUpResolution resolution)
    : PendingTask(posted_task.location,
                  std::move(posted_task.callback),
                  delayed_run_time,
                  posted_task.nestable),
      task_type(posted_task.task_type),
      task_runner(posted_task.task_runner),
      enqueue_order_(enqueue_order) {
  // The manager's counter is 64-bit; the pending task keeps the low half as
  // its sequence order.
  sequence_num = static_cast<int>(static_cast<uint64_t>(sequence_order));
  // This field and the next belong to the base record, but its constructor call above does not
  // take them.
  queue_time = posted_task.queue_time;
  is_high_res = resolution == WakeUpResolution::kHigh;
}

}  // namespace sequence_manager
}  // namespace mav_base
