/*
 * Maps task traits to a worker kind, opening the background kinds only where a check made once per
 * process allows them.
 */
#include "base/task/thread_pool/environment_config.h"

#include "base/synchronization/lock_impl.h"

namespace mav_base {
namespace internal {

bool CanUseBackgroundPriorityForWorkerThread() {
  static const bool can_use =
      LockImpl::PriorityInheritanceAvailable() &&
      PlatformThread::CanIncreaseThreadPriority(ThreadPriority::NORMAL);
  return can_use;
}

EnvironmentType GetEnvironmentIndexForTraits(const TaskTraits& traits) {
  const bool is_background =
      traits.priority() == TaskPriority::BEST_EFFORT &&
      traits.thread_policy() == ThreadPolicy::PREFER_BACKGROUND &&
      CanUseBackgroundPriorityForWorkerThread();
  const bool is_blocking =
      traits.may_block() || traits.with_base_sync_primitives();
  // Blocking BEST_EFFORT tasks that prefer background threads give 2 + 1 = 3, or 0 + 1 = 1 where
  // background workers are ruled out.
  return static_cast<EnvironmentType>((is_background ? 2 : 0) +
                                      (is_blocking ? 1 : 0));
}

}  // namespace internal
}  // namespace mav_base
