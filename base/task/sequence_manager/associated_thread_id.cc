#include "base/task/sequence_manager/associated_thread_id.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

namespace {

// Every post asks whether it comes from the bound thread; the system call
// behind PlatformThread::CurrentId() is too slow for that path.
PlatformThreadId CurrentThreadId() {
  thread_local PlatformThreadId current_thread_id = 0;
  if (!current_thread_id)
    current_thread_id = PlatformThread::CurrentId();
  return current_thread_id;
}

}  // namespace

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
  thread_id_.store(CurrentThreadId(), std::memory_order_release);
}

bool AssociatedThreadId::IsBound() const {
  return thread_id() != 0;
}

bool AssociatedThreadId::IsBoundToCurrentThread() const {
  const PlatformThreadId id = thread_id();
  return id != 0 && id == CurrentThreadId();
}

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
