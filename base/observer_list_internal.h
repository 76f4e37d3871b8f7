// How an ObserverList stores one observer. Two adapters: a raw pointer, and
// a weak pointer to a CheckedObserver that tells a removed entry (cleared)
// from an observer that died in the list (invalidated). Used on the list's
// sequence only.
#ifndef BASE_OBSERVER_LIST_INTERNAL_H_
#define BASE_OBSERVER_LIST_INTERNAL_H_

#include <stdint.h>

#include <type_traits>
#include <utility>

#include "base/logging.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list_types.h"

namespace mav_base {
namespace internal {

class UncheckedObserverAdapter {
 public:
  explicit UncheckedObserverAdapter(const void* observer)
      : ptr_(const_cast<void*>(observer)) {}
  UncheckedObserverAdapter(const UncheckedObserverAdapter&) = delete;
  UncheckedObserverAdapter& operator=(const UncheckedObserverAdapter&) = delete;
  UncheckedObserverAdapter(UncheckedObserverAdapter&&) = default;
  UncheckedObserverAdapter& operator=(UncheckedObserverAdapter&&) = default;

  void MarkForRemoval() { ptr_ = nullptr; }
  bool IsMarkedForRemoval() const { return !ptr_; }
  template <class ObserverType>
  bool IsEqual(const ObserverType* rhs) const {
    return ptr_ == static_cast<const void*>(rhs);
  }

  template <class ObserverType>
  static ObserverType* Get(const UncheckedObserverAdapter& adapter) {
    return static_cast<ObserverType*>(adapter.ptr_);
  }

 private:
  void* ptr_;
};

// A weak pointer that can tell "reset by its holder" from "its object is
// gone".
class ObserverWeakPtr : public WeakPtr<CheckedObserver> {
 public:
  ObserverWeakPtr() = default;
  explicit ObserverWeakPtr(WeakPtr<CheckedObserver> weak_ptr)
      : WeakPtr<CheckedObserver>(std::move(weak_ptr)) {}

  // The object died while this still pointed at it.
  bool WasInvalidated() const { return ptr_ != 0 && !ref_.IsValid(); }
  // Reset by the holder (or never set).
  bool WasCleared() const { return ptr_ == 0; }
};

class CheckedObserverAdapter {
 public:
  explicit CheckedObserverAdapter(const CheckedObserver* observer)
      : weak_ptr_(
            const_cast<CheckedObserver*>(observer)->factory_.GetWeakPtr()) {}
  CheckedObserverAdapter(const CheckedObserverAdapter&) = delete;
  CheckedObserverAdapter& operator=(const CheckedObserverAdapter&) = delete;
  CheckedObserverAdapter(CheckedObserverAdapter&&) = default;
  CheckedObserverAdapter& operator=(CheckedObserverAdapter&&) = default;

  void MarkForRemoval() { weak_ptr_.reset(); }
  // An observer that died in the list is not marked: the iteration stops
  // at it and Get() ends the process.
  bool IsMarkedForRemoval() const { return weak_ptr_.WasCleared(); }
  // Compared as CheckedObserver pointers: the base may sit at an offset
  // inside the observer.
  template <class ObserverType>
  bool IsEqual(const ObserverType* rhs) const {
    return !weak_ptr_.WasCleared() &&
           weak_ptr_.get() == static_cast<const CheckedObserver*>(rhs);
  }

  template <class ObserverType>
  static ObserverType* Get(const CheckedObserverAdapter& adapter) {
    adapter.CheckAlive();
    return static_cast<ObserverType*>(adapter.weak_ptr_.get());
  }

 private:
  void CheckAlive() const {
    // Checked observers must remove themselves before they die.
    CHECK(!weak_ptr_.WasInvalidated());
  }

  ObserverWeakPtr weak_ptr_;
};

// Checked storage for CheckedObserver subclasses, raw pointers otherwise.
template <class ObserverType>
using DefaultObserverAdapter =
    std::conditional_t<std::is_base_of_v<CheckedObserver, ObserverType>,
                       CheckedObserverAdapter,
                       UncheckedObserverAdapter>;

// The link of a live iterator in its list's ring of live iterators.
struct ObserverListIterLink {
  ObserverListIterLink* prev = this;
  ObserverListIterLink* next = this;

  bool IsLinked() const { return next != this; }

  void InsertBefore(ObserverListIterLink* node) {
    prev = node->prev;
    next = node;
    node->prev->next = this;
    node->prev = this;
  }

  void Unlink() {
    prev->next = next;
    next->prev = prev;
    prev = next = this;
  }
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_OBSERVER_LIST_INTERNAL_H_
