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
  // A run that a coarse reading shows to be shorter than this needs no
  // precise reading at its end (see RunTask).
  static constexpr TimeDelta kCoarseCheckLimit =
      TimeDelta::FromMicroseconds(100000);

  // `clock` times the runs; null means TimeTicks::Now(). `coarse_clock`
  // tells, at the end of a run, whether it can have been slow: it must never
  // be ahead of `clock` and never behind it by as much as the threshold
  // less the limit above. Null means the system's coarse monotonic clock
  // when `clock` is the system's clock, and no coarse check otherwise. Not
  // owned.
  explicit TaskAnnotator(const TickClock* clock = nullptr,
                         const TickClock* coarse_clock = nullptr);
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

  // The system's coarse clock, as RunTask reads it.
  static TimeTicks SystemCoarseNowForTesting();

 private:
  TimeTicks Now() const;
  // Whether the end of a run may first be checked with the coarse clock,
  // and the time since `start` by that clock.
  bool CanCheckCoarsely() const;
  TimeDelta CoarseSince(TimeTicks start) const;

  const TickClock* const clock_;
  const TickClock* const coarse_clock_;
  // `clock_` reads TimeTicks::Now().
  const bool uses_system_clock_;
};

}  // namespace mav_base

#endif  // BASE_TASK_COMMON_TASK_ANNOTATOR_H_
