// scoped_refptr<T>: the owning smart pointer of intrusively counted objects.
#ifndef BASE_MEMORY_SCOPED_REFPTR_H_
#define BASE_MEMORY_SCOPED_REFPTR_H_

#include <stddef.h>

#include <compare>
#include <type_traits>
#include <utility>

namespace mav_base {

template <class T>
class scoped_refptr;

namespace subtle {
// Marks the construction that takes over a reference the object already
// holds (its count started at 1) instead of adding one.
enum AdoptRefTag { kAdoptRefTag };
}  // namespace subtle

// Takes over the first reference of an object whose count starts at 1.
template <typename T>
scoped_refptr<T> AdoptRef(T* obj) {
  return scoped_refptr<T>(obj, subtle::kAdoptRefTag);
}

// One raw pointer to an object with AddRef() and Release(). Holding it keeps
// the object alive; the last release destroys it on the releasing thread.
// One scoped_refptr is used by one thread at a time; several scoped_refptrs
// to a thread-safe counted object may live on different threads.
template <class T>
class scoped_refptr {
 public:
  using element_type = T;

  constexpr scoped_refptr() = default;
  constexpr scoped_refptr(std::nullptr_t) {}

  // Adds a reference when `p` is not null.
  scoped_refptr(T* p) : ptr_(p) {
    if (ptr_)
      AddRef(ptr_);
  }

  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.ptr_) {}

  template <typename U>
  requires std::is_convertible_v<U*, T*> scoped_refptr(
      const scoped_refptr<U>& r)
      : scoped_refptr(r.get()) {}

  scoped_refptr(scoped_refptr&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }

  template <typename U>
  requires std::is_convertible_v<U*, T*> scoped_refptr(scoped_refptr<U>&& r)
  noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }

  ~scoped_refptr() {
    if (ptr_)
      Release(ptr_);
  }

  T* get() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }

  scoped_refptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // The new object gains its reference before the old one loses its own, so
  // assigning the pointer already held keeps the object alive.
  scoped_refptr& operator=(T* p) { return *this = scoped_refptr(p); }

  // Copy and move assignment both go through the by-value parameter.
  scoped_refptr& operator=(scoped_refptr r) noexcept {
    swap(r);
    return *this;
  }

  void reset() { scoped_refptr().swap(*this); }

  // Gives up ownership without releasing; the caller takes the reference.
  [[nodiscard]] T* release() {
    T* ptr = ptr_;
    ptr_ = nullptr;
    return ptr;
  }

  void swap(scoped_refptr& r) noexcept { std::swap(ptr_, r.ptr_); }

  explicit operator bool() const { return ptr_ != nullptr; }

  template <typename U>
  bool operator==(const scoped_refptr<U>& rhs) const {
    return ptr_ == rhs.get();
  }
  template <typename U>
  bool operator==(const U* rhs) const {
    return ptr_ == rhs;
  }
  bool operator==(std::nullptr_t) const { return ptr_ == nullptr; }

  template <typename U>
  std::strong_ordering operator<=>(const scoped_refptr<U>& rhs) const {
    return std::compare_three_way()(ptr_, rhs.get());
  }

 private:
  template <typename U>
  friend class scoped_refptr;
  template <typename U>
  friend scoped_refptr<U> AdoptRef(U* obj);

  scoped_refptr(T* p, subtle::AdoptRefTag) : ptr_(p) {}

  // Non-inline so that headers may hold a scoped_refptr to a type they only
  // declare.
  static void AddRef(T* ptr);
  static void Release(T* ptr);

  T* ptr_ = nullptr;
};

template <typename T>
void scoped_refptr<T>::AddRef(T* ptr) {
  ptr->AddRef();
}

template <typename T>
void scoped_refptr<T>::Release(T* ptr) {
  ptr->Release();
}

// Allocates a T and returns the first reference to it (count 1).
template <typename T, typename... Args>
scoped_refptr<T> MakeRefCounted(Args&&... args) {
  return scoped_refptr<T>(new T(std::forward<Args>(args)...));
}

// Deduces the type: WrapRefCounted(new Foo(...)).
template <typename T>
scoped_refptr<T> WrapRefCounted(T* t) {
  return scoped_refptr<T>(t);
}

}  // namespace mav_base

// The runtime names the pointer without the namespace, as it does a
// built-in type.
using mav_base::scoped_refptr;

#endif  // BASE_MEMORY_SCOPED_REFPTR_H_
