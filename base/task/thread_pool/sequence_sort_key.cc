#include "base/task/thread_pool/sequence_sort_key.h"

namespace mav_base {
namespace internal {

SequenceSortKey::SequenceSortKey(TaskPriority priority, TimeTicks ready_time)
    : priority_(priority), ready_time_(ready_time) {}

bool SequenceSortKey::operator<=(const SequenceSortKey& other) const {
  if (priority_ != other.priority_)
    return priority_ > other.priority_;
  return ready_time_ <= other.ready_time_;
}

}  // namespace internal
}  // namespace mav_base
