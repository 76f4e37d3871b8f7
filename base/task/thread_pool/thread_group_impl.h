// ThreadGroupImpl: a thread group with worker threads of its own. It makes
// workers on demand up to its max tasks, keeps idle ones on a LIFO stack
// and reclaims workers that sat below the top of that stack for longer
// than the reclaim time. Its workers' delegates are also their threads'
// blocking observers, so that a task entering a blocking scope could raise
// the group's limits; nothing in this system opens one, so the limits keep
// their Start values.
//
// Owned by the pool; destroying it waits until every worker has let go of
// it (after JoinForTesting). Every method may be called from any thread;
// the group's lock guards the counters, the worker list and the idle stack.
#ifndef BASE_TASK_THREAD_POOL_THREAD_GROUP_IMPL_H_
#define BASE_TASK_THREAD_POOL_THREAD_GROUP_IMPL_H_

#include <stddef.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/strings/string_piece.h"
#include "base/synchronization/condition_variable.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/thread_pool/thread_group.h"
#include "base/task/thread_pool/tracked_ref.h"
#include "base/task/thread_pool/worker_thread.h"
#include "base/task/thread_pool/worker_thread_stack.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace mav_base {

class WorkerThreadObserver;

namespace internal {

class TaskTracker;

class ThreadGroupImpl : public ThreadGroup {
 public:
  // The most workers a group ever has.
  static constexpr size_t kMaxNumberOfWorkers = 256;

  // `thread_group_label` names the workers ("Mav_ThreadPool<label>Worker").
  ThreadGroupImpl(StringPiece thread_group_label,
                  ThreadPriority priority_hint,
                  TrackedRef<TaskTracker> task_tracker,
                  TrackedRef<Delegate> delegate,
                  ThreadGroup* predecessor_thread_group = nullptr);
  ThreadGroupImpl(const ThreadGroupImpl&) = delete;
  ThreadGroupImpl& operator=(const ThreadGroupImpl&) = delete;
  ~ThreadGroupImpl() override;

  // Before Start no worker is made. `service_thread_task_runner` runs the
  // max-tasks adjustment; `worker_thread_observer` (may be null) must
  // outlive the workers. Without `may_block_threshold` it follows the
  // priority hint (1 s normal, 10 s background).
  void Start(size_t max_tasks,
             size_t max_best_effort_tasks,
             TimeDelta suggested_reclaim_time,
             scoped_refptr<SequencedTaskRunner> service_thread_task_runner,
             WorkerThreadObserver* worker_thread_observer,
             WorkerEnvironment worker_environment,
             std::optional<TimeDelta> may_block_threshold = std::nullopt);

  // ThreadGroup:
  void JoinForTesting() override;
  size_t GetMaxConcurrentNonBlockedTasksDeprecated() const override;

  const std::string& thread_group_label() const { return thread_group_label_; }

  size_t GetMaxTasksForTesting() const;
  size_t GetMaxBestEffortTasksForTesting() const;
  size_t NumberOfWorkersForTesting() const;
  size_t NumberOfIdleWorkersForTesting() const;
  size_t NumberOfWorkersCleanedUpForTesting() const;
  // Blocks until at least `n` workers are idle.
  void WaitForWorkersIdleForTesting(size_t n);
  // Blocks until `n` workers in all have been cleaned up since the group
  // was made.
  void WaitForWorkersCleanedUpForTesting(size_t n);

  TrackedRef<ThreadGroupImpl> GetTrackedRefForTesting() {
    return tracked_ref_factory_.GetTrackedRef();
  }

 private:
  class ScopedWorkersExecutor;
  class WorkerThreadDelegateImpl;

  // ThreadGroup:
  void EnsureEnoughWorkersLockRequired(
      BaseScopedWorkersExecutor* executor) override;
  void RunWithWorkersExecutor(void* action,
                              WorkersExecutorFunction run) override;

  // Lock held. Makes a worker (its thread starts once the lock is released)
  // if none is idle and the limits allow one.
  void MaintainAtLeastOneIdleWorkerLockRequired(
      ScopedWorkersExecutor* executor);
  WorkerThread* CreateAndRegisterWorkerLockRequired(
      ScopedWorkersExecutor* executor);
  // A worker whose thread the system refused: it never runs, so it must
  // not be counted. Takes the lock.
  void OnWorkerStartFailed(WorkerThread* worker);

  // Lock held.
  size_t GetNumAwakeWorkersLockRequired() const;
  size_t GetDesiredNumAwakeWorkersLockRequired() const;
  void UpdateMinAllowedPriorityLockRequired();
  void IncrementTasksRunningLockRequired(TaskPriority priority);
  void DecrementTasksRunningLockRequired(TaskPriority priority);
  void IncrementMaxTasksLockRequired(TaskPriority priority);
  void DecrementMaxTasksLockRequired(TaskPriority priority);
  bool ShouldPeriodicallyAdjustMaxTasksLockRequired();
  void MaybeScheduleAdjustMaxTasksLockRequired(ScopedWorkersExecutor* executor);

  // On the service thread: raises the limits for workers blocked for long.
  void AdjustMaxTasks();
  void ScheduleAdjustMaxTasks();

  const std::string thread_group_label_;
  const ThreadPriority priority_hint_;

  // Set by Start; read afterwards without the lock.
  size_t initial_max_tasks_ = 0;
  TimeDelta suggested_reclaim_time_;
  scoped_refptr<SequencedTaskRunner> service_thread_task_runner_;
  WorkerThreadObserver* worker_thread_observer_ = nullptr;
  TimeDelta may_block_threshold_;
  TimeDelta blocked_workers_poll_period_;

  // Everything below up to the factory is guarded by `lock_`.

  // In creation order.
  std::vector<scoped_refptr<WorkerThread>> workers_;

  // 0 until Start.
  size_t max_tasks_ = 0;
  size_t max_best_effort_tasks_ = 0;
  size_t num_running_tasks_ = 0;
  size_t num_running_best_effort_tasks_ = 0;
  int num_unresolved_may_block_ = 0;
  int num_unresolved_best_effort_may_block_ = 0;

  WorkerThreadStack idle_workers_stack_;
  // Broadcast each time a worker becomes idle.
  const std::unique_ptr<ConditionVariable> idle_workers_stack_cv_for_testing_;

  bool adjust_max_tasks_posted_ = false;
  bool worker_cleanup_disallowed_for_testing_ = false;

  size_t num_workers_cleaned_up_for_testing_ = 0;
  // Made by the first WaitForWorkersCleanedUpForTesting.
  std::unique_ptr<ConditionVariable> num_workers_cleaned_up_for_testing_cv_;

  bool join_for_testing_started_ = false;

  // Last, so that it is destroyed first: destruction waits until every
  // worker's delegate has let go.
  TrackedRefFactory<ThreadGroupImpl> tracked_ref_factory_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_THREAD_GROUP_IMPL_H_
