#include "base/task/sequence_manager/work_deduplicator.h"

#include <utility>

#include "base/logging.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

WorkDeduplicator::WorkDeduplicator(
    scoped_refptr<AssociatedThreadId> associated_thread)
    : associated_thread_(std::move(associated_thread)) {}

WorkDeduplicator::~WorkDeduplicator() = default;

WorkDeduplicator::ShouldScheduleWork WorkDeduplicator::BindToCurrentThread() {
  const int previous_flags = state_.fetch_or(kBoundFlag);
  DCHECK_EQ(previous_flags & kBoundFlag, 0) << "Can't bind twice!";
  return previous_flags & kWorkRequestedFlag ? kScheduleImmediate : kNotNeeded;
}

WorkDeduplicator::ShouldScheduleWork WorkDeduplicator::OnWorkRequested() {
  // Only the first request of an idle, bound thread wakes it.
  return state_.fetch_or(kWorkRequestedFlag) == kIdle ? kScheduleImmediate
                                                      : kNotNeeded;
}

WorkDeduplicator::ShouldScheduleWork WorkDeduplicator::OnDelayedWorkRequested()
    const {
  // During a pass the pass's own answer carries the next delayed time.
  return state_.load() == kIdle ? kScheduleImmediate : kNotNeeded;
}

void WorkDeduplicator::OnDelayedWorkStarted() {
  OnWorkStarted();
}

WorkDeduplicator::ShouldScheduleWork WorkDeduplicator::OnDelayedWorkEnded(
    NextTask next_task) {
  // A pass is already scheduled.
  if (last_work_check_result_ == kScheduleImmediate)
    return kNotNeeded;
  return DidCheckForMoreWork(next_task);
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
