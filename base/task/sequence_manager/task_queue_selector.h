// TaskQueueSelector: picks the work queue whose front task the sequence
// manager runs next. The most urgent priority with work goes first, except
// that a less urgent priority gets a turn after a fixed number of
// selections (its starvation tolerance); within a priority the oldest task
// goes first, except that immediate work gets a turn after three delayed
// tasks in a row were chosen over it. Owned by the manager; its thread only.
#ifndef BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_SELECTOR_H_
#define BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_SELECTOR_H_

#include <stddef.h>
#include <stdint.h>

#include <array>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/work_queue_sets.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

class TaskQueueImpl;
class WorkQueue;

class TaskQueueSelector : public WorkQueueSets::Observer {
 public:
  // The manager.
  class Observer {
   public:
    virtual ~Observer() = default;

    virtual void OnTaskQueueEnabled(TaskQueueImpl* queue) = 0;
  };

  // Selections of more urgent priorities after which a priority is served
  // anyway, by priority. Control work always goes first and best-effort
  // work only when nothing else waits.
  static constexpr std::array<int64_t, TaskQueue::kQueuePriorityCount>
      kPerPriorityStarvationTolerance = {
          INT64_MIN, 0, 3, 5, 10, 15, INT64_MAX,
      };

  // Delayed tasks chosen over immediate ones in a row before an immediate
  // task gets a turn.
  static constexpr size_t kMaxDelayedStarvationTasks = 3;

  TaskQueueSelector(scoped_refptr<AssociatedThreadId> associated_thread,
                    bool anti_starvation_logic_disabled);
  TaskQueueSelector(const TaskQueueSelector&) = delete;
  TaskQueueSelector& operator=(const TaskQueueSelector&) = delete;
  ~TaskQueueSelector() override;

  // Every queue is served at kNormalPriority; tests use the others.
  void AddQueue(TaskQueueImpl* queue,
                TaskQueue::QueuePriority priority = TaskQueue::kNormalPriority);
  void RemoveQueue(TaskQueueImpl* queue);

  // The work queue to take the next task from, or null.
  WorkQueue* SelectWorkQueueToService();

  // Inline: asked at the end of every pass.
  Optional<TaskQueue::QueuePriority> GetHighestPendingPriority() const {
    if (active_priorities_.empty())
      return nullopt;
    return active_priorities_.min_id();
  }

  void SetTaskQueueSelectorObserver(Observer* observer) {
    task_queue_selector_observer_ = observer;
  }

  // WorkQueueSets::Observer:
  void WorkQueueSetBecameEmpty(size_t set_index) override;
  void WorkQueueSetBecameNonEmpty(size_t set_index) override;

  WorkQueueSets* delayed_work_queue_sets() { return &delayed_work_queue_sets_; }
  WorkQueueSets* immediate_work_queue_sets() {
    return &immediate_work_queue_sets_;
  }

 private:
  // The priorities that have work, sorted by key; among equal keys the one
  // inserted last goes last. At most one entry per priority.
  class SmallPriorityQueue {
   public:
    SmallPriorityQueue();

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    int64_t min_key() const { return keys_[0]; }
    TaskQueue::QueuePriority min_id() const { return ids_[0]; }
    bool IsInQueue(TaskQueue::QueuePriority id) const {
      return index_[id] != kInvalidIndex;
    }

    void insert(int64_t key, TaskQueue::QueuePriority id);
    void erase(TaskQueue::QueuePriority id);
    void ChangeMinKey(int64_t new_key);

   private:
    static constexpr uint8_t kInvalidIndex = 255;

    size_t size_ = 0;
    std::array<int64_t, TaskQueue::kQueuePriorityCount> keys_{};
    std::array<TaskQueue::QueuePriority, TaskQueue::kQueuePriorityCount> ids_{};
    std::array<uint8_t, TaskQueue::kQueuePriorityCount> index_;
  };

  int64_t GetSortKeyForPriority(TaskQueue::QueuePriority priority) const;

  // Picks within one priority. `out_chose_delayed_over_immediate` tells
  // whether a delayed task won over a waiting immediate one.
  WorkQueue* ChooseWithPriority(TaskQueue::QueuePriority priority,
                                bool* out_chose_delayed_over_immediate);

  const scoped_refptr<AssociatedThreadId> associated_thread_;
  const bool anti_starvation_logic_disabled_;
  // How many of the two families have work at each priority.
  std::array<int, TaskQueue::kQueuePriorityCount> non_empty_set_counts_{};
  SmallPriorityQueue active_priorities_;
  uint64_t selection_count_ = 0;
  WorkQueueSets delayed_work_queue_sets_;
  WorkQueueSets immediate_work_queue_sets_;
  size_t immediate_starvation_count_ = 0;
  Observer* task_queue_selector_observer_ = nullptr;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_TASK_QUEUE_SELECTOR_H_
