// AssociatedThreadId: the thread a sequence manager and its queues are bound
// to, shared by reference between the manager, its controller, its queues
// and their task runners so that any of them can tell whether the caller is
// on that thread. Bound once, on the thread itself; read from any thread.
#ifndef BASE_TASK_SEQUENCE_MANAGER_ASSOCIATED_THREAD_ID_H_
#define BASE_TASK_SEQUENCE_MANAGER_ASSOCIATED_THREAD_ID_H_

#include <atomic>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/threading/platform_thread.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

class AssociatedThreadId : public RefCountedThreadSafe<AssociatedThreadId> {
 public:
  AssociatedThreadId();
  AssociatedThreadId(const AssociatedThreadId&) = delete;
  AssociatedThreadId& operator=(const AssociatedThreadId&) = delete;

  static scoped_refptr<AssociatedThreadId> CreateUnbound();
  // Already bound to the calling thread.
  static scoped_refptr<AssociatedThreadId> CreateBound();

  void BindToCurrentThread();
  bool IsBound() const;
  bool IsBoundToCurrentThread() const;

  // 0 while unbound.
  PlatformThreadId thread_id() const {
    return thread_id_.load(std::memory_order_acquire);
  }

 private:
  friend class RefCountedThreadSafe<AssociatedThreadId>;
  ~AssociatedThreadId();

  std::atomic<PlatformThreadId> thread_id_{0};
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_ASSOCIATED_THREAD_ID_H_
