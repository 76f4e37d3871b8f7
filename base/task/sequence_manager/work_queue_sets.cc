/*
 * Moves work queues in and out of the per-set heaps as their front tasks appear, change or become
 * blocked. Before an insert or a rekey the queue is asked for its front order, and a refusal means
 * that it is empty or fenced and gets no entry. The heap handle kept in the queue shows whether it
 * has an entry and locates it for removal. The observer is told only when a heap turns empty or
 * non-empty, after the heap has changed.
 */
#include "base/task/sequence_manager/work_queue_sets.h"

#include "base/logging.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

WorkQueueSets::WorkQueueSets(const char* name, Observer* observer)
    : name_(name), observer_(observer) {}

WorkQueueSets::~WorkQueueSets() = default;

void WorkQueueSets::AddQueue(WorkQueue* work_queue, size_t set_index) {
  DCHECK(!work_queue->work_queue_sets());
  CHECK_LT(set_index, work_queue_heaps_.size());
  EnqueueOrder enqueue_order;
  const bool has_enqueue_order =
      work_queue->GetFrontTaskEnqueueOrder(&enqueue_order);
  // Recorded even for a queue with nothing to offer, since a later push or fence change needs them
  // to reach the right heap.
  work_queue->AssignToWorkQueueSets(this);
  work_queue->AssignSetIndex(set_index);
  if (!has_enqueue_order)
    return;
  const bool was_empty = work_queue_heaps_[set_index].empty();
  work_queue_heaps_[set_index].insert({enqueue_order, work_queue});
  if (was_empty)
    observer_->WorkQueueSetBecameNonEmpty(set_index);
}

void WorkQueueSets::RemoveQueue(WorkQueue* work_queue) {
  DCHECK_EQ(this, work_queue->work_queue_sets());
  // Only the sets pointer is cleared here; the handle and the index still locate the entry to
  // erase.
  work_queue->AssignToWorkQueueSets(nullptr);
  if (!work_queue->heap_handle().IsValid())
    return;
  const size_t set_index = work_queue->work_queue_set_index();
  work_queue_heaps_[set_index].erase(work_queue->heap_handle());
  if (work_queue_heaps_[set_index].empty())
    observer_->WorkQueueSetBecameEmpty(set_index);
}

void WorkQueueSets::OnTaskPushedToEmptyQueue(WorkQueue* work_queue) {
  DCHECK_EQ(this, work_queue->work_queue_sets());
  EnqueueOrder enqueue_order;
  const bool has_enqueue_order =
      work_queue->GetFrontTaskEnqueueOrder(&enqueue_order);
  // A second insert for the same queue would overwrite the handle of its first entry, which could
  // then no longer be found.
  CHECK(has_enqueue_order);
  CHECK(!work_queue->heap_handle().IsValid());
  const size_t set_index = work_queue->work_queue_set_index();
  const bool was_empty = work_queue_heaps_[set_index].empty();
  work_queue_heaps_[set_index].insert({enqueue_order, work_queue});
  if (was_empty)
    observer_->WorkQueueSetBecameNonEmpty(set_index);
}

void WorkQueueSets::OnQueuesFrontTaskChanged(WorkQueue* work_queue) {
  const size_t set_index = work_queue->work_queue_set_index();
  DCHECK_EQ(this, work_queue->work_queue_sets());
  CHECK(work_queue->heap_handle().IsValid());
  EnqueueOrder enqueue_order;
  // The key can move either way: dropping cancelled tasks raises it, while a non-nestable task
  // pushed to the front can lower it.
  if (work_queue->GetFrontTaskEnqueueOrder(&enqueue_order)) {
    work_queue_heaps_[set_index].Replace(work_queue->heap_handle(),
                                         {enqueue_order, work_queue});
    return;
  }
  // Tasks may remain in the queue: with a fence of 10, cancelling away everything before order 11
  // leaves a blocked front, so the entry goes.
  work_queue_heaps_[set_index].erase(work_queue->heap_handle());
  if (work_queue_heaps_[set_index].empty())
    observer_->WorkQueueSetBecameEmpty(set_index);
}

void WorkQueueSets::OnPopLastTaskOfMinQueueInSet(size_t set_index) {
  // No handle is needed, as OnPopMinQueueInSet has checked that the queue is at the top.
  work_queue_heaps_[set_index].pop();
  if (work_queue_heaps_[set_index].empty())
    observer_->WorkQueueSetBecameEmpty(set_index);
}

void WorkQueueSets::OnQueueBlocked(WorkQueue* work_queue) {
  DCHECK_EQ(this, work_queue->work_queue_sets());
  if (!work_queue->heap_handle().IsValid())
    return;
  const size_t set_index = work_queue->work_queue_set_index();
  work_queue_heaps_[set_index].erase(work_queue->heap_handle());
  if (work_queue_heaps_[set_index].empty())
    observer_->WorkQueueSetBecameEmpty(set_index);
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
