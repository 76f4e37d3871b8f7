// Intrusive reference counting: RefCounted<T> for objects used on one
// sequence, RefCountedThreadSafe<T> for objects shared across threads, and
// RefCountedData<T> to share one plain value. Held through scoped_refptr.
#ifndef BASE_MEMORY_REF_COUNTED_H_
#define BASE_MEMORY_REF_COUNTED_H_

#include <stdint.h>

#include <utility>

#include "base/memory/atomic_ref_count.h"
#include "base/memory/scoped_refptr.h"

namespace mav_base {
namespace subtle {

// Where a count starts: most objects get their first reference from the
// first scoped_refptr that takes them; a few adopt one at construction.
enum StartRefCountFromZeroTag { kStartRefCountFromZeroTag };
enum StartRefCountFromOneTag { kStartRefCountFromOneTag };

// The plain count of RefCounted<T>. All references live on one sequence at a
// time.
class RefCountedBase {
 public:
  RefCountedBase(const RefCountedBase&) = delete;
  RefCountedBase& operator=(const RefCountedBase&) = delete;

  bool HasOneRef() const { return ref_count_ == 1; }
  bool HasAtLeastOneRef() const { return ref_count_ >= 1; }

 protected:
  explicit RefCountedBase(StartRefCountFromZeroTag) {}
  explicit RefCountedBase(StartRefCountFromOneTag) : ref_count_(1) {}
  ~RefCountedBase() = default;

  void AddRef() const { AddRefImpl(); }

  // True when this released the last reference; the caller then deletes.
  bool Release() const {
    ReleaseImpl();
    return ref_count_ == 0;
  }

 private:
  // Both end the process when the count wraps.
  void AddRefImpl() const;
  void ReleaseImpl() const;

  // Unsigned so that a wrap in either direction is defined and caught.
  mutable uint32_t ref_count_ = 0;
};

// The atomic count of RefCountedThreadSafe<T>.
class RefCountedThreadSafeBase {
 public:
  RefCountedThreadSafeBase(const RefCountedThreadSafeBase&) = delete;
  RefCountedThreadSafeBase& operator=(const RefCountedThreadSafeBase&) = delete;

  // Only meaningful while the caller holds a reference: another thread may
  // change the count right after.
  bool HasOneRef() const { return ref_count_.IsOne(); }
  bool HasAtLeastOneRef() const { return !ref_count_.IsZero(); }

 protected:
  explicit constexpr RefCountedThreadSafeBase(StartRefCountFromZeroTag) {}
  explicit constexpr RefCountedThreadSafeBase(StartRefCountFromOneTag)
      : ref_count_(1) {}
  ~RefCountedThreadSafeBase() = default;

  void AddRef() const { ref_count_.Increment(); }

  // For objects that adopt their first reference: adding one to an object
  // that has none is a use after release and ends the process.
  void AddRefWithCheck() const;

  // True when this released the last reference; the caller then destroys.
  bool Release() const { return !ref_count_.Decrement(); }

 private:
  mutable AtomicRefCount ref_count_{0};
};

}  // namespace subtle

template <class T>
class RefCounted;

template <typename T>
struct DefaultRefCountedTraits {
  static void Destruct(const T* x) { RefCounted<T>::DeleteInternal(x); }
};

// Base of a class counted on one sequence. The class's destructor should be
// private or protected, with `friend class RefCounted<T>;`.
template <class T>
class RefCounted : public subtle::RefCountedBase {
 public:
  RefCounted() : subtle::RefCountedBase(subtle::kStartRefCountFromZeroTag) {}
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  void AddRef() const { subtle::RefCountedBase::AddRef(); }

  void Release() const {
    if (subtle::RefCountedBase::Release())
      DefaultRefCountedTraits<T>::Destruct(static_cast<const T*>(this));
  }

 protected:
  ~RefCounted() = default;

 private:
  friend struct DefaultRefCountedTraits<T>;
  template <typename U>
  static void DeleteInternal(const U* x) {
    delete x;
  }
};

template <class T, typename Traits>
class RefCountedThreadSafe;

// Deletes the object when its last reference goes.
template <typename T>
struct DefaultRefCountedThreadSafeTraits {
  static void Destruct(const T* x) {
    RefCountedThreadSafe<T, DefaultRefCountedThreadSafeTraits>::DeleteInternal(
        x);
  }
};

// Base of a class shared across threads. The last Release() destroys the
// object through Traits::Destruct on the thread that made it. The class's
// destructor should be private or protected, with
// `friend class RefCountedThreadSafe<T>;`.
template <class T, typename Traits = DefaultRefCountedThreadSafeTraits<T>>
class RefCountedThreadSafe : public subtle::RefCountedThreadSafeBase {
 public:
  RefCountedThreadSafe()
      : subtle::RefCountedThreadSafeBase(subtle::kStartRefCountFromZeroTag) {}
  RefCountedThreadSafe(const RefCountedThreadSafe&) = delete;
  RefCountedThreadSafe& operator=(const RefCountedThreadSafe&) = delete;

  void AddRef() const { subtle::RefCountedThreadSafeBase::AddRef(); }

  void Release() const {
    if (subtle::RefCountedThreadSafeBase::Release())
      Traits::Destruct(static_cast<const T*>(this));
  }

 protected:
  ~RefCountedThreadSafe() = default;

 private:
  friend struct DefaultRefCountedThreadSafeTraits<T>;
  template <typename U>
  static void DeleteInternal(const U* x) {
    delete x;
  }
};

// One value of any type in a thread-safe counted box.
template <typename T>
class RefCountedData : public RefCountedThreadSafe<RefCountedData<T>> {
 public:
  RefCountedData() : data() {}
  RefCountedData(const T& in_value) : data(in_value) {}
  RefCountedData(T&& in_value) : data(std::move(in_value)) {}
  template <typename... Args>
  explicit RefCountedData(std::in_place_t, Args&&... args)
      : data(std::forward<Args>(args)...) {}

  T data;

 private:
  friend class RefCountedThreadSafe<RefCountedData<T>>;
  ~RefCountedData() = default;
};

}  // namespace mav_base

#endif  // BASE_MEMORY_REF_COUNTED_H_
