// ThreadGroupNativeMac: the native thread group on one concurrent dispatch
// queue, "com.norvane.mavel.base.ThreadPool.ThreadGroup", with a dispatch
// group that counts the submitted units so that a join can wait for them.
// Owned by the pool; threading as ThreadGroupNative.
#ifndef BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_MAC_H_
#define BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_MAC_H_

#include "base/task/thread_pool/thread_group_native.h"
#include "shims/dispatch/dispatch.h"

namespace mav_base {
namespace internal {

class ThreadGroupNativeMac : public ThreadGroupNative {
 public:
  static constexpr char kQueueLabel[] =
      "com.norvane.mavel.base.ThreadPool.ThreadGroup";

  ThreadGroupNativeMac(TrackedRef<TaskTracker> task_tracker,
                       TrackedRef<Delegate> delegate,
                       ThreadGroup* predecessor_thread_group = nullptr);
  ThreadGroupNativeMac(const ThreadGroupNativeMac&) = delete;
  ThreadGroupNativeMac& operator=(const ThreadGroupNativeMac&) = delete;
  ~ThreadGroupNativeMac() override;

 private:
  // ThreadGroupNative:
  void JoinImpl() override;
  void StartImpl() override;
  void SubmitWork() override;

  // Made by StartImpl; released at destruction.
  zy_shim::dispatch_queue_t queue_ = nullptr;
  zy_shim::dispatch_group_t group_ = nullptr;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_THREAD_GROUP_NATIVE_MAC_H_
