// TaskTracker: the gatekeeper of the worker pool. Every task posted to the
// pool passes WillPostTask, every task source queued in a thread group is
// registered with it, and every task a pool thread runs goes through
// RunAndPopNextTask. It enforces the three shutdown behaviours, counts what
// blocks shutdown, applies the can-run policy that fences switch, and sets
// up the thread environment of each task (sequence token, sequence-local
// storage, current runner handle and task executor, task priority).
//
// Owned by the pool (as a TaskTrackerPosix); workers and groups hold
// TrackedRefs to it. Posting, registration and the can-run queries work on
// atomics and may be called from any thread, also under a thread group's
// lock; shutdown and flushing belong to the pool's owner. Lock order: the
// flush lock before the shutdown lock; the flush callback runs with no lock
// held.
#ifndef BASE_TASK_THREAD_POOL_TASK_TRACKER_H_
#define BASE_TASK_THREAD_POOL_TASK_TRACKER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/strings/string_piece.h"
#include "base/synchronization/condition_variable.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/common/task_annotator.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/checked_lock.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_source.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/time/time.h"

namespace mav_base {
namespace internal {

// Which priorities may start running.
enum class CanRunPolicy : int32_t {
  kAll = 0,
  // Everything but BEST_EFFORT.
  kForegroundOnly = 1,
  kNone = 2,
};

class TaskTracker {
 public:
  // `name` is the pool's ("mavel" at engine start).
  explicit TaskTracker(StringPiece name);
  TaskTracker(const TaskTracker&) = delete;
  TaskTracker& operator=(const TaskTracker&) = delete;
  virtual ~TaskTracker();

  // From now on only block-shutdown work is accepted and started. A second
  // call does nothing.
  void StartShutdown();
  // Waits until every block-shutdown task and every skip-on-shutdown task
  // that had started is done. Refused, with an error line, when
  // StartShutdown has not been called.
  void CompleteShutdown();

  // Waits until no registered task source is left (or shutdown is
  // complete).
  void FlushForTesting();
  // Runs `flush_callback` once no registered task source is left (or
  // shutdown is complete): at once, or on the thread that lets the last
  // one go. Callbacks of calls made while one is pending all run.
  void FlushAsyncForTesting(OnceClosure flush_callback);

  void SetCanRunPolicy(CanRunPolicy can_run_policy);

  // Whether a task may be posted now with `shutdown_behavior`. An accepted
  // task is announced to the annotator. A refused one must be dropped.
  bool WillPostTask(Task* task, TaskShutdownBehavior shutdown_behavior);
  // Whether a (possibly delayed) task may be pushed into its sequence now.
  bool WillPostTaskNow(const Task& task, TaskPriority priority) const;

  // Registers a source that is about to be queued; empty when the source's
  // shutdown behaviour is not accepted any more. A block-shutdown source
  // blocks shutdown until its registration ends.
  RegisteredTaskSource RegisterTaskSource(
      scoped_refptr<TaskSource> task_source);

  // Whether a task of `priority` may start under the can-run policy.
  bool CanRunPriority(TaskPriority priority) const;

  // Runs the next task of `task_source` (or, when shutdown forbids it,
  // destroys its queued tasks unrun). Returns the source when it must be
  // queued again, otherwise an empty registration (which ends it).
  RegisteredTaskSource RunAndPopNextTask(RegisteredTaskSource task_source);

  bool HasShutdownStarted() const;
  bool IsShutdownComplete() const;

  // Tasks run so far (allowed to run and finished).
  int32_t GetNumTasksRun() const;

  // Part of the service thread's heartbeat; records nothing.
  void RecordHeartbeatLatencyAndTasksRunWhileQueuingHistograms(
      TaskPriority task_priority,
      TimeTicks heartbeat_queue_time,
      int num_tasks_run_when_posted) const;

  TrackedRef<TaskTracker> GetTrackedRef() {
    return tracked_ref_factory_.GetTrackedRef();
  }

  const std::string& name() const { return name_; }

  bool HasIncompleteTaskSourcesForTesting() const;

 protected:
  // Runs `task` of `task_source` with its environment installed; `traits`
  // are the source's at the time the task was taken.
  virtual void RunTask(Task task,
                       TaskSource* task_source,
                       const TaskTraits& traits);

 private:
  friend class RegisteredTaskSource;

  // The shutdown state in one atomic: bit 0 says shutdown has started, the
  // rest counts the items blocking it in steps of 2.
  class State {
   public:
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Sets the started bit; true when nothing blocks shutdown.
    bool StartShutdown();
    // Adds an item; true when shutdown had started.
    bool IncrementNumItemsBlockingShutdown();
    // Removes an item; true when shutdown has started and it was the last.
    bool DecrementNumItemsBlockingShutdown();
    bool HasShutdownStarted() const;
    bool AreItemsBlockingShutdown() const;

   private:
    static constexpr int32_t kShutdownHasStartedMask = 1;
    static constexpr int32_t kNumItemsBlockingShutdownIncrement = 2;

    std::atomic<int32_t> bits_{0};
  };

  // Called when a registration ends. Returns the source.
  scoped_refptr<TaskSource> UnregisterTaskSource(
      scoped_refptr<TaskSource> task_source);

  // Whether a source of `shutdown_behavior` may be queued now.
  bool BeforeQueueTaskSource(TaskShutdownBehavior shutdown_behavior);
  // Whether a task of a source of `shutdown_behavior` may start now.
  bool BeforeRunTask(TaskShutdownBehavior shutdown_behavior);
  void AfterRunTask(TaskShutdownBehavior shutdown_behavior);

  void DecrementNumItemsBlockingShutdown();
  void DecrementNumIncompleteTaskSources();

  // Signals the flush condition and runs the stored flush callback.
  void CallFlushCallbackForTesting();

  void RunTaskWithShutdownBehavior(TaskShutdownBehavior shutdown_behavior,
                                   Task* task);

  TaskAnnotator task_annotator_;

  const std::string name_;

  State state_;

  // Registered task sources not yet unregistered.
  std::atomic<int32_t> num_incomplete_task_sources_{0};

  std::atomic<int32_t> can_run_policy_{
      static_cast<int32_t>(CanRunPolicy::kAll)};

  // Guards the flush condition and callback.
  mutable CheckedLock flush_lock_;
  const std::unique_ptr<ConditionVariable> flush_cv_;
  OnceClosure flush_callback_for_testing_;

  // Guards `shutdown_event_`, which exists from StartShutdown on.
  mutable CheckedLock shutdown_lock_;
  std::unique_ptr<WaitableEvent> shutdown_event_;

  std::atomic<int32_t> num_tasks_run_{0};

  // Last, so that it is destroyed first: destruction waits for every
  // TrackedRef.
  TrackedRefFactory<TaskTracker> tracked_ref_factory_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_TASK_TRACKER_H_
