// TaskAnnotator: the hooks that every task queue runs when a task is queued
// (it inherits the posting task's backtrace and context tag) and when it is
// run (it records the task as the thread's current one, leaves its origin on
// the stack for crash dumps and warns about tasks that run over a second).
// Owned by each queue or controller; used on the thread that queues or runs.
#ifndef BASE_TASK_COMMON_TASK_ANNOTATOR_H_
#define BASE_TASK_COMMON_TASK_ANNOTATOR_H_

#include "base/pending_task.h"
#include "base/time/time.h"

namespace mav_base {

class TickClock;

class TaskAnnotator {
 public:
  // A run longer than this is logged as a warning.
  static constexpr TimeDelta kSlowTaskThreshold =
      TimeDelta::FromMicroseconds(1000000);

  // `clock` times the runs; null means TimeTicks::Now(). Not owned.
  explicit TaskAnnotator(const TickClock* clock = nullptr);
  ~TaskAnnotator();
  TaskAnnotator(const TaskAnnotator&) = delete;
  TaskAnnotator& operator=(const TaskAnnotator&) = delete;

  // The task being run on the calling thread, or null.
  static const PendingTask* CurrentTaskForThread();

  // Called when `pending_task` is queued, on the posting thread.
  void WillQueueTask(const char* trace_event_name,
                     PendingTask* pending_task,
                     const char* task_queue_name);

  // Runs and consumes the task of `pending_task`.
  void RunTask(const char* trace_event_name, PendingTask* pending_task);

 private:
  TimeTicks Now() const;

  const TickClock* const clock_;
};

}  // namespace mav_base

#endif  // BASE_TASK_COMMON_TASK_ANNOTATOR_H_
