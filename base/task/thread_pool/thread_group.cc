/*
 * Moves task sources between the callers that push them, the group's priority queue and the
 * workers that take them. Each entry point changes the queue under the group's lock and then asks
 * the subclass for enough workers. Whatever must not happen under that lock is left with an
 * executor on the stack, whose destructor runs later. A source whose traits point elsewhere, or
 * that reaches a replaced group, is forwarded with its transaction still open.
 */
#include "base/task/thread_pool/thread_group.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/threading/thread_local.h"

namespace mav_base {
namespace internal {

namespace {

// The group whose task the calling thread runs.
ThreadLocalPointer<const ThreadGroup>& CurrentThreadGroup() {
  // Never destroyed: pool threads may outlive static destruction.
  static auto* current = new ThreadLocalPointer<const ThreadGroup>();
  return *current;
}

}  // namespace

ThreadGroup::BaseScopedWorkersExecutor::BaseScopedWorkersExecutor() = default;

ThreadGroup::BaseScopedWorkersExecutor::~BaseScopedWorkersExecutor() = default;

void ThreadGroup::BaseScopedWorkersExecutor::ScheduleReleaseTaskSource(
    RegisteredTaskSource task_source) {
  // The registration ends when this vector is destroyed with the executor, which callers create
  // outside the scope of the group's lock.
  task_sources_to_release_.push_back(std::move(task_source));
}

ThreadGroup::ScopedReenqueueExecutor::ScopedReenqueueExecutor() = default;

// Takes the destination's lock inside the push, so the object must be declared before the lock
// guard of the current group and thereby outlive it. The source's transaction stays open
// throughout, which keeps the order of source lock before group lock.
ThreadGroup::ScopedReenqueueExecutor::~ScopedReenqueueExecutor() {
  if (destination_thread_group_) {
    destination_thread_group_->PushTaskSourceAndWakeUpWorkers(
        std::move(*transaction_with_task_source_));
  }
}

void ThreadGroup::ScopedReenqueueExecutor::
    SchedulePushTaskSourceAndWakeUpWorkers(
        TransactionWithRegisteredTaskSource transaction_with_task_source,
        ThreadGroup* destination_thread_group) {
  DCHECK(destination_thread_group);
  // There is room for one source; a second call would overwrite the first and lose its push.
  DCHECK(!destination_thread_group_);
  transaction_with_task_source_.emplace(
      std::move(transaction_with_task_source));
  destination_thread_group_ = destination_thread_group;
}

ThreadGroup::ThreadGroup(TrackedRef<TaskTracker> task_tracker,
                         TrackedRef<Delegate> delegate,
                         ThreadGroup* predecessor_thread_group)
    : task_tracker_(std::move(task_tracker)),
      delegate_(std::move(delegate)),
      lock_(predecessor_thread_group ? &predecessor_thread_group->lock_
                                     : nullptr) {
  DCHECK(task_tracker_);
}

ThreadGroup::~ThreadGroup() = default;

void ThreadGroup::BindToCurrentThread() {
  // A thread belongs to one group at a time: it has to unbind before it can bind again, even to
  // the same group.
  DCHECK(!CurrentThreadGroup().Get());
  CurrentThreadGroup().Set(this);
}

void ThreadGroup::UnbindFromCurrentThread() {
  DCHECK(IsBoundToCurrentThread());
  CurrentThreadGroup().Set(nullptr);
}

bool ThreadGroup::IsBoundToCurrentThread() const {
  return CurrentThreadGroup().Get() == this;
}

RegisteredTaskSource ThreadGroup::RemoveTaskSource(
    const TaskSource& task_source) {
  CheckedAutoLock auto_lock(lock_);
  return priority_queue_.RemoveTaskSource(task_source);
}

void ThreadGroup::ReEnqueueTaskSourceLockRequired(
    BaseScopedWorkersExecutor* workers_executor,
    ScopedReenqueueExecutor* reenqueue_executor,
    TransactionWithRegisteredTaskSource transaction_with_task_source) {
  // The source's traits may have changed while its task ran.
  ThreadGroup* const destination_thread_group =
      delegate_->GetThreadGroupForTraits(
          transaction_with_task_source.transaction.traits());

  if (destination_thread_group == this) {
    if (transaction_with_task_source.task_source->GetHeapHandle().IsValid()) {
      // Queued meanwhile (another worker re-queued it): one registration
      // is enough.
      workers_executor->ScheduleReleaseTaskSource(
          std::move(transaction_with_task_source.task_source));
    } else {
      priority_queue_.Push(std::move(transaction_with_task_source));
    }
    // Reached whether the source was pushed or found queued. The other branch needs no such call,
    // as the push into the destination asks for workers there.
    EnsureEnoughWorkersLockRequired(workers_executor);
  } else {
    reenqueue_executor->SchedulePushTaskSourceAndWakeUpWorkers(
        std::move(transaction_with_task_source), destination_thread_group);
  }
}

RegisteredTaskSource ThreadGroup::TakeRegisteredTaskSource(
    BaseScopedWorkersExecutor* executor) {
  DCHECK(!priority_queue_.IsEmpty());

  // Asked while the source is still queued, because the answer decides whether it leaves the queue
  // at all.
  const TaskSource::RunStatus run_status =
      priority_queue_.PeekTaskSource().WillRunTask();

  if (run_status == TaskSource::RunStatus::kDisallowed) {
    executor->ScheduleReleaseTaskSource(priority_queue_.PopTaskSource());
    // Null means only that the top source could not run; others may still be queued behind it.
    return nullptr;
  }

  if (run_status == TaskSource::RunStatus::kAllowedSaturated)
    return priority_queue_.PopTaskSource();

  // More workers may run the source: it stays queued and the worker gets a
  // registration of its own (the two are interchangeable).
  RegisteredTaskSource task_source = task_tracker_->RegisterTaskSource(
      scoped_refptr<TaskSource>(priority_queue_.PeekTaskSource().get()));
  // The tracker gave no second registration, so the worker takes the queued one. The source then
  // leaves the queue even though it could have used more workers.
  if (!task_source)
    return priority_queue_.PopTaskSource();
  return task_source;
}

void ThreadGroup::UpdateSortKey(TaskSource::Transaction transaction) {
  WithWorkersExecutor([&](BaseScopedWorkersExecutor* executor) {
    CheckedAutoLock auto_lock(lock_);
    priority_queue_.UpdateSortKey(transaction);
    // A changed priority can change how many workers the queue calls for, although nothing was
    // added to it.
    EnsureEnoughWorkersLockRequired(executor);
  });
}

void ThreadGroup::PushTaskSourceAndWakeUpWorkers(
    TransactionWithRegisteredTaskSource transaction_with_task_source) {
  WithWorkersExecutor([&](BaseScopedWorkersExecutor* executor) {
    // Pushes into the replacement once the lock is released, before the
    // workers executor does its work.
    ScopedReenqueueExecutor reenqueue_executor;
    CheckedAutoLock auto_lock(lock_);
    PushTaskSourceAndWakeUpWorkersLockRequired(
        executor, &reenqueue_executor, std::move(transaction_with_task_source));
  });
}

// Sources that were held back may now run. Nothing is pushed at that moment, so without this call
// no worker would be woken for them.
void ThreadGroup::DidUpdateCanRunPolicy() {
  WithWorkersExecutor([&](BaseScopedWorkersExecutor* executor) {
    CheckedAutoLock auto_lock(lock_);
    EnsureEnoughWorkersLockRequired(executor);
  });
}

void ThreadGroup::PushTaskSourceAndWakeUpWorkersLockRequired(
    BaseScopedWorkersExecutor* executor,
    ScopedReenqueueExecutor* reenqueue_executor,
    TransactionWithRegisteredTaskSource transaction_with_task_source) {
  // Read under the same lock that the handoff holds while it moves the queue and sets the
  // replacement. A push therefore lands either in the queue before it is moved or in the
  // replacement, never in the abandoned queue.
  if (ThreadGroup* replacement = replacement_thread_group()) {
    reenqueue_executor->SchedulePushTaskSourceAndWakeUpWorkers(
        std::move(transaction_with_task_source), replacement);
    return;
  }
  if (transaction_with_task_source.task_source->GetHeapHandle().IsValid()) {
    // Already queued; one registration is enough.
    executor->ScheduleReleaseTaskSource(
        std::move(transaction_with_task_source.task_source));
    return;
  }
  priority_queue_.Push(std::move(transaction_with_task_source));
  EnsureEnoughWorkersLockRequired(executor);
}

void ThreadGroup::InvalidateAndHandoffAllTaskSourcesToOtherThreadGroup(
    ThreadGroup* destination_thread_group) {
  DCHECK(destination_thread_group);
  // With the same group on both sides the second guard below would take a lock that is already
  // held.
  DCHECK_NE(destination_thread_group, this);
  CheckedAutoLock current_auto_lock(lock_);
  CheckedAutoLock destination_auto_lock(destination_thread_group->lock_);
  // An assignment, not a merge, so the handoff belongs before the destination has sources of its
  // own. No worker is woken here.
  destination_thread_group->priority_queue_ = std::move(priority_queue_);
  replacement_thread_group_ = destination_thread_group;
}

bool ThreadGroup::ShouldYield(TaskPriority priority) const {
  if (!task_tracker_->CanRunPriority(priority))
    return true;
  // Read without the lock, as a hint: a slightly old value only makes a task yield a little sooner
  // or later. A task exactly at the minimum keeps running.
  return priority < min_allowed_priority_.load(std::memory_order_relaxed);
}

size_t
ThreadGroup::GetNumAdditionalWorkersForBestEffortTaskSourcesLockRequired()
    const {
  const size_t num_queued =
      priority_queue_.GetNumTaskSourcesWithPriority(TaskPriority::BEST_EFFORT);
  if (num_queued == 0 ||
      !task_tracker_->CanRunPriority(TaskPriority::BEST_EFFORT)) {
    return 0U;
  }
  // The top source counts with its remaining concurrency and each of the others as one worker.
  // With 3 queued and 4 remaining on top that is 3 + 4 - 1 = 6. A single source with 0 remaining
  // gives 0, which is raised to 1. `num_queued` is at least 1 here, so the subtraction cannot
  // wrap.
  if (priority_queue_.PeekSortKey().priority() == TaskPriority::BEST_EFFORT) {
    // Assuming the top source's concurrency stands for all of them.
    return std::max<size_t>(
        1U, num_queued +
                priority_queue_.PeekTaskSource()->GetRemainingConcurrency() -
                1);
  }
  // The top source is of a higher class, so its concurrency says nothing about these; each counts
  // as one.
  return num_queued;
}

size_t
ThreadGroup::GetNumAdditionalWorkersForForegroundTaskSourcesLockRequired()
    const {
  // Both foreground priorities are pooled: 2 user-visible and 1 user-blocking source, with 2
  // remaining on top, give 3 + 2 - 1 = 4.
  const size_t num_queued = priority_queue_.GetNumTaskSourcesWithPriority(
                                TaskPriority::USER_VISIBLE) +
                            priority_queue_.GetNumTaskSourcesWithPriority(
                                TaskPriority::USER_BLOCKING);
  if (num_queued == 0 ||
      !task_tracker_->CanRunPriority(TaskPriority::HIGHEST)) {
    return 0U;
  }
  const TaskPriority top_priority = priority_queue_.PeekSortKey().priority();
  if (top_priority == TaskPriority::USER_VISIBLE ||
      top_priority == TaskPriority::USER_BLOCKING) {
    return std::max<size_t>(
        1U, num_queued +
                priority_queue_.PeekTaskSource()->GetRemainingConcurrency() -
                1);
  }
  return num_queued;
}

}  // namespace internal
}  // namespace mav_base
