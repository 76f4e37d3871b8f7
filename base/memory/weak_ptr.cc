/*
 * Implements the untyped part of weak pointers, shared by every WeakPtr<T>. An owner and the
 * references it hands out hold one counted flag; setting the flag's mark turns all of them invalid
 * at once, without a list of them.
 */
#include "base/memory/weak_ptr.h"

namespace mav_base {
namespace internal {

WeakReference::Flag::Flag() = default;
WeakReference::Flag::~Flag() = default;

WeakReference::WeakReference() = default;
WeakReference::WeakReference(const scoped_refptr<Flag>& flag) : flag_(flag) {}
WeakReference::~WeakReference() = default;

WeakReference::WeakReference(const WeakReference& other) = default;
WeakReference& WeakReference::operator=(const WeakReference& other) = default;
WeakReference::WeakReference(WeakReference&& other) noexcept = default;
WeakReference& WeakReference::operator=(WeakReference&& other) noexcept =
    default;

WeakReferenceOwner::WeakReferenceOwner()
    : flag_(MakeRefCounted<WeakReference::Flag>()) {}

// References that outlive the owner keep the flag alive and find it marked.
WeakReferenceOwner::~WeakReferenceOwner() {
  flag_->Invalidate();
}

WeakReference WeakReferenceOwner::GetRef() const {
  return WeakReference(flag_);
}

void WeakReferenceOwner::Invalidate() {
  // The old flag is marked before it is replaced, because afterwards the owner can no longer reach
  // it.
  flag_->Invalidate();
  flag_ = MakeRefCounted<WeakReference::Flag>();
}

WeakPtrBase::WeakPtrBase() : ptr_(0) {}
WeakPtrBase::~WeakPtrBase() = default;

WeakPtrBase::WeakPtrBase(const WeakReference& ref, uintptr_t ptr)
    : ref_(ref), ptr_(ptr) {}

WeakPtrFactoryBase::WeakPtrFactoryBase(uintptr_t ptr) : ptr_(ptr) {}

WeakPtrFactoryBase::~WeakPtrFactoryBase() {
  // The owner, destroyed after this body, sets the mark.
  ptr_ = 0;
}

}  // namespace internal
}  // namespace mav_base
