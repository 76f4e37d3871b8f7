// ThreadGroup: a priority queue of task sources and the threads that drain
// it. This base holds what every group shares: queueing, re-queueing after
// each task, handing sources to the group their traits now call for, and
// the rules for how many workers the queued work deserves. ThreadGroupImpl
// runs its own workers; ThreadGroupNative hands work to the system's
// dispatch queues.
//
// Owned by the pool. Every method may be called from any thread. The lock
// guards the priority queue and everything a subclass says it guards. Lock
// order: a task source's lock (an open transaction) before the group's
// lock, never the reverse. Threads are started, woken and work submitted,
// sources released and cross-group pushes made only after the lock is
// released, through the executors below.
#ifndef BASE_TASK_THREAD_POOL_THREAD_GROUP_H_
#define BASE_TASK_THREAD_POOL_THREAD_GROUP_H_

#include <stddef.h>

#include <atomic>
#include <optional>
#include <vector>

#include "base/task/task_traits.h"
#include "base/task/thread_pool/checked_lock.h"
#include "base/task/thread_pool/priority_queue.h"
#include "base/task/thread_pool/task_source.h"
#include "base/task/thread_pool/tracked_ref.h"

namespace mav_base {
namespace internal {

class TaskTracker;

class ThreadGroup {
 public:
  // Picks the group for traits; implemented by the pool.
  class Delegate {
   public:
    virtual ~Delegate() = default;

    virtual ThreadGroup* GetThreadGroupForTraits(const TaskTraits& traits) = 0;
  };

  // What the workers' environment is set up with; always NONE here.
  enum class WorkerEnvironment {
    NONE = 0,
  };

  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  virtual ~ThreadGroup();

  // The calling thread runs tasks of this group from Bind to Unbind.
  void BindToCurrentThread();
  void UnbindFromCurrentThread();
  bool IsBoundToCurrentThread() const;

  // Takes `task_source` out of the queue; empty when it is not queued here.
  RegisteredTaskSource RemoveTaskSource(const TaskSource& task_source);

  // Re-keys the transaction's source if it is queued here.
  void UpdateSortKey(TaskSource::Transaction transaction);

  // Queues the source (unless it is queued already) and wakes workers for
  // it. Once the group was replaced, forwards the source to the
  // replacement instead.
  void PushTaskSourceAndWakeUpWorkers(
      TransactionWithRegisteredTaskSource transaction_with_task_source);

  // Moves every queued source to `destination_thread_group`; pushes that
  // come later are forwarded there. Used when the pool replaces a group it
  // built before it was started. Takes this group's lock, then the
  // destination's.
  void InvalidateAndHandoffAllTaskSourcesToOtherThreadGroup(
      ThreadGroup* destination_thread_group);

  // Whether a running task of `priority` should give way.
  bool ShouldYield(TaskPriority priority) const;

  // Ends the workers (for tests). Queued tasks are destroyed unrun when the
  // group is destroyed.
  virtual void JoinForTesting() = 0;

  virtual size_t GetMaxConcurrentNonBlockedTasksDeprecated() const = 0;

  virtual void ReportHeartbeatMetrics() const {}

  // The tracker's can-run policy changed.
  void DidUpdateCanRunPolicy();

 protected:
  // Work collected under the lock to do once it is released: here, the
  // registrations to end. Lives on the stack of one thread.
  class BaseScopedWorkersExecutor {
   public:
    BaseScopedWorkersExecutor(const BaseScopedWorkersExecutor&) = delete;
    BaseScopedWorkersExecutor& operator=(const BaseScopedWorkersExecutor&) =
        delete;

    void ScheduleReleaseTaskSource(RegisteredTaskSource task_source);

   protected:
    BaseScopedWorkersExecutor();
    ~BaseScopedWorkersExecutor();

   private:
    std::vector<RegisteredTaskSource> task_sources_to_release_;
  };

  // A source to push into another group once the lock is released. Lives
  // on the stack of one thread.
  class ScopedReenqueueExecutor {
   public:
    ScopedReenqueueExecutor();
    ScopedReenqueueExecutor(const ScopedReenqueueExecutor&) = delete;
    ScopedReenqueueExecutor& operator=(const ScopedReenqueueExecutor&) = delete;
    ~ScopedReenqueueExecutor();

    void SchedulePushTaskSourceAndWakeUpWorkers(
        TransactionWithRegisteredTaskSource transaction_with_task_source,
        ThreadGroup* destination_thread_group);

   private:
    std::optional<TransactionWithRegisteredTaskSource>
        transaction_with_task_source_;
    ThreadGroup* destination_thread_group_ = nullptr;
  };

  // `predecessor_thread_group` (may be null) names a group whose lock may
  // be held when this one's is taken.
  ThreadGroup(TrackedRef<TaskTracker> task_tracker,
              TrackedRef<Delegate> delegate,
              ThreadGroup* predecessor_thread_group = nullptr);

  // Lock held. Wakes or starts the workers (or submits the work) that the
  // queued and running work calls for.
  virtual void EnsureEnoughWorkersLockRequired(
      BaseScopedWorkersExecutor* executor) = 0;

  // Calls `run(action, executor)` with a workers executor of the
  // subclass's kind made on the stack; the executor does what was
  // scheduled on it when `run` has returned.
  using WorkersExecutorFunction = void (*)(void* action,
                                           BaseScopedWorkersExecutor* executor);
  virtual void RunWithWorkersExecutor(void* action,
                                      WorkersExecutorFunction run) = 0;

  // `action(executor)` through RunWithWorkersExecutor: the group's lock is
  // taken inside `action`, so the executor's work is done after it is
  // released.
  template <typename Action>
  void WithWorkersExecutor(Action action) {
    RunWithWorkersExecutor(
        &action, [](void* action, BaseScopedWorkersExecutor* executor) {
          (*static_cast<Action*>(action))(executor);
        });
  }

  // Lock held, after a worker ran a task of the source: queues it here, or
  // has `reenqueue_executor` push it to the group its traits now call for.
  void ReEnqueueTaskSourceLockRequired(
      BaseScopedWorkersExecutor* workers_executor,
      ScopedReenqueueExecutor* reenqueue_executor,
      TransactionWithRegisteredTaskSource transaction_with_task_source);

  // Lock held, queue not empty. The top source if it may run; empty when it
  // may not (it is then dropped).
  RegisteredTaskSource TakeRegisteredTaskSource(
      BaseScopedWorkersExecutor* executor);

  // Lock held. Once the group was replaced, the group that takes its pushes.
  ThreadGroup* replacement_thread_group() const {
    return replacement_thread_group_;
  }

  // Lock held. Workers the queued best-effort (resp. other) sources could
  // use beyond those that already run.
  size_t GetNumAdditionalWorkersForBestEffortTaskSourcesLockRequired() const;
  size_t GetNumAdditionalWorkersForForegroundTaskSourcesLockRequired() const;

  const TrackedRef<TaskTracker> task_tracker_;
  const TrackedRef<Delegate> delegate_;

  mutable CheckedLock lock_;
  // Guarded by `lock_`.
  PriorityQueue priority_queue_;

  // A running task of a lower priority should yield.
  std::atomic<TaskPriority> min_allowed_priority_{TaskPriority::BEST_EFFORT};

 private:
  // Lock held. Takes the transaction by value: whatever is left of it (the
  // source's lock) ends here, before the group's lock is released.
  void PushTaskSourceAndWakeUpWorkersLockRequired(
      BaseScopedWorkersExecutor* executor,
      ScopedReenqueueExecutor* reenqueue_executor,
      TransactionWithRegisteredTaskSource transaction_with_task_source);

  // Guarded by `lock_`.
  ThreadGroup* replacement_thread_group_ = nullptr;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_THREAD_GROUP_H_
