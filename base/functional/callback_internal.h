// The type-erased parts of the callbacks: the shared state and the base
// classes of OnceCallback and RepeatingCallback. Not for use outside
// base/functional.
#ifndef BASE_FUNCTIONAL_CALLBACK_INTERNAL_H_
#define BASE_FUNCTIONAL_CALLBACK_INTERNAL_H_

#include "base/functional/callback_forward.h"
#include "base/memory/ref_counted.h"

namespace mav_base {
namespace internal {

enum class CancellationQueryMode {
  kIsCancelled = 0,
  kMaybeValid = 1,
};

template <typename Functor, typename... BoundArgs>
struct BindState;

// The state a bound callback shares among its copies: the reference count,
// the entry that runs it, the entry that destroys it and the cancellation
// query. BindState adds the functor and the bound arguments. The count is
// atomic, so the copies may live on different threads; the last release
// destroys the state (and the bound arguments) on the releasing thread.
class BindStateBase : public subtle::RefCountedThreadSafeBase {
 public:
  using InvokeFuncStorage = void (*)();
  using DestructorFunc = void (*)(const BindStateBase*);
  using QueryFunc = bool (*)(const BindStateBase*, CancellationQueryMode);

  BindStateBase(const BindStateBase&) = delete;
  BindStateBase& operator=(const BindStateBase&) = delete;

 private:
  // For states that cannot be cancelled.
  BindStateBase(InvokeFuncStorage polymorphic_invoke,
                DestructorFunc destructor);
  BindStateBase(InvokeFuncStorage polymorphic_invoke,
                DestructorFunc destructor,
                QueryFunc query_cancellation_traits);
  ~BindStateBase() = default;

  friend class CallbackBase;
  friend class scoped_refptr<BindStateBase>;
  template <typename Functor, typename... BoundArgs>
  friend struct BindState;

  // The creating callback adopts the first reference; every further one is
  // taken from a live callback.
  void AddRef() const { AddRefWithCheck(); }
  void Release() const {
    if (subtle::RefCountedThreadSafeBase::Release())
      destructor_(this);
  }

  bool IsCancelled() const {
    return query_cancellation_traits_(this,
                                      CancellationQueryMode::kIsCancelled);
  }
  bool MaybeValid() const {
    return query_cancellation_traits_(this, CancellationQueryMode::kMaybeValid);
  }

  // Cast back to the typed entry by the callback's Run.
  InvokeFuncStorage polymorphic_invoke_;
  DestructorFunc destructor_;
  QueryFunc query_cancellation_traits_;
};

// What OnceCallback and RepeatingCallback share: one pointer to the state;
// null means the callback is null. Move-only; one callback object is used by
// one thread at a time.
class CallbackBase {
 public:
  CallbackBase(CallbackBase&& other) noexcept = default;
  CallbackBase& operator=(CallbackBase&& other) noexcept = default;

  bool is_null() const { return !bind_state_; }
  explicit operator bool() const { return !is_null(); }

  // Whether the callback will do nothing when run (its weak receiver is
  // gone); final once true. May be asked on any thread. Not for a null
  // callback.
  bool IsCancelled() const;

  // False only when the callback is certainly cancelled; a true answer may
  // be out of date by the time it is read on another thread. Not for a null
  // callback.
  bool MaybeValid() const;

  // Releases the state; the callback becomes null.
  void Reset();

 protected:
  using InvokeFuncStorage = BindStateBase::InvokeFuncStorage;

  constexpr CallbackBase() = default;
  // Adopts the state's first reference.
  explicit CallbackBase(BindStateBase* bind_state);
  ~CallbackBase();

  InvokeFuncStorage polymorphic_invoke() const {
    return bind_state_->polymorphic_invoke_;
  }

  scoped_refptr<BindStateBase> bind_state_;
};

// Adds copying (one more reference to the same state) for RepeatingCallback.
class CallbackBaseCopyable : public CallbackBase {
 public:
  CallbackBaseCopyable(const CallbackBaseCopyable& other);
  CallbackBaseCopyable(CallbackBaseCopyable&& other) noexcept = default;
  CallbackBaseCopyable& operator=(const CallbackBaseCopyable& other);
  CallbackBaseCopyable& operator=(CallbackBaseCopyable&& other) noexcept =
      default;

 protected:
  constexpr CallbackBaseCopyable() = default;
  explicit CallbackBaseCopyable(BindStateBase* bind_state)
      : CallbackBase(bind_state) {}
  ~CallbackBaseCopyable() = default;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_FUNCTIONAL_CALLBACK_INTERNAL_H_
