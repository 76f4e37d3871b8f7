// The task records of the sequence manager: PostedTask is what a task
// runner hands to its queue; Task is what the queues keep and the selector
// orders, a PendingTask with its enqueue order and the runner it came
// through. The runner is not counted per task: its queue keeps every runner
// it made until the queue is destroyed, and no task outlives its queue.
// Both are move-only and used by one thread at a time.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TASKS_H_
#define BASE_TASK_SEQUENCE_MANAGER_TASKS_H_

#include <stdint.h>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/pending_task.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"

namespace mav_base {
namespace sequence_manager {

using TaskType = uint8_t;

// How finely a delayed task wants its wake-up timed.
enum class WakeUpResolution : uint32_t {
  kLow = 0,
  kHigh = 1,
};

namespace internal {

// The earliest delayed task of a queue, as its time domain sees it.
struct DelayedWakeUp {
  TimeTicks time;
  int sequence_num = 0;

  friend bool operator==(const DelayedWakeUp& a, const DelayedWakeUp& b) {
    return a.time == b.time && a.sequence_num == b.sequence_num;
  }
};

struct PostedTask {
  PostedTask(SequencedTaskRunner* task_runner,
             OnceClosure callback,
             const Location& location,
             TimeDelta delay = TimeDelta(),
             Nestable nestable = Nestable::kNestable,
             TaskType task_type = 0);
  PostedTask(PostedTask&& other) noexcept;
  PostedTask(const PostedTask&) = delete;
  PostedTask& operator=(const PostedTask&) = delete;
  ~PostedTask();

  OnceClosure callback;
  Location location;
  TimeDelta delay;
  Nestable nestable;
  TaskType task_type;
  // Kept alive by the queue.
  SequencedTaskRunner* task_runner;
  TimeTicks queue_time;
};

}  // namespace internal

struct Task : public PendingTask {
  Task(internal::PostedTask posted_task,
       TimeTicks delayed_run_time,
       internal::EnqueueOrder sequence_order,
       internal::EnqueueOrder enqueue_order = internal::EnqueueOrder(),
       WakeUpResolution resolution = WakeUpResolution::kLow);
  // Inline: queues move tasks on every post and every run.
  Task(Task&& other) noexcept = default;
  Task& operator=(Task&& other) noexcept = default;
  ~Task() = default;

  internal::EnqueueOrder enqueue_order() const { return enqueue_order_; }
  void set_enqueue_order(internal::EnqueueOrder enqueue_order) {
    enqueue_order_ = enqueue_order;
  }
  bool enqueue_order_set() const { return enqueue_order_ != 0; }

  // Null callbacks count as cancelled: there is nothing left to run.
  bool IsCanceled() const { return !task || task.IsCancelled(); }

  TaskType task_type = 0;
  // Kept alive by the queue.
  SequencedTaskRunner* task_runner = nullptr;

 private:
  // 0 until the task reaches a work queue.
  internal::EnqueueOrder enqueue_order_;
};

}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TASKS_H_
