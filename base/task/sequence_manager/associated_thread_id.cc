#include "base/task/sequence_manager/associated_thread_id.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

AssociatedThreadId::AssociatedThreadId() = default;
AssociatedThreadId::~AssociatedThreadId() = default;

// static
scoped_refptr<AssociatedThreadId> AssociatedThreadId::CreateUnbound() {
  return MakeRefCounted<AssociatedThreadId>();
}

// static
scoped_refptr<AssociatedThreadId> AssociatedThreadId::CreateBound() {
  scoped_refptr<AssociatedThreadId> associated_thread =
      MakeRefCounted<AssociatedThreadId>();
  associated_thread->BindToCurrentThread();
  return associated_thread;
}

void AssociatedThreadId::BindToCurrentThread() {
  thread_id_.store(PlatformThread::CurrentId(), std::memory_order_release);
}

bool AssociatedThreadId::IsBound() const {
  return thread_id() != 0;
}

bool AssociatedThreadId::IsBoundToCurrentThread() const {
  const PlatformThreadId id = thread_id();
  return id != 0 && id == PlatformThread::CurrentId();
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
