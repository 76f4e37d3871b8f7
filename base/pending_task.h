// PendingTask: one queued unit of work with what the queues and the
// annotator know about it (where it was posted, when it may run, its order
// among tasks of the same run time and the chain of posting tasks that led
// to it). Owned by the queue that holds it; moved, never copied; used by one
// thread at a time.
#ifndef BASE_PENDING_TASK_H_
#define BASE_PENDING_TASK_H_

#include <stddef.h>
#include <stdint.h>

#include <array>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/time/time.h"

namespace mav_base {

// Whether a task may run inside a nested run loop.
enum class Nestable : uint8_t {
  kNonNestable = 0,
  kNestable = 1,
};

struct PendingTask {
  static constexpr size_t kTaskBacktraceLength = 4;

  PendingTask();
  PendingTask(const Location& posted_from,
              OnceClosure task,
              TimeTicks delayed_run_time = TimeTicks(),
              Nestable nestable = Nestable::kNestable);
  // Moves the task and copies the rest. Inline: every task is moved into
  // its queue and out of it again.
  PendingTask(PendingTask&& other) noexcept = default;
  PendingTask& operator=(PendingTask&& other) noexcept = default;
  PendingTask(const PendingTask&) = delete;
  PendingTask& operator=(const PendingTask&) = delete;
  ~PendingTask() = default;

  // The order of the delayed-task heaps: the greatest task runs first, that
  // is the one with the earliest run time and, among equal run times, the
  // smallest sequence number.
  bool operator<(const PendingTask& other) const;

  OnceClosure task;
  Location posted_from;
  // Null: run as soon as possible.
  TimeTicks delayed_run_time;
  // Written by the sequence manager when it stamps tasks.
  TimeTicks queue_time;
  // Posting program counters of the tasks that posted this one, nearest
  // first; filled by TaskAnnotator::WillQueueTask.
  std::array<const void*, kTaskBacktraceLength> task_backtrace = {};
  // Inherited from the posting task.
  uint32_t context_tag = 0;
  // Enqueue order given by the sequence manager.
  int sequence_num = 0;
  // The chain of posting tasks was longer than the backtrace.
  bool task_backtrace_overflow = false;
  Nestable nestable = Nestable::kNestable;
  // A delayed task that wants a fine wake-up resolution.
  bool is_high_res = false;
};

}  // namespace mav_base

#endif  // BASE_PENDING_TASK_H_
