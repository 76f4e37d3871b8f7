/*
 * Fills and drains the deque of one work queue while keeping the queue's entry in its sets' heap
 * in step with the front task. Methods that report to the sets change the deque or the fence
 * first, because the sets read the new front back through GetFrontTaskEnqueueOrder. Which report
 * is made depends on whether the queue was empty or blocked before the change and whether it is
 * blocked afterwards.
 */
#include "base/task/sequence_manager/work_queue.h"

#include <utility>

#include "base/logging.h"
#include "base/task/sequence_manager/work_queue_sets.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

WorkQueue::WorkQueue(TaskQueueImpl* task_queue,
                     const char* name,
                     QueueType queue_type)
    : task_queue_(task_queue), name_(name), queue_type_(queue_type) {}

WorkQueue::~WorkQueue() {
  DCHECK(!work_queue_sets_) << task_queue_->GetName() << " : "
                            << work_queue_sets_->GetName() << " : " << name_;
}

// Emptiness is recorded before the first push, since the destructor can no longer tell it from the
// deque.
WorkQueue::TaskPusher::TaskPusher(WorkQueue* work_queue)
    : work_queue_(work_queue), was_empty_(work_queue->Empty()) {}

WorkQueue::TaskPusher::TaskPusher(TaskPusher&& other)
    : work_queue_(other.work_queue_), was_empty_(other.was_empty_) {
  // The moved-from pusher must stay silent when destroyed: a second report for the same queue
  // would fail the heap handle CHECK in OnTaskPushedToEmptyQueue.
  other.work_queue_ = nullptr;
}

WorkQueue::TaskPusher::~TaskPusher() {
  if (!work_queue_)
    return;
  // Appending behind an existing front changes neither the heap key nor whether the fence blocks
  // it, so only a queue that started empty is reported.
  if (was_empty_ && !work_queue_->Empty() && work_queue_->work_queue_sets_ &&
      !work_queue_->BlockedByFence()) {
    work_queue_->work_queue_sets_->OnTaskPushedToEmptyQueue(work_queue_);
  }
}

void WorkQueue::TaskPusher::Push(Task task) {
  DCHECK(task.enqueue_order_set());
  work_queue_->tasks_.push_back(std::move(task));
}

WorkQueue::TaskPusher WorkQueue::CreateTaskPusher() {
  return TaskPusher(this);
}

const Task* WorkQueue::GetBackTask() const {
  if (tasks_.empty())
    return nullptr;
  return &tasks_.back();
}

bool WorkQueue::BlockedByFence() const {
  if (!fence_)
    return false;
  // An empty queue counts as blocked so that a task arriving behind the
  // fence does not put it into its heap.
  if (tasks_.empty())
    return true;
  // The fence holds back its own order and later ones: with a fence of 10, a front of order 9 may
  // run and one of order 10 may not.
  return tasks_.front().enqueue_order() >= fence_;
}

void WorkQueue::OnEmptied() {
  // Refilled directly, without the reload flag, so that tasks posted while
  // the queue was being worked off are seen by the next selection. The sets
  // are told by the caller.
  if (queue_type_ == QueueType::kImmediate)
    task_queue_->TakeImmediateIncomingQueueTasks(&tasks_);
  tasks_.MaybeShrinkQueue();
}

Task WorkQueue::TakeTaskFromWorkQueue() {
  Task pending_task = std::move(*FrontTaskToTake());
  PopTakenTask();
  return pending_task;
}

void WorkQueue::PopTakenTask() {
  tasks_.pop_front();
  // The refill comes before the report so that the sets see the new front. An immediate queue that
  // drains and takes in tasks from order 12 on is rekeyed to 12 rather than dropped from the heap
  // with tasks inside.
  if (tasks_.empty())
    OnEmptied();
  work_queue_sets_->OnPopMinQueueInSet(this);
}

bool WorkQueue::RemoveCanceledTasksFromFront() {
  while (!tasks_.empty() && tasks_.front().IsCanceled())
    tasks_.pop_front();
  if (tasks_.empty())
    OnEmptied();
  // A queue held back by a fence has no entry to update. One that is still empty has its entry
  // erased by this call.
  if (heap_handle_.IsValid())
    work_queue_sets_->OnQueuesFrontTaskChanged(this);
  return true;
}

void WorkQueue::PushNonNestableTaskToFront(Task task) {
  DCHECK(task.nestable == Nestable::kNonNestable);
  const bool was_empty = tasks_.empty();
  // Sampled before the push because an older task can unblock the queue: with a fence of 10 and a
  // front of 12, pushing order 7 means the queue needs a new heap entry, not a rekeyed one.
  const bool was_blocked = BlockedByFence();
  tasks_.push_front(std::move(task));
  if (!work_queue_sets_ || BlockedByFence())
    return;
  if (was_empty || was_blocked)
    work_queue_sets_->OnTaskPushedToEmptyQueue(this);
  else
    work_queue_sets_->OnQueuesFrontTaskChanged(this);
}

void WorkQueue::TakeImmediateIncomingQueueTasks() {
  DCHECK_EQ(queue_type_, QueueType::kImmediate);
  const bool was_empty = tasks_.empty();
  task_queue_->TakeImmediateIncomingQueueTasks(&tasks_);
  // Tasks appended behind a front the sets already know change nothing.
  if (!was_empty || tasks_.empty())
    return;
  if (work_queue_sets_ && !BlockedByFence())
    work_queue_sets_->OnTaskPushedToEmptyQueue(this);
}

bool WorkQueue::InsertFence(EnqueueOrder fence) {
  DCHECK_NE(static_cast<uint64_t>(fence), 0u);
  const bool was_blocked = BlockedByFence();
  InsertFenceSilently(fence);
  if (!work_queue_sets_)
    return false;
  // Moving the fence can free the front: with a front of 12, going from fence 10 to 15 puts the
  // queue back into its heap.
  if (!tasks_.empty() && was_blocked && !BlockedByFence()) {
    work_queue_sets_->OnTaskPushedToEmptyQueue(this);
    return true;
  }
  if (BlockedByFence())
    work_queue_sets_->OnQueueBlocked(this);
  return false;
}

// Leaves the heap untouched; InsertFence compares the blocked state around this call to update the
// sets.
void WorkQueue::InsertFenceSilently(EnqueueOrder fence) {
  fence_ = fence;
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
