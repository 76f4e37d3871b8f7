#include "base/task/thread_pool/thread_group_native.h"

#include <utility>

#include "base/logging.h"
#include "base/system/sys_info.h"
#include "base/task/thread_pool/task_tracker.h"

namespace mav_base {
namespace internal {

// Submits the collected units once the group's lock is released. Lives on
// the stack of one thread.
class ThreadGroupNative::ScopedWorkersExecutor
    : public ThreadGroup::BaseScopedWorkersExecutor {
 public:
  explicit ScopedWorkersExecutor(ThreadGroupNative* outer) : outer_(outer) {}
  ScopedWorkersExecutor(const ScopedWorkersExecutor&) = delete;
  ScopedWorkersExecutor& operator=(const ScopedWorkersExecutor&) = delete;
  ~ScopedWorkersExecutor() {
    for (size_t i = 0; i < num_threadpool_work_to_submit_; ++i)
      outer_->SubmitWork();
  }

  void ScheduleSubmitThreadPoolWork(size_t num) {
    num_threadpool_work_to_submit_ += num;
  }

 private:
  ThreadGroupNative* const outer_;
  size_t num_threadpool_work_to_submit_ = 0;
};

ThreadGroupNative::ThreadGroupNative(TrackedRef<TaskTracker> task_tracker,
                                     TrackedRef<Delegate> delegate,
                                     ThreadGroup* predecessor_thread_group)
    : ThreadGroup(std::move(task_tracker),
                  std::move(delegate),
                  predecessor_thread_group) {}

ThreadGroupNative::~ThreadGroupNative() = default;

void ThreadGroupNative::Start(WorkerEnvironment worker_environment) {
  StartImpl();

  ScopedWorkersExecutor executor(this);
  CheckedAutoLock auto_lock(lock_);
  DCHECK(!started_);
  started_ = true;
  EnsureEnoughWorkersLockRequired(&executor);
}

void ThreadGroupNative::RunWithWorkersExecutor(void* action,
                                               WorkersExecutorFunction run) {
  ScopedWorkersExecutor executor(this);
  run(action, &executor);
}

void ThreadGroupNative::JoinForTesting() {
  {
    CheckedAutoLock auto_lock(lock_);
    priority_queue_.EnableFlushTaskSourcesOnDestroyForTesting();
    // Units submitted from now on would outlive the group.
    join_started_ = true;
  }
  JoinImpl();
}

size_t ThreadGroupNative::GetMaxConcurrentNonBlockedTasksDeprecated() const {
  const int num_cores = SysInfo::NumberOfProcessors();
  return num_cores < 5 ? 3U : static_cast<size_t>(num_cores - 1);
}

void ThreadGroupNative::EnsureEnoughWorkersLockRequired(
    BaseScopedWorkersExecutor* base_executor) {
  if (!started_ || join_started_)
    return;
  auto* executor = static_cast<ScopedWorkersExecutor*>(base_executor);

  const size_t desired_num_pending_threadpool_work =
      GetNumAdditionalWorkersForBestEffortTaskSourcesLockRequired() +
      GetNumAdditionalWorkersForForegroundTaskSourcesLockRequired();

  if (desired_num_pending_threadpool_work > num_pending_threadpool_work_) {
    executor->ScheduleSubmitThreadPoolWork(desired_num_pending_threadpool_work -
                                           num_pending_threadpool_work_);
    num_pending_threadpool_work_ = desired_num_pending_threadpool_work;
  }
  UpdateMinAllowedPriorityLockRequired();
}

RegisteredTaskSource ThreadGroupNative::GetWork() {
  ScopedWorkersExecutor executor(this);
  CheckedAutoLock auto_lock(lock_);
  DCHECK_GT(num_pending_threadpool_work_, 0U);
  --num_pending_threadpool_work_;

  RegisteredTaskSource task_source;
  while (!task_source && !priority_queue_.IsEmpty()) {
    // A unit that may not run the top leaves; DidUpdateCanRunPolicy submits
    // new ones when the policy changes.
    if (!task_tracker_->CanRunPriority(
            priority_queue_.PeekSortKey().priority())) {
      return nullptr;
    }
    task_source = TakeRegisteredTaskSource(&executor);
  }
  UpdateMinAllowedPriorityLockRequired();
  return task_source;
}

void ThreadGroupNative::RunNextTaskSourceImpl() {
  RegisteredTaskSource task_source = GetWork();
  if (!task_source)
    return;

  BindToCurrentThread();
  task_source = task_tracker_->RunAndPopNextTask(std::move(task_source));
  UnbindFromCurrentThread();

  if (task_source) {
    // The source's lock comes before the group's.
    TransactionWithRegisteredTaskSource transaction_with_task_source =
        TransactionWithRegisteredTaskSource::FromTaskSource(
            std::move(task_source));
    ScopedWorkersExecutor workers_executor(this);
    ScopedReenqueueExecutor reenqueue_executor;
    CheckedAutoLock auto_lock(lock_);
    ReEnqueueTaskSourceLockRequired(&workers_executor, &reenqueue_executor,
                                    std::move(transaction_with_task_source));
  }
}

void ThreadGroupNative::UpdateMinAllowedPriorityLockRequired() {
  if (priority_queue_.IsEmpty()) {
    min_allowed_priority_.store(TaskPriority::BEST_EFFORT,
                                std::memory_order_relaxed);
  } else {
    min_allowed_priority_.store(priority_queue_.PeekSortKey().priority(),
                                std::memory_order_relaxed);
  }
}

}  // namespace internal
}  // namespace mav_base
