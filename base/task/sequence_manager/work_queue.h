// WorkQueue: the tasks of one task queue that are ready to run, immediate or
// delayed, in enqueue order. While its front task is not blocked by a fence
// it sits in the heap of its WorkQueueSets, keyed by that task's enqueue
// order, so that the selector finds the oldest ready task of a priority
// without searching. Owned by its TaskQueueImpl; the manager's thread only.
#ifndef BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_H_
#define BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_H_

#include <stddef.h>

#include "base/containers/heap_handle.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequence_manager/lazily_deallocated_deque.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/task/sequence_manager/tasks.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

class WorkQueueSets;

class WorkQueue {
 public:
  using QueueType = TaskQueueImpl::WorkQueueType;

  // `name` must outlive the work queue.
  WorkQueue(TaskQueueImpl* task_queue, const char* name, QueueType queue_type);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  ~WorkQueue();

  // Appends tasks in bulk; when it ends, the sets learn that a queue that was
  // empty now has a front task.
  class TaskPusher {
   public:
    TaskPusher(TaskPusher&& other);
    TaskPusher(const TaskPusher&) = delete;
    TaskPusher& operator=(const TaskPusher&) = delete;
    ~TaskPusher();

    void Push(Task task);

   private:
    friend class WorkQueue;
    explicit TaskPusher(WorkQueue* work_queue);

    WorkQueue* work_queue_;
    const bool was_empty_;
  };

  TaskPusher CreateTaskPusher();

  // Null when empty.
  const Task* GetFrontTask() const {
    return tasks_.empty() ? nullptr : &tasks_.front();
  }
  const Task* GetBackTask() const;
  bool Empty() const { return tasks_.empty(); }
  size_t Size() const { return tasks_.size(); }

  // False when empty or blocked by the fence. Inline: the selection asks
  // after every task.
  bool GetFrontTaskEnqueueOrder(EnqueueOrder* enqueue_order) const {
    if (tasks_.empty())
      return false;
    const EnqueueOrder front = tasks_.front().enqueue_order();
    if (fence_ && front >= fence_)
      return false;
    *enqueue_order = front;
    return true;
  }
  bool BlockedByFence() const;

  // Takes the front task. An immediate work queue that empties refills at
  // once from its task queue's incoming tasks.
  Task TakeTaskFromWorkQueue();
  // The same in two steps, so that the task can be moved straight to where
  // it runs: the front task, for the caller to move from, and then its
  // removal.
  Task* FrontTaskToTake() {
    CHECK(work_queue_sets_);
    CHECK(!tasks_.empty());
    return &tasks_.front();
  }
  void PopTakenTask();
  // True when cancelled tasks were dropped from the front. Inline for the
  // usual case of every selection, a front task that is not cancelled.
  bool RemoveAllCanceledTasksFromFront() {
    if (!work_queue_sets_ || tasks_.empty() || !tasks_.front().IsCanceled())
      return false;
    return RemoveCanceledTasksFromFront();
  }
  void PushNonNestableTaskToFront(Task task);
  void TakeImmediateIncomingQueueTasks();

  // True when the front task became unblocked.
  bool InsertFence(EnqueueOrder fence);
  void InsertFenceSilently(EnqueueOrder fence);
  EnqueueOrder fence() const { return fence_; }

  void MaybeShrinkQueue() { tasks_.MaybeShrinkQueue(); }

  void AssignToWorkQueueSets(WorkQueueSets* work_queue_sets) {
    work_queue_sets_ = work_queue_sets;
  }
  void AssignSetIndex(size_t work_queue_set_index) {
    work_queue_set_index_ = work_queue_set_index;
  }

  WorkQueueSets* work_queue_sets() const { return work_queue_sets_; }
  size_t work_queue_set_index() const { return work_queue_set_index_; }
  HeapHandle heap_handle() const { return heap_handle_; }
  void set_heap_handle(HeapHandle handle) { heap_handle_ = handle; }
  TaskQueueImpl* task_queue() const { return task_queue_; }
  const char* name() const { return name_; }
  QueueType queue_type() const { return queue_type_; }

  // Drops every task, for unregistration.
  void DeleteAllTasks() { tasks_.clear(); }

 private:
  void OnEmptied();
  // RemoveAllCanceledTasksFromFront once the front task is cancelled.
  bool RemoveCanceledTasksFromFront();

  TaskQueueImpl::TaskDeque tasks_;
  WorkQueueSets* work_queue_sets_ = nullptr;
  TaskQueueImpl* const task_queue_;
  size_t work_queue_set_index_ = 0;
  HeapHandle heap_handle_;
  const char* const name_;
  EnqueueOrder fence_;
  const QueueType queue_type_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_H_
