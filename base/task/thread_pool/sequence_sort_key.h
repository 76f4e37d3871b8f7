// SequenceSortKey: where a task source stands in a priority queue: its
// priority, then the time its first task was queued. A plain value, copied
// into the queue entry when the source is pushed or re-keyed.
#ifndef BASE_TASK_THREAD_POOL_SEQUENCE_SORT_KEY_H_
#define BASE_TASK_THREAD_POOL_SEQUENCE_SORT_KEY_H_

#include "base/task/task_traits.h"
#include "base/time/time.h"

namespace mav_base {
namespace internal {

class SequenceSortKey final {
 public:
  SequenceSortKey() = default;
  SequenceSortKey(TaskPriority priority, TimeTicks ready_time);
  SequenceSortKey(const SequenceSortKey&) = default;
  SequenceSortKey& operator=(const SequenceSortKey&) = default;

  TaskPriority priority() const { return priority_; }
  // The queue time of the source's first task.
  TimeTicks ready_time() const { return ready_time_; }

  // Whether this key is taken before `other` or ties with it: a higher
  // priority first; among equal priorities the earlier ready time.
  bool operator<=(const SequenceSortKey& other) const;

  bool operator==(const SequenceSortKey& other) const {
    return priority_ == other.priority_ && ready_time_ == other.ready_time_;
  }
  bool operator!=(const SequenceSortKey& other) const {
    return !(*this == other);
  }

 private:
  TaskPriority priority_ = TaskPriority::BEST_EFFORT;
  TimeTicks ready_time_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_SEQUENCE_SORT_KEY_H_
