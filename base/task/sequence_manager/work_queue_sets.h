// WorkQueueSets: one family ("immediate" or "delayed") of per-priority heaps
// of work queues, each keyed by the enqueue order of the queue's front task,
// so that the oldest ready task of a priority is at a heap's top. Tells its
// observer (the selector) when a priority's heap becomes empty or
// non-empty. Owned by the selector; the manager's thread only.
#ifndef BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_SETS_H_
#define BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_SETS_H_

#include <stddef.h>

#include <array>

#include "base/containers/heap_handle.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequence_manager/intrusive_heap.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/work_queue.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

class WorkQueueSets {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;

    virtual void WorkQueueSetBecameEmpty(size_t set_index) = 0;
    virtual void WorkQueueSetBecameNonEmpty(size_t set_index) = 0;
  };

  // `name` must outlive the sets.
  WorkQueueSets(const char* name, Observer* observer);
  WorkQueueSets(const WorkQueueSets&) = delete;
  WorkQueueSets& operator=(const WorkQueueSets&) = delete;
  ~WorkQueueSets();

  void AddQueue(WorkQueue* work_queue, size_t set_index);
  void RemoveQueue(WorkQueue* work_queue);

  void OnTaskPushedToEmptyQueue(WorkQueue* work_queue);
  void OnQueuesFrontTaskChanged(WorkQueue* work_queue);
  // `work_queue` was the top of its heap when its front task was taken.
  void OnPopMinQueueInSet(WorkQueue* work_queue);
  void OnQueueBlocked(WorkQueue* work_queue);

  // The work queue with the oldest front task of the set, or null.
  WorkQueue* GetOldestQueueInSet(size_t set_index) const;
  WorkQueue* GetOldestQueueAndEnqueueOrderInSet(
      size_t set_index,
      EnqueueOrder* out_enqueue_order) const;

  bool IsSetEmpty(size_t set_index) const {
    return work_queue_heaps_[set_index].empty();
  }
  const char* GetName() const { return name_; }

 private:
  struct OldestTaskEnqueueOrder {
    EnqueueOrder key;
    WorkQueue* value;

    bool operator<(const OldestTaskEnqueueOrder& other) const {
      return key < other.key;
    }
    void SetHeapHandle(HeapHandle handle) { value->set_heap_handle(handle); }
    void ClearHeapHandle() { value->set_heap_handle(HeapHandle()); }
  };

  const char* const name_;
  std::array<IntrusiveHeap<OldestTaskEnqueueOrder>,
             TaskQueue::kQueuePriorityCount>
      work_queue_heaps_;
  Observer* const observer_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_WORK_QUEUE_SETS_H_
