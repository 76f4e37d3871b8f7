// TrackedRef and TrackedRefFactory: references that make the destruction of
// their target wait until none is left. The pool's long-lived objects (the
// task tracker, the pool as thread-group delegate, each thread group) own a
// factory; workers and groups hold TrackedRefs to them, so that destroying
// the owner blocks until every worker has let go. Unlike a WeakPtr, a
// TrackedRef never sees its target gone.
//
// The factory is owned by the tracked object and must be its last member
// (destroyed first). TrackedRefs may be copied, moved and destroyed on any
// thread; the live count is atomic.
#ifndef BASE_TASK_THREAD_POOL_TRACKED_REF_H_
#define BASE_TASK_THREAD_POOL_TRACKED_REF_H_

#include <stdint.h>

#include <atomic>
#include <memory>

#include "base/logging.h"
#include "base/synchronization/waitable_event.h"

namespace mav_base {
namespace internal {

template <class T>
class TrackedRefFactory;

template <class T>
class TrackedRef {
 public:
  TrackedRef(const TrackedRef& other)
      : ptr_(other.ptr_), factory_(other.factory_) {
    if (factory_)
      factory_->live_tracked_refs_.fetch_add(1);
  }
  TrackedRef(TrackedRef&& other) noexcept
      : ptr_(other.ptr_), factory_(other.factory_) {
    other.ptr_ = nullptr;
    other.factory_ = nullptr;
  }
  TrackedRef& operator=(const TrackedRef& other) {
    TrackedRef copy(other);
    Swap(copy);
    return *this;
  }
  TrackedRef& operator=(TrackedRef&& other) noexcept {
    TrackedRef moved(std::move(other));
    Swap(moved);
    return *this;
  }
  ~TrackedRef() {
    // The factory may be destroyed as soon as the count reaches zero, and
    // the event exists by then: the factory creates it before it drops its
    // own reference.
    if (factory_ && factory_->live_tracked_refs_.fetch_sub(1) == 1)
      factory_->ready_to_destroy_->Signal();
  }

  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  friend class TrackedRefFactory<T>;

  TrackedRef(T* ptr, TrackedRefFactory<T>* factory)
      : ptr_(ptr), factory_(factory) {
    factory_->live_tracked_refs_.fetch_add(1);
  }

  void Swap(TrackedRef& other) {
    std::swap(ptr_, other.ptr_);
    std::swap(factory_, other.factory_);
  }

  T* ptr_;
  TrackedRefFactory<T>* factory_;
};

template <class T>
class TrackedRefFactory {
 public:
  explicit TrackedRefFactory(T* ptr)
      : ptr_(ptr), self_ref_(new TrackedRef<T>(ptr_, this)) {
    DCHECK(ptr_);
  }
  TrackedRefFactory(const TrackedRefFactory&) = delete;
  TrackedRefFactory& operator=(const TrackedRefFactory&) = delete;

  // Blocks until every TrackedRef it handed out is gone.
  ~TrackedRefFactory() {
    ready_to_destroy_ = std::make_unique<WaitableEvent>(
        WaitableEvent::ResetPolicy::MANUAL,
        WaitableEvent::InitialState::NOT_SIGNALED);
    self_ref_.reset();
    ready_to_destroy_->Wait();
  }

  TrackedRef<T> GetTrackedRef() {
    // Handing out a reference while the owner is being destroyed would let
    // it outlive its target.
    DCHECK(self_ref_);
    return TrackedRef<T>(ptr_, this);
  }

  // The live references, the factory's own included.
  int32_t NumLiveTrackedRefsForTesting() const {
    return live_tracked_refs_.load();
  }

 private:
  friend class TrackedRef<T>;

  T* const ptr_;
  // Starts at 0; the factory's own reference (made in the constructor)
  // brings it to 1, so it reaches 0 only after the destructor has begun.
  std::atomic<int32_t> live_tracked_refs_{0};
  std::unique_ptr<WaitableEvent> ready_to_destroy_;
  std::unique_ptr<TrackedRef<T>> self_ref_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_TRACKED_REF_H_
