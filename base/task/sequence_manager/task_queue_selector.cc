/*
 * Picks the work queue that the manager's thread should serve next. The delayed and immediate work
 * queues of enabled queues sit in two sets, grouped by priority, and the sets call back when a
 * priority gains or loses work. Those calls keep the active priorities in a small array sorted by
 * key. SelectWorkQueueToService() takes the priority with the smallest key, weighs its oldest
 * immediate work against its oldest delayed work, then gives the priority a later key so that
 * others get a turn.
 */
#include "base/task/sequence_manager/task_queue_selector.h"

#include <limits>
#include <utility>

#include "base/logging.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/task/sequence_manager/work_queue.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

TaskQueueSelector::TaskQueueSelector(
    scoped_refptr<AssociatedThreadId> associated_thread,
    bool anti_starvation_logic_disabled)
    : associated_thread_(std::move(associated_thread)),
      anti_starvation_logic_disabled_(anti_starvation_logic_disabled),
      delayed_work_queue_sets_("delayed", this),
      immediate_work_queue_sets_("immediate", this) {}

TaskQueueSelector::~TaskQueueSelector() = default;

void TaskQueueSelector::AddQueue(TaskQueueImpl* queue,
                                 TaskQueue::QueuePriority priority) {
  DCHECK(queue->IsQueueEnabled());
  delayed_work_queue_sets_.AddQueue(queue->delayed_work_queue(), priority);
  immediate_work_queue_sets_.AddQueue(queue->immediate_work_queue(), priority);
}

// A queue that is being disabled must still be marked enabled here, or the early return leaves its
// work queues in the sets.
void TaskQueueSelector::RemoveQueue(TaskQueueImpl* queue) {
  if (!queue->IsQueueEnabled())
    return;
  delayed_work_queue_sets_.RemoveQueue(queue->delayed_work_queue());
  immediate_work_queue_sets_.RemoveQueue(queue->immediate_work_queue());
}

void TaskQueueSelector::WorkQueueSetBecameEmpty(size_t set_index) {
  CHECK_LT(set_index, non_empty_set_counts_.size());
  CHECK_GT(non_empty_set_counts_[set_index], 0);
  // Both sets report here without saying which one is calling, so the count (0 to 2) keeps a
  // priority active until its delayed and its immediate set are both empty.
  if (--non_empty_set_counts_[set_index] == 0)
    active_priorities_.erase(static_cast<TaskQueue::QueuePriority>(set_index));
}

void TaskQueueSelector::WorkQueueSetBecameNonEmpty(size_t set_index) {
  CHECK_LT(set_index, non_empty_set_counts_.size());
  CHECK_LT(non_empty_set_counts_[set_index], 2);
  if (non_empty_set_counts_[set_index]++ == 0) {
    const auto priority = static_cast<TaskQueue::QueuePriority>(set_index);
    active_priorities_.insert(GetSortKeyForPriority(priority), priority);
  }
}

// Inline, like ChooseWithPriority and ChangeMinKey: every selection makes
// them.
[[gnu::always_inline]] inline int64_t TaskQueueSelector::GetSortKeyForPriority(
    TaskQueue::QueuePriority priority) const {
  // The smallest key is served first, so control work leads whenever it is active and best-effort
  // work waits for all others. With tolerances of 3 and 10, say, both keyed at count 0, the first
  // priority is served eight times; its key is then 11, and the other, still at 10, goes next.
  // Without the count the keys stay fixed and the order is strict.
  switch (priority) {
    case TaskQueue::kControlPriority:
      return std::numeric_limits<int64_t>::min();
    case TaskQueue::kBestEffortPriority:
      return std::numeric_limits<int64_t>::max();
    default:
      if (anti_starvation_logic_disabled_)
        return kPerPriorityStarvationTolerance[priority];
      return kPerPriorityStarvationTolerance[priority] +
             static_cast<int64_t>(selection_count_);
  }
}

[[gnu::always_inline]] inline WorkQueue* TaskQueueSelector::ChooseWithPriority(
    TaskQueue::QueuePriority priority,
    bool* out_chose_delayed_over_immediate) {
  *out_chose_delayed_over_immediate = false;

  // After enough delayed picks in a row, immediate work goes first even if it is younger. The flag
  // stays false on both returns, so the caller resets the count even when only delayed work was
  // found.
  if (immediate_starvation_count_ >= kMaxDelayedStarvationTasks) {
    WorkQueue* queue = immediate_work_queue_sets_.GetOldestQueueInSet(priority);
    if (queue)
      return queue;
    return delayed_work_queue_sets_.GetOldestQueueInSet(priority);
  }

  EnqueueOrder immediate_enqueue_order;
  WorkQueue* immediate_queue =
      immediate_work_queue_sets_.GetOldestQueueAndEnqueueOrderInSet(
          priority, &immediate_enqueue_order);
  if (!immediate_queue)
    return delayed_work_queue_sets_.GetOldestQueueInSet(priority);

  EnqueueOrder delayed_enqueue_order;
  WorkQueue* delayed_queue =
      delayed_work_queue_sets_.GetOldestQueueAndEnqueueOrderInSet(
          priority, &delayed_enqueue_order);
  // Lower order means older: immediate 7 against delayed 5 picks the delayed queue and counts
  // towards starvation.
  if (!delayed_queue || immediate_enqueue_order < delayed_enqueue_order)
    return immediate_queue;

  // Ties go to the delayed task.
  *out_chose_delayed_over_immediate = true;
  return delayed_queue;
}

[[gnu::always_inline]] inline void
TaskQueueSelector::SmallPriorityQueue::ChangeMinKey(int64_t new_key) {
  // The entry only moves backwards, so the new key must not be smaller than the old one. Keys 3,
  // 10, 12 with a new key of 11 become 10, 11, 12.
  CHECK_NE(size_, 0u);
  const TaskQueue::QueuePriority id = ids_[0];
  size_t i = 0;
  while (i + 1 < size_ && keys_[i + 1] < new_key) {
    keys_[i] = keys_[i + 1];
    ids_[i] = ids_[i + 1];
    index_[ids_[i]] = static_cast<uint8_t>(i);
    ++i;
  }
  keys_[i] = new_key;
  ids_[i] = id;
  index_[id] = static_cast<uint8_t>(i);
}

WorkQueue* TaskQueueSelector::SelectWorkQueueToService() {
  if (active_priorities_.empty())
    return nullptr;

  const TaskQueue::QueuePriority priority = active_priorities_.min_id();
  // Control work never counts towards starving the others.
  if (priority != TaskQueue::kControlPriority)
    ++selection_count_;

  bool chose_delayed_over_immediate;
  WorkQueue* queue =
      ChooseWithPriority(priority, &chose_delayed_over_immediate);

  // Served now, so its key moves back by its tolerance.
  if (active_priorities_.IsInQueue(priority))
    active_priorities_.ChangeMinKey(GetSortKeyForPriority(priority));

  if (chose_delayed_over_immediate)
    ++immediate_starvation_count_;
  else
    immediate_starvation_count_ = 0;
  return queue;
}

TaskQueueSelector::SmallPriorityQueue::SmallPriorityQueue() {
  index_.fill(kInvalidIndex);
}

void TaskQueueSelector::SmallPriorityQueue::insert(
    int64_t key,
    TaskQueue::QueuePriority id) {
  CHECK_LT(size_, static_cast<size_t>(TaskQueue::kQueuePriorityCount));
  CHECK_LT(static_cast<size_t>(id),
           static_cast<size_t>(TaskQueue::kQueuePriorityCount));
  // An id may be present only once, since index_ holds a single position for it.
  CHECK_EQ(index_[id], kInvalidIndex);
  size_t i = size_;
  // Equal keys keep their insertion order, as only larger ones are shifted.
  while (i > 0 && key < keys_[i - 1]) {
    keys_[i] = keys_[i - 1];
    ids_[i] = ids_[i - 1];
    index_[ids_[i]] = static_cast<uint8_t>(i);
    --i;
  }
  keys_[i] = key;
  ids_[i] = id;
  index_[id] = static_cast<uint8_t>(i);
  ++size_;
}

void TaskQueueSelector::SmallPriorityQueue::erase(TaskQueue::QueuePriority id) {
  CHECK_NE(index_[id], kInvalidIndex);
  // Closing the gap keeps the array sorted, and each moved id needs its index_ entry updated for
  // later erasures.
  for (size_t i = index_[id] + 1u; i < size_; ++i) {
    keys_[i - 1] = keys_[i];
    ids_[i - 1] = ids_[i];
    index_[ids_[i - 1]] = static_cast<uint8_t>(i - 1);
  }
  --size_;
  index_[id] = kInvalidIndex;
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
