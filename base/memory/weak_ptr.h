// Weak pointers: let posted tasks and observers refer to an object that may
// be destroyed before they run.
//
// An object hands them out through a WeakPtrFactory member (declared last, so
// that it is destroyed first) or by deriving from SupportsWeakPtr. A WeakPtr
// may be copied, moved and destroyed on any thread, and asked whether it is
// valid on any thread, but only a "no" is final there: the object is used,
// and its pointers invalidated, only on the sequence that owns it.
//
//   class Controller {
//    public:
//     void SpawnWorker() { Worker::Start(weak_factory_.GetWeakPtr()); }
//     void WorkComplete(const Result& result) { ... }
//    private:
//     WeakPtrFactory<Controller> weak_factory_{this};
//   };
#ifndef BASE_MEMORY_WEAK_PTR_H_
#define BASE_MEMORY_WEAK_PTR_H_

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/atomic_flag.h"

namespace mav_base {

template <typename T>
class SupportsWeakPtr;
template <typename T>
class WeakPtr;

namespace internal {

// A counted link to the liveness mark of one generation of weak pointers.
class WeakReference {
 public:
  // Shared by the owner and every weak reference of one generation; freed
  // when the last of them lets go. The mark is set once, on the owner's
  // sequence, and read anywhere.
  class Flag : public RefCountedThreadSafe<Flag> {
   public:
    Flag();

    void Invalidate() { invalidated_.Set(); }
    bool IsValid() const { return !invalidated_.IsSet(); }
    bool MaybeValid() const { return !invalidated_.IsSet(); }

   private:
    friend class RefCountedThreadSafe<Flag>;
    ~Flag();

    AtomicFlag invalidated_;
  };

  WeakReference();
  explicit WeakReference(const scoped_refptr<Flag>& flag);
  ~WeakReference();

  WeakReference(const WeakReference& other);
  WeakReference& operator=(const WeakReference& other);
  WeakReference(WeakReference&& other) noexcept;
  WeakReference& operator=(WeakReference&& other) noexcept;

  // True while a flag is held and its mark is not set.
  bool IsValid() const { return flag_ && flag_->IsValid(); }
  bool MaybeValid() const { return flag_ && flag_->MaybeValid(); }

 private:
  scoped_refptr<const Flag> flag_;
};

// Holds the flag of the current generation. Always holds one.
class WeakReferenceOwner {
 public:
  WeakReferenceOwner();
  ~WeakReferenceOwner();
  WeakReferenceOwner(const WeakReferenceOwner&) = delete;
  WeakReferenceOwner& operator=(const WeakReferenceOwner&) = delete;

  WeakReference GetRef() const;

  // True while some weak reference of the current generation is alive.
  bool HasRefs() const { return !flag_->HasOneRef(); }

  // Kills every reference handed out so far; later ones are valid again.
  void Invalidate();

 private:
  scoped_refptr<WeakReference::Flag> flag_;
};

// The untyped part of WeakPtr<T>: the reference and the object address.
class WeakPtrBase {
 public:
  WeakPtrBase();
  ~WeakPtrBase();

  WeakPtrBase(const WeakPtrBase& other) = default;
  WeakPtrBase(WeakPtrBase&& other) noexcept = default;
  WeakPtrBase& operator=(const WeakPtrBase& other) = default;
  WeakPtrBase& operator=(WeakPtrBase&& other) noexcept = default;

  void reset() {
    ref_ = internal::WeakReference();
    ptr_ = 0;
  }

  // May be asked on any thread; only false is final there.
  bool MaybeValid() const { return ref_.MaybeValid(); }

 protected:
  WeakPtrBase(const WeakReference& ref, uintptr_t ptr);

  WeakReference ref_;
  // An integer, so that the address of a dead object is never a pointer
  // anyone could follow.
  uintptr_t ptr_;
};

// The untyped part of WeakPtrFactory<T>.
class WeakPtrFactoryBase {
 protected:
  explicit WeakPtrFactoryBase(uintptr_t ptr);
  ~WeakPtrFactoryBase();
  WeakPtrFactoryBase(const WeakPtrFactoryBase&) = delete;
  WeakPtrFactoryBase& operator=(const WeakPtrFactoryBase&) = delete;

  internal::WeakReferenceOwner weak_reference_owner_;
  uintptr_t ptr_;
};

// Lets the free AsWeakPtr() find the SupportsWeakPtr<Base> of a derived
// class.
class SupportsWeakPtrBase {
 public:
  template <typename Derived>
  static WeakPtr<Derived> StaticAsWeakPtr(Derived* t) {
    static_assert(std::is_base_of_v<SupportsWeakPtrBase, Derived>,
                  "AsWeakPtr needs a class that derives from SupportsWeakPtr");
    return AsWeakPtrImpl<Derived>(t, t);
  }

 private:
  // Deduces Base from the derived-to-base conversion.
  template <typename Derived, typename Base>
  static WeakPtr<Derived> AsWeakPtrImpl(Derived* t,
                                        const SupportsWeakPtr<Base>*);
};

}  // namespace internal

template <typename T>
class WeakPtrFactory;

// A pointer that yields null once its object is gone or its factory was
// invalidated. Two words: the shared flag and the address. Dereference it
// only on the object's own sequence.
template <typename T>
class WeakPtr : public internal::WeakPtrBase {
 public:
  WeakPtr() = default;
  WeakPtr(std::nullptr_t) {}

  // From a pointer to a derived class. The address is adjusted only while
  // the object is alive, so a dead object is never touched.
  template <typename U>
  requires std::is_convertible_v<U*, T*> WeakPtr(const WeakPtr<U>& other)
      : WeakPtrBase(other) {
    ptr_ = other.get() ? reinterpret_cast<uintptr_t>(
                             static_cast<T*>(reinterpret_cast<U*>(other.ptr_)))
                       : 0;
  }
  template <typename U>
  requires std::is_convertible_v<U*, T*> WeakPtr& operator=(
      const WeakPtr<U>& other) {
    return *this = WeakPtr(other);
  }

  T* get() const {
    return ref_.IsValid() ? reinterpret_cast<T*>(ptr_) : nullptr;
  }

  T& operator*() const {
    CHECK(ref_.IsValid());
    return *get();
  }
  T* operator->() const {
    CHECK(ref_.IsValid());
    return get();
  }

  explicit operator bool() const { return get() != nullptr; }

  bool operator==(std::nullptr_t) const { return get() == nullptr; }

 private:
  friend class internal::SupportsWeakPtrBase;
  template <typename U>
  friend class SupportsWeakPtr;
  template <typename U>
  friend class WeakPtr;
  friend class WeakPtrFactory<T>;

  WeakPtr(const internal::WeakReference& ref, T* ptr)
      : WeakPtrBase(ref, reinterpret_cast<uintptr_t>(ptr)) {}
};

// Hands out weak pointers to the object it is a member of. Lives on that
// object's sequence. Its destruction, or InvalidateWeakPtrs(), makes every
// pointer handed out so far yield null.
template <class T>
class WeakPtrFactory : public internal::WeakPtrFactoryBase {
 public:
  explicit WeakPtrFactory(T* ptr)
      : WeakPtrFactoryBase(reinterpret_cast<uintptr_t>(ptr)) {}
  ~WeakPtrFactory() = default;

  WeakPtr<T> GetWeakPtr() const {
    return WeakPtr<T>(weak_reference_owner_.GetRef(),
                      reinterpret_cast<T*>(ptr_));
  }

  void InvalidateWeakPtrs() { weak_reference_owner_.Invalidate(); }

  bool HasWeakPtrs() const { return weak_reference_owner_.HasRefs(); }
};

// A base class for objects that hand out weak pointers to themselves, for
// classes that cannot hold a factory member. The pointers die when the
// object's destructor reaches this base; when that is too late (the derived
// part is already gone), use a WeakPtrFactory member instead.
template <class T>
class SupportsWeakPtr : public internal::SupportsWeakPtrBase {
 public:
  SupportsWeakPtr() = default;
  SupportsWeakPtr(const SupportsWeakPtr&) = delete;
  SupportsWeakPtr& operator=(const SupportsWeakPtr&) = delete;

  WeakPtr<T> AsWeakPtr() {
    return WeakPtr<T>(weak_reference_owner_.GetRef(), static_cast<T*>(this));
  }

 protected:
  ~SupportsWeakPtr() = default;

  void InvalidateWeakPtrs() { weak_reference_owner_.Invalidate(); }
  bool HasWeakPtrs() const { return weak_reference_owner_.HasRefs(); }

 private:
  friend class internal::SupportsWeakPtrBase;

  internal::WeakReferenceOwner weak_reference_owner_;
};

namespace internal {

template <typename Derived, typename Base>
WeakPtr<Derived> SupportsWeakPtrBase::AsWeakPtrImpl(
    Derived* t,
    const SupportsWeakPtr<Base>* base) {
  return WeakPtr<Derived>(base->weak_reference_owner_.GetRef(), t);
}

}  // namespace internal

// A weak pointer of the derived type to an object whose base derives from
// SupportsWeakPtr<Base>:
//   class Base : public SupportsWeakPtr<Base> {};
//   class Derived : public Base {};
//   WeakPtr<Derived> ptr = AsWeakPtr(&derived);
template <typename T>
WeakPtr<T> AsWeakPtr(T* t) {
  return internal::SupportsWeakPtrBase::StaticAsWeakPtr<T>(t);
}

}  // namespace mav_base

#endif  // BASE_MEMORY_WEAK_PTR_H_
