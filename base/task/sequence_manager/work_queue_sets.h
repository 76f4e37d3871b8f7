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
#include "base/logging.h"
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
  // Inline, like the two look-ups below: the selection of every task makes
  // them.
  [[gnu::always_inline]] void OnPopMinQueueInSet(WorkQueue* work_queue) {
    const size_t set_index = work_queue->work_queue_set_index();
    DCHECK_EQ(this, work_queue->work_queue_sets());
    CHECK(!work_queue_heaps_[set_index].empty());
    CHECK_EQ(work_queue_heaps_[set_index].top().value, work_queue);
    EnqueueOrder enqueue_order;
    if (work_queue->GetFrontTaskEnqueueOrder(&enqueue_order)) {
      work_queue_heaps_[set_index].ReplaceTop({enqueue_order, work_queue});
      return;
    }
    OnPopLastTaskOfMinQueueInSet(set_index);
  }
  void OnQueueBlocked(WorkQueue* work_queue);

  // The work queue with the oldest front task of the set, or null.
  [[gnu::always_inline]] WorkQueue* GetOldestQueueInSet(
      size_t set_index) const {
    CHECK_LT(set_index, work_queue_heaps_.size());
    if (work_queue_heaps_[set_index].empty())
      return nullptr;
    return work_queue_heaps_[set_index].top().value;
  }
  [[gnu::always_inline]] WorkQueue* GetOldestQueueAndEnqueueOrderInSet(
      size_t set_index,
      EnqueueOrder* out_enqueue_order) const {
    CHECK_LT(set_index, work_queue_heaps_.size());
    if (work_queue_heaps_[set_index].empty())
      return nullptr;
    const OldestTaskEnqueueOrder& oldest = work_queue_heaps_[set_index].top();
    *out_enqueue_order = oldest.key;
    return oldest.value;
  }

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

  // The top queue of `set_index` has no more task to offer.
  void OnPopLastTaskOfMinQueueInSet(size_t set_index);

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
