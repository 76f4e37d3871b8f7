// CancelableCallback: wraps a callback so that its owner can revoke what it
// has handed out.
//
//   CancelableOnceClosure retry_;
//   retry_.Reset(BindOnce(&Mixer::Retry, Unretained(this)));
//   task_runner->PostDelayedTask(location, retry_.callback(), delay);
//   ...
//   retry_.Cancel();  // the posted task now does nothing
//
// callback() hands out a forwarder bound to a weak pointer to the wrapper.
// Cancel(), Reset() and the wrapper's destruction invalidate every forwarder
// handed out so far; such a forwarder does nothing when run and reports
// itself cancelled to the task queue that asks. Of several forwarders of a
// once callback at most one ever runs it.
//
// The wrapper lives on one sequence, and its forwarders run there; they may
// be moved to, asked about and dropped on any thread.
#ifndef BASE_FUNCTIONAL_CANCELABLE_CALLBACK_H_
#define BASE_FUNCTIONAL_CANCELABLE_CALLBACK_H_

#include <type_traits>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"

namespace mav_base {
namespace internal {

template <typename CallbackType>
class CancelableCallbackImpl {
 public:
  using RunType = typename CallbackType::RunType;
  static_assert(std::is_void_v<typename CallbackType::ResultType>,
                "a cancelable callback returns void");

  CancelableCallbackImpl() = default;
  explicit CancelableCallbackImpl(CallbackType callback)
      : callback_(std::move(callback)) {}
  CancelableCallbackImpl(const CancelableCallbackImpl&) = delete;
  CancelableCallbackImpl& operator=(const CancelableCallbackImpl&) = delete;

  // The factory goes first, so forwarders are cancelled before the wrapped
  // callback is destroyed.
  ~CancelableCallbackImpl() = default;

  // Cancels what was handed out before and wraps `callback`.
  void Reset(CallbackType callback) {
    Cancel();
    callback_ = std::move(callback);
  }

  void Cancel() {
    weak_ptr_factory_.InvalidateWeakPtrs();
    callback_.Reset();
  }

  // True when nothing is wrapped: never set, cancelled, or (once form)
  // already run.
  bool IsCancelled() const { return callback_.is_null(); }

  // A new forwarder, or a null callback when nothing is wrapped.
  CallbackType callback() const {
    return MakeForwarder(static_cast<RunType*>(nullptr));
  }

 private:
  static constexpr bool kIsOnce = IsOnceCallback<CallbackType>::value;

  template <typename... Args>
  CallbackType MakeForwarder(void (*)(Args...)) const {
    if (callback_.is_null())
      return CallbackType();
    if constexpr (kIsOnce) {
      return BindOnce(&CancelableCallbackImpl::ForwardOnce<Args...>,
                      weak_ptr_factory_.GetWeakPtr());
    } else {
      return BindRepeating(&CancelableCallbackImpl::ForwardRepeating<Args...>,
                           weak_ptr_factory_.GetWeakPtr());
    }
  }

  template <typename... Args>
  void ForwardOnce(Args... args) {
    // No other forwarder may run it after this one.
    weak_ptr_factory_.InvalidateWeakPtrs();
    std::move(callback_).Run(std::forward<Args>(args)...);
  }

  template <typename... Args>
  void ForwardRepeating(Args... args) {
    // A copy, so the callback survives being cancelled or replaced by its
    // own run.
    CallbackType callback = callback_;
    callback.Run(std::forward<Args>(args)...);
  }

  CallbackType callback_;
  WeakPtrFactory<CancelableCallbackImpl> weak_ptr_factory_{this};
};

}  // namespace internal

using internal::CancelableCallbackImpl;

template <typename Signature>
using CancelableOnceCallback =
    internal::CancelableCallbackImpl<OnceCallback<Signature>>;
using CancelableOnceClosure = CancelableOnceCallback<void()>;

template <typename Signature>
using CancelableRepeatingCallback =
    internal::CancelableCallbackImpl<RepeatingCallback<Signature>>;
using CancelableRepeatingClosure = CancelableRepeatingCallback<void()>;

// The once form, the one the runtime's users hold.
template <typename Signature>
using CancelableCallback = CancelableOnceCallback<Signature>;

}  // namespace mav_base

#endif  // BASE_FUNCTIONAL_CANCELABLE_CALLBACK_H_
