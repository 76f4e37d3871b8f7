/*
 * Runs tasks on a set of worker threads that grows on demand and shrinks when workers stay idle.
 * Each worker's delegate asks for work through GetWork, which takes a source from the shared
 * priority queue, and reports back through DidProcessTask, which lowers the running counts and
 * puts the source back. Counters, worker list and idle stack are read and changed under the
 * group's lock. Wake-ups, thread starts and the delayed adjustment are only collected there, and a
 * stack-bound executor performs them once the lock is released. A task that blocks raises the task
 * limits until its blocking scope ends, so that another worker can take its place.
 */
#include "base/task/thread_pool/thread_group_impl.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/worker_thread_observer.h"
#include "base/threading/platform_thread.h"
#include "base/threading/scoped_blocking_call.h"
#include "base/time/time_override.h"
#include "shims/dispatch/process_exit.h"

namespace mav_base {
namespace internal {

namespace {

// A post wakes at most this many workers.
constexpr size_t kMaxNumberOfWorkersToWakeUp = 2;

// Paired with the poll period below. A scope entered at 0 ms, together with the post of the
// adjustment, is 1200 ms old when the adjustment runs and passes the 1000 ms threshold. One
// entered at 300 ms is then 900 ms old and has to wait for a later poll.
constexpr TimeDelta kForegroundMayBlockThreshold =
    TimeDelta::FromMilliseconds(1000);
constexpr TimeDelta kBackgroundMayBlockThreshold = TimeDelta::FromSeconds(10);
constexpr TimeDelta kForegroundBlockedWorkersPollPeriod =
    TimeDelta::FromMilliseconds(1200);
constexpr TimeDelta kBackgroundBlockedWorkersPollPeriod =
    TimeDelta::FromSeconds(12);

}  // namespace

// A list of workers that keeps its first one inline; visited in insertion
// order.
class WorkerContainer {
 public:
  WorkerContainer() = default;
  WorkerContainer(const WorkerContainer&) = delete;
  WorkerContainer& operator=(const WorkerContainer&) = delete;

  // The first worker takes the inline slot, so the vector allocates nothing until a second one is
  // added.
  void AddWorker(scoped_refptr<WorkerThread> worker) {
    if (!first_worker_)
      first_worker_ = std::move(worker);
    else
      additional_workers_.push_back(std::move(worker));
  }

  template <typename Action>
  void ForEachWorker(Action action) {
    if (first_worker_) {
      action(first_worker_.get());
      for (const scoped_refptr<WorkerThread>& worker : additional_workers_)
        action(worker.get());
    }
  }

  // Looking at the first slot is enough, because AddWorker fills the vector only once that slot is
  // taken. clear() therefore has to reset both together.
  bool empty() const { return first_worker_ == nullptr; }

  void clear() {
    first_worker_ = nullptr;
    additional_workers_.clear();
  }

 private:
  scoped_refptr<WorkerThread> first_worker_;
  std::vector<scoped_refptr<WorkerThread>> additional_workers_;
};

// Wakes and starts workers and schedules the max-tasks adjustment once the
// group's lock is released. Lives on the stack of one thread.
class ThreadGroupImpl::ScopedWorkersExecutor
    : public ThreadGroup::BaseScopedWorkersExecutor {
 public:
  explicit ScopedWorkersExecutor(ThreadGroupImpl* outer) : outer_(outer) {}
  ScopedWorkersExecutor(const ScopedWorkersExecutor&) = delete;
  ScopedWorkersExecutor& operator=(const ScopedWorkersExecutor&) = delete;
  // Callers declare the executor before their CheckedAutoLock. Locals are destroyed in reverse
  // order, so this flush runs after the unlock. Declared the other way round, it would run with
  // the lock held, and OnWorkerStartFailed would try to take that lock again.
  ~ScopedWorkersExecutor() { FlushImpl(); }

  // Holding a reference keeps the worker alive until the flush, even if the group drops it from
  // its list in between.
  void ScheduleWakeUp(scoped_refptr<WorkerThread> worker) {
    workers_to_wake_up_.AddWorker(std::move(worker));
  }
  void ScheduleStart(scoped_refptr<WorkerThread> worker) {
    workers_to_start_.AddWorker(std::move(worker));
  }
  // Asked for at most once per flush: the caller tests and sets adjust_max_tasks_posted_ under the
  // group's lock.
  void ScheduleAdjustMaxTasks() {
    DCHECK(!must_schedule_adjust_max_tasks_);
    must_schedule_adjust_max_tasks_ = true;
  }

  // Does the collected wake-ups, starts and adjustment now, with `held_lock`
  // released meanwhile.
  void FlushWorkerCreation(CheckedLock* held_lock) {
    if (workers_to_wake_up_.empty() && workers_to_start_.empty() &&
        !must_schedule_adjust_max_tasks_) {
      return;
    }
    {
      // Other threads may change the group's state in this gap, so a caller has to read counters
      // and queue again after the call.
      CheckedAutoUnlock auto_unlock(*held_lock);
      FlushImpl();
    }
    // The destructor flushes again, so whatever was done here must be forgotten, or workers would
    // be woken and started twice.
    workers_to_wake_up_.clear();
    workers_to_start_.clear();
    must_schedule_adjust_max_tasks_ = false;
  }

 private:
  void FlushImpl() {
    // Wake-ups come before starts. A worker made and popped from the idle stack in the same pass
    // is in both lists, and so is signalled before its thread runs.
    workers_to_wake_up_.ForEachWorker(
        [](WorkerThread* worker) { worker->WakeUp(); });
    workers_to_start_.ForEachWorker([this](WorkerThread* worker) {
      // A failed start takes the group's lock inside OnWorkerStartFailed, which is why the lock
      // must be free during the whole flush.
      if (!worker->Start(outer_->worker_thread_observer_))
        outer_->OnWorkerStartFailed(worker);
    });
    if (must_schedule_adjust_max_tasks_)
      outer_->ScheduleAdjustMaxTasks();
  }

  ThreadGroupImpl* const outer_;
  WorkerContainer workers_to_wake_up_;
  WorkerContainer workers_to_start_;
  bool must_schedule_adjust_max_tasks_ = false;
};

// One per worker: its delegate and its thread's blocking observer. The
// fields are guarded by the group's lock; the worker's thread sets them, the
// service thread reads them in AdjustMaxTasks.
class ThreadGroupImpl::WorkerThreadDelegateImpl : public WorkerThread::Delegate,
                                                  public BlockingObserver {
 public:
  explicit WorkerThreadDelegateImpl(TrackedRef<ThreadGroupImpl> outer)
      : outer_(std::move(outer)) {}
  WorkerThreadDelegateImpl(const WorkerThreadDelegateImpl&) = delete;
  WorkerThreadDelegateImpl& operator=(const WorkerThreadDelegateImpl&) = delete;
  ~WorkerThreadDelegateImpl() override = default;

  // WorkerThread::Delegate:
  WorkerThread::ThreadLabel GetThreadLabel() const override {
    return WorkerThread::ThreadLabel::POOLED;
  }
  void OnMainEntry(const WorkerThread* worker) override;
  RegisteredTaskSource GetWork(WorkerThread* worker) override;
  void DidProcessTask(RegisteredTaskSource task_source) override;
  TimeDelta GetSleepTimeout() override;
  void OnMainExit(WorkerThread* worker) override {}

  // BlockingObserver:
  void BlockingStarted(BlockingType blocking_type) override;
  void BlockingTypeUpgraded() override;
  void BlockingEnded() override;

  // Lock held. Whether the worker has been in a may-block scope for at
  // least the threshold; if so the scope now counts as will-block.
  bool MustIncrementMaxTasksLockRequired();
  // Lock held, while the worker runs a task.
  TaskPriority current_task_priority_lock_required() const {
    return *current_task_priority_;
  }

 private:
  // Lock held. False when the worker must not take work now (it is idle,
  // or more workers are awake than the work calls for).
  bool CanGetWorkLockRequired(ScopedWorkersExecutor* executor,
                              WorkerThread* worker);
  bool CanCleanupLockRequired(const WorkerThread* worker) const;
  void CleanupLockRequired(WorkerThread* worker);
  void OnWorkerBecomesIdleLockRequired(WorkerThread* worker);

  void MayBlockEntered();
  void WillBlockEntered();
  // Lock held. Forgets a may-block scope not yet turned into will-block.
  void ResolveMayBlockScopeLockRequired();

  // True from a successful GetWork until DidProcessTask. Both write it on the worker's own thread,
  // which is also the thread that gets the blocking callbacks, so these test it before taking the
  // lock.
  bool is_running_task_ = false;
  // Stays the same for the whole task, so a limit raised for a blocking scope is lowered again
  // with the same priority.
  std::optional<TaskPriority> current_task_priority_;
  // Null outside a may-block scope.
  TimeTicks may_block_start_time_;

  const TrackedRef<ThreadGroupImpl> outer_;

  // True while the current blocking scope has raised the limits, whether by WillBlockEntered or by
  // AdjustMaxTasks. BlockingEnded uses it to tell whether there is a raise to take back.
  bool incremented_max_tasks_since_blocked_ = false;
};

ThreadGroupImpl::ThreadGroupImpl(StringPiece thread_group_label,
                                 ThreadPriority priority_hint,
                                 TrackedRef<TaskTracker> task_tracker,
                                 TrackedRef<Delegate> delegate,
                                 ThreadGroup* predecessor_thread_group)
    : ThreadGroup(std::move(task_tracker),
                  std::move(delegate),
                  predecessor_thread_group),
      thread_group_label_(thread_group_label.as_string()),
      priority_hint_(priority_hint),
      idle_workers_stack_cv_for_testing_(lock_.CreateConditionVariable()),
      tracked_ref_factory_(this) {
  DCHECK(!thread_group_label_.empty());
}

ThreadGroupImpl::~ThreadGroupImpl() {
  // Only a group whose workers were joined, or that never had any, may go.
  DCHECK(join_for_testing_started_ || workers_.empty());
}

// All settings are stored before any worker thread can start, since the executor starts threads
// only after the lock is released. That lets workers read the settings later without the lock.
void ThreadGroupImpl::Start(
    size_t max_tasks,
    size_t max_best_effort_tasks,
    TimeDelta suggested_reclaim_time,
    scoped_refptr<SequencedTaskRunner> service_thread_task_runner,
    WorkerThreadObserver* worker_thread_observer,
    WorkerEnvironment worker_environment,
    std::optional<TimeDelta> may_block_threshold) {
  DCHECK_GT(max_tasks, 0U);
  zy_shim::WatchProcessExit();
  ScopedWorkersExecutor executor(this);
  CheckedAutoLock auto_lock(lock_);
  // A max_tasks_ of 0 marks a group that was not started; EnsureEnoughWorkersLockRequired relies
  // on the same mark.
  DCHECK_EQ(max_tasks_, 0U) << "started twice";

  initial_max_tasks_ = max_tasks;
  max_tasks_ = max_tasks;
  max_best_effort_tasks_ = max_best_effort_tasks;
  suggested_reclaim_time_ = suggested_reclaim_time;
  service_thread_task_runner_ = std::move(service_thread_task_runner);
  worker_thread_observer_ = worker_thread_observer;
  const bool background = priority_hint_ == ThreadPriority::BACKGROUND;
  may_block_threshold_ = may_block_threshold
                             ? *may_block_threshold
                             : (background ? kBackgroundMayBlockThreshold
                                           : kForegroundMayBlockThreshold);
  // Depends on the priority hint alone. With a caller's threshold of 5 s and a poll every 1.2 s,
  // several polls pass before a scope counts as blocked for long.
  blocked_workers_poll_period_ = background
                                     ? kBackgroundBlockedWorkersPollPeriod
                                     : kForegroundBlockedWorkersPollPeriod;

  // With nothing queued, 0 workers are desired and 0 awake, so this makes one idle worker. Sources
  // queued before Start get up to two workers woken right here.
  EnsureEnoughWorkersLockRequired(&executor);
}

// Wake-ups and starts collected by `run` happen when the executor goes out of scope, after `run`
// has returned. The caller must not hold the group's lock, since a failed start takes it.
void ThreadGroupImpl::RunWithWorkersExecutor(void* action,
                                             WorkersExecutorFunction run) {
  ScopedWorkersExecutor executor(this);
  run(action, &executor);
}

void ThreadGroupImpl::JoinForTesting() {
  // Declared outside the locked scopes so that its references are dropped last, after the final
  // lock below is released.
  decltype(workers_) workers_copy;
  {
    CheckedAutoLock auto_lock(lock_);
    priority_queue_.EnableFlushTaskSourcesOnDestroyForTesting();
    join_for_testing_started_ = true;
    worker_cleanup_disallowed_for_testing_ = true;
    workers_copy = workers_;
  }
  // Joined without the lock, because a worker that is finishing a task needs it in DidProcessTask
  // and GetWork; holding it here would deadlock.
  for (const scoped_refptr<WorkerThread>& worker : workers_copy)
    worker->JoinForTesting();

  CheckedAutoLock auto_lock(lock_);
  workers_.clear();
}

size_t ThreadGroupImpl::GetMaxConcurrentNonBlockedTasksDeprecated() const {
  return initial_max_tasks_;
}

size_t ThreadGroupImpl::GetMaxTasksForTesting() const {
  CheckedAutoLock auto_lock(lock_);
  return max_tasks_;
}

size_t ThreadGroupImpl::GetMaxBestEffortTasksForTesting() const {
  CheckedAutoLock auto_lock(lock_);
  return max_best_effort_tasks_;
}

size_t ThreadGroupImpl::NumberOfWorkersForTesting() const {
  CheckedAutoLock auto_lock(lock_);
  return workers_.size();
}

size_t ThreadGroupImpl::NumberOfIdleWorkersForTesting() const {
  CheckedAutoLock auto_lock(lock_);
  return idle_workers_stack_.Size();
}

size_t ThreadGroupImpl::NumberOfWorkersCleanedUpForTesting() const {
  CheckedAutoLock auto_lock(lock_);
  return num_workers_cleaned_up_for_testing_;
}

void ThreadGroupImpl::WaitForWorkersIdleForTesting(size_t n) {
  CheckedAutoLock auto_lock(lock_);
  // Wait gives up the lock while it sleeps, and the size is tested again after every wake-up,
  // since a broadcast comes for each worker that turns idle and not only for the n-th.
  while (idle_workers_stack_.Size() < n)
    idle_workers_stack_cv_for_testing_->Wait();
}

void ThreadGroupImpl::WaitForWorkersCleanedUpForTesting(size_t n) {
  CheckedAutoLock auto_lock(lock_);
  // Made under the same lock that CleanupLockRequired runs under, so a cleanup either sees the
  // condition variable or has already raised the count tested below.
  if (!num_workers_cleaned_up_for_testing_cv_)
    num_workers_cleaned_up_for_testing_cv_ = lock_.CreateConditionVariable();
  while (num_workers_cleaned_up_for_testing_ < n)
    num_workers_cleaned_up_for_testing_cv_->Wait();
}

void ThreadGroupImpl::EnsureEnoughWorkersLockRequired(
    BaseScopedWorkersExecutor* base_executor) {
  // Before Start, or while joining, no worker may be made or woken.
  if (max_tasks_ == 0 || join_for_testing_started_)
    return;
  auto* executor = static_cast<ScopedWorkersExecutor*>(base_executor);

  // Both numbers are taken before the loop and not updated by it. The spare idle worker further
  // down is therefore made only when this call had nobody to wake.
  const size_t desired_num_awake_workers =
      GetDesiredNumAwakeWorkersLockRequired();
  const size_t num_awake_workers = GetNumAwakeWorkersLockRequired();

  size_t num_workers_to_wake_up =
      desired_num_awake_workers > num_awake_workers
          ? desired_num_awake_workers - num_awake_workers
          : 0;
  // With 5 desired and 1 awake, 4 are missing but only 2 are woken. Each woken worker passes
  // through here again from GetWork and wakes more if some are still missing, so the wake-ups
  // spread over several threads.
  num_workers_to_wake_up =
      std::min(num_workers_to_wake_up, kMaxNumberOfWorkersToWakeUp);

  for (size_t i = 0; i < num_workers_to_wake_up; ++i) {
    // Refills the stack before each pop, so one call can both make and wake workers. Pop yields
    // null when none is idle and the limits allow no new one.
    MaintainAtLeastOneIdleWorkerLockRequired(executor);
    WorkerThread* const worker_to_wakeup = idle_workers_stack_.Pop();
    if (!worker_to_wakeup)
      break;
    executor->ScheduleWakeUp(worker_to_wakeup);
  }

  // One idle worker made ahead, so that the next post finds it ready.
  if (desired_num_awake_workers == num_awake_workers)
    MaintainAtLeastOneIdleWorkerLockRequired(executor);

  // Refreshed here as well, since the queue may have changed since the running counts or limits
  // last did.
  UpdateMinAllowedPriorityLockRequired();
  MaybeScheduleAdjustMaxTasksLockRequired(executor);
}

void ThreadGroupImpl::MaintainAtLeastOneIdleWorkerLockRequired(
    ScopedWorkersExecutor* executor) {
  // Checked apart from max_tasks_, because blocking scopes raise max_tasks_ with no upper bound
  // and it can pass 256.
  if (workers_.size() == kMaxNumberOfWorkers)
    return;
  DCHECK_LT(workers_.size(), kMaxNumberOfWorkers);

  if (!idle_workers_stack_.IsEmpty())
    return;
  // Idle workers count against the limit too: with max_tasks_ at 4, the group makes no fifth
  // worker even if some of the four are blocked, until the limit is raised.
  if (workers_.size() >= max_tasks_)
    return;

  WorkerThread* const new_worker =
      CreateAndRegisterWorkerLockRequired(executor);
  idle_workers_stack_.Push(new_worker);
}

WorkerThread* ThreadGroupImpl::CreateAndRegisterWorkerLockRequired(
    ScopedWorkersExecutor* executor) {
  auto worker =
      MakeRefCounted<WorkerThread>(priority_hint_,
                                   std::make_unique<WorkerThreadDelegateImpl>(
                                       tracked_ref_factory_.GetTrackedRef()),
                                   task_tracker_, &lock_);
  workers_.push_back(worker);
  DCHECK_LE(workers_.size(), max_tasks_);
  // Taken before the move below empties `worker`. The pointer stays valid because workers_ holds
  // its own reference.
  WorkerThread* const raw_worker = worker.get();
  executor->ScheduleStart(std::move(worker));
  return raw_worker;
}

void ThreadGroupImpl::OnWorkerStartFailed(WorkerThread* worker) {
  LOG(ERROR) << "ThreadPool" << thread_group_label_
             << " worker thread could not be created; the group retries "
                "when more work comes";
  scoped_refptr<WorkerThread> dropped;
  CheckedAutoLock auto_lock(lock_);
  // Idle or about to be woken, the worker would count as a thread of the
  // group without ever running anything.
  idle_workers_stack_.Remove(worker);
  // The worker may already be gone from the list, for instance after JoinForTesting cleared it;
  // then there is nothing to drop. Once it is erased, the awake count no longer includes it, and a
  // later pass can make another in its place.
  auto it = std::find_if(workers_.begin(), workers_.end(),
                         [worker](const scoped_refptr<WorkerThread>& w) {
                           return w.get() == worker;
                         });
  if (it != workers_.end()) {
    // Released after the lock: the worker's delegate holds a TrackedRef to
    // this group, which is fine, but its destruction need not be locked.
    dropped = std::move(*it);
    workers_.erase(it);
  }
}

// A worker counts as awake from the moment it is popped from the idle stack, even before its
// thread has run. With 5 workers and 2 on the stack, 3 are awake.
size_t ThreadGroupImpl::GetNumAwakeWorkersLockRequired() const {
  DCHECK_GE(workers_.size(), idle_workers_stack_.Size());
  return workers_.size() - idle_workers_stack_.Size();
}

// Example with max_tasks_ 4 and max_best_effort_tasks_ 2: 1 best-effort task runs and 3 more
// workers are wanted for such work, giving min(4, 2) = 2. 1 foreground task runs and 2 more are
// wanted, giving 3. The sum of 5 is cut to 4.
size_t ThreadGroupImpl::GetDesiredNumAwakeWorkersLockRequired() const {
  const size_t num_running_or_queued_can_run_best_effort_task_sources =
      num_running_best_effort_tasks_ +
      GetNumAdditionalWorkersForBestEffortTaskSourcesLockRequired();
  // The outer max matters when the best-effort limit falls below the number already running, as
  // after a blocking scope ends. Those tasks still occupy their workers, so they must still be
  // counted.
  const size_t workers_for_best_effort_task_sources =
      std::max(std::min(num_running_or_queued_can_run_best_effort_task_sources,
                        max_best_effort_tasks_),
               num_running_best_effort_tasks_);

  const size_t num_running_or_queued_foreground_task_sources =
      (num_running_tasks_ - num_running_best_effort_tasks_) +
      GetNumAdditionalWorkersForForegroundTaskSourcesLockRequired();

  const size_t workers_for_foreground_task_sources =
      num_running_or_queued_foreground_task_sources;

  return std::min({workers_for_best_effort_task_sources +
                       workers_for_foreground_task_sources,
                   max_tasks_, kMaxNumberOfWorkers});
}

void ThreadGroupImpl::UpdateMinAllowedPriorityLockRequired() {
  // With 3 of 4 slots in use, or an empty queue, nothing waits for a slot and the lowest priority
  // is allowed. With 4 of 4 in use, the front of the queue sets the bar. Every change to the
  // running counts or limits has to recompute this.
  if (priority_queue_.IsEmpty() || num_running_tasks_ < max_tasks_) {
    min_allowed_priority_.store(TaskPriority::BEST_EFFORT,
                                std::memory_order_relaxed);
  } else {
    min_allowed_priority_.store(priority_queue_.PeekSortKey().priority(),
                                std::memory_order_relaxed);
  }
}

void ThreadGroupImpl::IncrementTasksRunningLockRequired(TaskPriority priority) {
  ++num_running_tasks_;
  DCHECK_LE(num_running_tasks_, max_tasks_);
  if (priority == TaskPriority::BEST_EFFORT) {
    ++num_running_best_effort_tasks_;
    DCHECK_LE(num_running_best_effort_tasks_, num_running_tasks_);
  }
  UpdateMinAllowedPriorityLockRequired();
}

void ThreadGroupImpl::DecrementTasksRunningLockRequired(TaskPriority priority) {
  DCHECK_GT(num_running_tasks_, 0U);
  --num_running_tasks_;
  if (priority == TaskPriority::BEST_EFFORT) {
    DCHECK_GT(num_running_best_effort_tasks_, 0U);
    --num_running_best_effort_tasks_;
  }
  UpdateMinAllowedPriorityLockRequired();
}

// Each raise must be matched by one DecrementMaxTasksLockRequired with the same priority, or the
// two limits drift apart for good.
void ThreadGroupImpl::IncrementMaxTasksLockRequired(TaskPriority priority) {
  ++max_tasks_;
  if (priority == TaskPriority::BEST_EFFORT)
    ++max_best_effort_tasks_;
  UpdateMinAllowedPriorityLockRequired();
}

void ThreadGroupImpl::DecrementMaxTasksLockRequired(TaskPriority priority) {
  DCHECK_GT(max_tasks_, 0U);
  --max_tasks_;
  if (priority == TaskPriority::BEST_EFFORT) {
    DCHECK_GT(max_best_effort_tasks_, 0U);
    --max_best_effort_tasks_;
  }
  UpdateMinAllowedPriorityLockRequired();
}

bool ThreadGroupImpl::ShouldPeriodicallyAdjustMaxTasksLockRequired() {
  const size_t num_additional_best_effort =
      GetNumAdditionalWorkersForBestEffortTaskSourcesLockRequired();
  // Best-effort work has a lower limit of its own, so it can be stuck while the group as a whole
  // still has free slots. That case is tested first.
  if (num_running_best_effort_tasks_ + num_additional_best_effort >
          max_best_effort_tasks_ &&
      num_unresolved_best_effort_may_block_ > 0) {
    return true;
  }
  const size_t num_additional_foreground =
      GetNumAdditionalWorkersForForegroundTaskSourcesLockRequired();
  // The 1 stands for a spare idle worker. With max_tasks_ 4, 4 tasks running and nothing queued, 4
  // + 1 > 4 holds, so a may-block scope gets polled before a new source is stuck. With 3 running,
  // 3 + 1 > 4 fails.
  return num_running_tasks_ + num_additional_best_effort +
                 num_additional_foreground + 1 >
             max_tasks_ &&
         num_unresolved_may_block_ > 0;
}

void ThreadGroupImpl::MaybeScheduleAdjustMaxTasksLockRequired(
    ScopedWorkersExecutor* executor) {
  if (!adjust_max_tasks_posted_ &&
      ShouldPeriodicallyAdjustMaxTasksLockRequired()) {
    executor->ScheduleAdjustMaxTasks();
    // Set under the lock, before the task is really posted, so that another thread arriving before
    // the flush does not post a second one.
    adjust_max_tasks_posted_ = true;
  }
}

void ThreadGroupImpl::ScheduleAdjustMaxTasks() {
  // The service thread stops before the group is joined and destroyed.
  DCHECK(service_thread_task_runner_);
  service_thread_task_runner_->PostDelayedTask(
      FROM_HERE, BindOnce(&ThreadGroupImpl::AdjustMaxTasks, Unretained(this)),
      blocked_workers_poll_period_);
}

void ThreadGroupImpl::AdjustMaxTasks() {
  ScopedWorkersExecutor executor(this);
  CheckedAutoLock auto_lock(lock_);
  DCHECK(adjust_max_tasks_posted_);
  // Cleared first, so that the EnsureEnoughWorkersLockRequired call at the end can schedule the
  // next poll if scopes are still unresolved.
  adjust_max_tasks_posted_ = false;

  for (const scoped_refptr<WorkerThread>& worker : workers_) {
    auto* delegate = static_cast<WorkerThreadDelegateImpl*>(worker->delegate());
    if (delegate->MustIncrementMaxTasksLockRequired()) {
      IncrementMaxTasksLockRequired(
          delegate->current_task_priority_lock_required());
    }
  }
  // Kept out of the loop: it may append to workers_, which would invalidate the iterators, and one
  // pass is enough for all the raises.
  EnsureEnoughWorkersLockRequired(&executor);
}

// WorkerThreadDelegateImpl ---------------------------------------------------

void ThreadGroupImpl::WorkerThreadDelegateImpl::OnMainEntry(
    const WorkerThread* worker) {
  PlatformThread::SetName(StringPrintf("Mav_ThreadPool%sWorker",
                                       outer_->thread_group_label_.c_str()));
  outer_->BindToCurrentThread();
  // From here on, blocking scopes opened on this thread report to this delegate.
  SetBlockingObserverForCurrentThread(this);
}

RegisteredTaskSource ThreadGroupImpl::WorkerThreadDelegateImpl::GetWork(
    WorkerThread* worker) {
  ScopedWorkersExecutor executor(outer_.get());
  CheckedAutoLock auto_lock(outer_->lock_);
  DCHECK(!is_running_task_);

  outer_->EnsureEnoughWorkersLockRequired(&executor);
  // New threads start without waiting for this worker to pick its source. The lock is released
  // meanwhile, so the tests below must come after this call.
  executor.FlushWorkerCreation(&outer_->lock_);

  if (!CanGetWorkLockRequired(&executor, worker))
    return nullptr;

  RegisteredTaskSource task_source;
  TaskPriority priority = TaskPriority::BEST_EFFORT;
  while (!task_source && !outer_->priority_queue_.IsEmpty()) {
    // Read before the source is taken, because taking it changes the front of the queue. The
    // running counts need the priority the source was taken at.
    priority = outer_->priority_queue_.PeekSortKey().priority();
    // Stops at a barred source instead of looking past it: the front has the highest priority in
    // the queue, so behind a best-effort front there is only more best-effort work.
    if (!outer_->task_tracker_->CanRunPriority(priority) ||
        (priority == TaskPriority::BEST_EFFORT &&
         outer_->num_running_best_effort_tasks_ >=
             outer_->max_best_effort_tasks_)) {
      break;
    }
    task_source = outer_->TakeRegisteredTaskSource(&executor);
  }
  if (!task_source) {
    // CanGetWorkLockRequired has ruled out that the worker is on the idle stack already, so it is
    // not pushed twice.
    OnWorkerBecomesIdleLockRequired(worker);
    return nullptr;
  }

  is_running_task_ = true;
  outer_->IncrementTasksRunningLockRequired(priority);
  current_task_priority_ = priority;
  return task_source;
}

void ThreadGroupImpl::WorkerThreadDelegateImpl::DidProcessTask(
    RegisteredTaskSource task_source) {
  std::optional<TransactionWithRegisteredTaskSource>
      transaction_with_task_source;
  if (task_source) {
    // The source's lock comes before the group's.
    transaction_with_task_source.emplace(
        TransactionWithRegisteredTaskSource::FromTaskSource(
            std::move(task_source)));
  }

  // Destruction runs upwards from the lock: first the lock is released, then the re-enqueue
  // executor goes, then the workers executor, and the source's transaction last.
  ScopedWorkersExecutor workers_executor(outer_.get());
  ScopedReenqueueExecutor reenqueue_executor;
  CheckedAutoLock auto_lock(outer_->lock_);

  DCHECK(is_running_task_);
  DCHECK(current_task_priority_);
  // The counts go down even when no source came back. It happens before the source is put back, so
  // that this finished task no longer takes up a slot when the wanted workers are counted.
  outer_->DecrementTasksRunningLockRequired(*current_task_priority_);
  current_task_priority_.reset();
  is_running_task_ = false;

  if (transaction_with_task_source) {
    outer_->ReEnqueueTaskSourceLockRequired(
        &workers_executor, &reenqueue_executor,
        std::move(*transaction_with_task_source));
  }
}

// A little longer than the reclaim time, so that a worker waking on this timeout has been idle
// long enough to be reclaimed. With 30 s it sleeps 33 s; at exactly 30 s it could wake a moment
// early and sleep a whole period more.
TimeDelta ThreadGroupImpl::WorkerThreadDelegateImpl::GetSleepTimeout() {
  return outer_->suggested_reclaim_time_ * 1.1;
}

bool ThreadGroupImpl::WorkerThreadDelegateImpl::CanGetWorkLockRequired(
    ScopedWorkersExecutor* executor,
    WorkerThread* worker) {
  // Tells whether the worker is idle without searching the stack: the top one is found by Peek,
  // one further down by its last-used time.
  const bool is_on_idle_workers_stack =
      outer_->idle_workers_stack_.Peek() == worker ||
      !worker->GetLastUsedTime().is_null();
  // An idle worker that wakes on its own, for example on the sleep timeout, is not counted as
  // awake, so it may not take work. Only a worker popped by EnsureEnoughWorkersLockRequired may.
  if (is_on_idle_workers_stack) {
    if (CanCleanupLockRequired(worker))
      CleanupLockRequired(worker);
    return false;
  }

  // Lets a surplus worker go idle after the limits fall. If a blocking scope had raised max_tasks_
  // from 4 to 5 and then ended, 5 awake > 4 desired sends one to the stack. This also keeps the
  // running count within max_tasks_ when GetWork raises it.
  if (outer_->GetNumAwakeWorkersLockRequired() >
      outer_->GetDesiredNumAwakeWorkersLockRequired()) {
    OnWorkerBecomesIdleLockRequired(worker);
    return false;
  }
  return true;
}

bool ThreadGroupImpl::WorkerThreadDelegateImpl::CanCleanupLockRequired(
    const WorkerThread* worker) const {
  const TimeTicks last_used_time = worker->GetLastUsedTime();
  // A null last-used time means no measured idle period, so such a worker is kept. The real clock
  // is read, so a time override does not make workers look idle for longer than they were.
  return !last_used_time.is_null() &&
         subtle::TimeTicksNowIgnoringOverride() - last_used_time >=
             outer_->suggested_reclaim_time_ &&
         !outer_->worker_cleanup_disallowed_for_testing_ &&
         !zy_shim::ProcessIsExiting();
}

void ThreadGroupImpl::WorkerThreadDelegateImpl::CleanupLockRequired(
    WorkerThread* worker) {
  worker->Cleanup();
  outer_->idle_workers_stack_.Remove(worker);

  auto it = std::find_if(outer_->workers_.begin(), outer_->workers_.end(),
                         [worker](const scoped_refptr<WorkerThread>& w) {
                           return w.get() == worker;
                         });
  DCHECK(it != outer_->workers_.end());
  // The worker still holds itself while its thread ends.
  outer_->workers_.erase(it);

  ++outer_->num_workers_cleaned_up_for_testing_;
  if (outer_->num_workers_cleaned_up_for_testing_cv_)
    outer_->num_workers_cleaned_up_for_testing_cv_->Signal();
}

void ThreadGroupImpl::WorkerThreadDelegateImpl::OnWorkerBecomesIdleLockRequired(
    WorkerThread* worker) {
  outer_->idle_workers_stack_.Push(worker);
  outer_->idle_workers_stack_cv_for_testing_->Broadcast();
}

void ThreadGroupImpl::WorkerThreadDelegateImpl::BlockingStarted(
    BlockingType blocking_type) {
  // Blocking outside a task changes nothing.
  if (!is_running_task_)
    return;
  // A will-block scope raises the limits at once. A may-block scope only notes its start time and
  // leaves the raise to AdjustMaxTasks, should it last beyond the threshold.
  if (blocking_type == BlockingType::WILL_BLOCK)
    WillBlockEntered();
  else
    MayBlockEntered();
}

void ThreadGroupImpl::WorkerThreadDelegateImpl::BlockingTypeUpgraded() {
  if (!is_running_task_)
    return;
  {
    // The service thread may have turned the scope into will-block.
    CheckedAutoLock auto_lock(outer_->lock_);
    if (incremented_max_tasks_since_blocked_)
      return;
    // Clearing the start time keeps AdjustMaxTasks from counting this scope in the gap before
    // WillBlockEntered takes the lock again. Otherwise the limits would rise twice and
    // BlockingEnded would lower them once.
    ResolveMayBlockScopeLockRequired();
  }
  WillBlockEntered();
}

void ThreadGroupImpl::WorkerThreadDelegateImpl::BlockingEnded() {
  if (!is_running_task_)
    return;
  ScopedWorkersExecutor executor(outer_.get());
  CheckedAutoLock auto_lock(outer_->lock_);
  // Either the scope raised the limits and the raise is undone, or it is still an unresolved
  // may-block scope and leaves those counts. No worker is stopped here; a surplus one turns idle
  // at its next GetWork.
  if (incremented_max_tasks_since_blocked_)
    outer_->DecrementMaxTasksLockRequired(*current_task_priority_);
  else
    ResolveMayBlockScopeLockRequired();
  incremented_max_tasks_since_blocked_ = false;
  may_block_start_time_ = TimeTicks();
}

void ThreadGroupImpl::WorkerThreadDelegateImpl::MayBlockEntered() {
  ScopedWorkersExecutor executor(outer_.get());
  CheckedAutoLock auto_lock(outer_->lock_);
  DCHECK(!incremented_max_tasks_since_blocked_);
  DCHECK(may_block_start_time_.is_null());
  may_block_start_time_ = TimeTicks::Now();
  ++outer_->num_unresolved_may_block_;
  if (*current_task_priority_ == TaskPriority::BEST_EFFORT)
    ++outer_->num_unresolved_best_effort_may_block_;
  // Starts the polling if the limits are tight enough for this scope to hold up other work.
  // Otherwise a later EnsureEnoughWorkersLockRequired tests again.
  outer_->MaybeScheduleAdjustMaxTasksLockRequired(&executor);
}

void ThreadGroupImpl::WorkerThreadDelegateImpl::WillBlockEntered() {
  ScopedWorkersExecutor executor(outer_.get());
  CheckedAutoLock auto_lock(outer_->lock_);
  DCHECK(!incremented_max_tasks_since_blocked_);
  incremented_max_tasks_since_blocked_ = true;
  outer_->IncrementMaxTasksLockRequired(*current_task_priority_);
  // With the limit raised, say from 4 to 5 while 4 tasks run, a waiting source can get a worker
  // right away.
  outer_->EnsureEnoughWorkersLockRequired(&executor);
}

void ThreadGroupImpl::WorkerThreadDelegateImpl::
    ResolveMayBlockScopeLockRequired() {
  // A null start time means the scope was already resolved or never was may-block, so calling this
  // again cannot take it off the counts twice.
  if (may_block_start_time_.is_null())
    return;
  may_block_start_time_ = TimeTicks();
  --outer_->num_unresolved_may_block_;
  if (*current_task_priority_ == TaskPriority::BEST_EFFORT)
    --outer_->num_unresolved_best_effort_may_block_;
}

bool ThreadGroupImpl::WorkerThreadDelegateImpl::
    MustIncrementMaxTasksLockRequired() {
  if (!incremented_max_tasks_since_blocked_ &&
      !may_block_start_time_.is_null() &&
      TimeTicks::Now() - may_block_start_time_ >=
          outer_->may_block_threshold_) {
    // Marks the scope as counted, so that the next poll does not raise the limits for it again and
    // BlockingEnded lowers them. The caller has to do the raise itself when this returns true.
    incremented_max_tasks_since_blocked_ = true;
    ResolveMayBlockScopeLockRequired();
    return true;
  }
  return false;
}

}  // namespace internal
}  // namespace mav_base
