#include "base/task/thread_pool/thread_group_native_mac.h"

#include <utility>

#include "base/logging.h"

namespace mav_base {
namespace internal {

ThreadGroupNativeMac::ThreadGroupNativeMac(
    TrackedRef<TaskTracker> task_tracker,
    TrackedRef<Delegate> delegate,
    ThreadGroup* predecessor_thread_group)
    : ThreadGroupNative(std::move(task_tracker),
                        std::move(delegate),
                        predecessor_thread_group) {}

ThreadGroupNativeMac::~ThreadGroupNativeMac() {
  if (group_)
    zy_shim::dispatch_release(group_);
  if (queue_)
    zy_shim::dispatch_release(queue_);
}

void ThreadGroupNativeMac::StartImpl() {
  DCHECK(!queue_);
  queue_ = zy_shim::dispatch_queue_create(kQueueLabel,
                                          zy_shim::DISPATCH_QUEUE_CONCURRENT);
  group_ = zy_shim::dispatch_group_create();
}

void ThreadGroupNativeMac::SubmitWork() {
  DCHECK(queue_);
  zy_shim::dispatch_group_async(group_, queue_,
                                [this]() { RunNextTaskSourceImpl(); });
}

void ThreadGroupNativeMac::JoinImpl() {
  if (group_)
    zy_shim::dispatch_group_wait(group_, zy_shim::DISPATCH_TIME_FOREVER);
}

}  // namespace internal
}  // namespace mav_base
