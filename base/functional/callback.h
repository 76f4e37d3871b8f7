// OnceCallback and RepeatingCallback: a function or method packed with the
// arguments it is to be called with. Made by BindOnce / BindRepeating
// (bind.h).
//
// A OnceCallback runs at most once and is consumed by running:
//   OnceCallback<int(std::string)> cb = BindOnce(&Parse, options);
//   int n = std::move(cb).Run("42");  // cb is null from here on
// A RepeatingCallback may be copied and run any number of times; its copies
// share one state. Either converts from a RepeatingCallback of the same
// signature to a OnceCallback, not the other way.
//
// A callback object is used by one thread at a time; copies may live on
// different threads, and the bound arguments are destroyed where the last
// copy dies. IsCancelled() and MaybeValid() may be asked on any thread.
#ifndef BASE_FUNCTIONAL_CALLBACK_H_
#define BASE_FUNCTIONAL_CALLBACK_H_

#include <stddef.h>

#include <utility>

#include "base/functional/callback_forward.h"
#include "base/functional/callback_internal.h"

namespace mav_base {

template <typename R, typename... Args>
class OnceCallback<R(Args...)> : public internal::CallbackBase {
 public:
  using ResultType = R;
  using RunType = R(Args...);
  using PolymorphicInvoke = R (*)(internal::BindStateBase*, Args&&...);

  constexpr OnceCallback() = default;
  OnceCallback(std::nullptr_t) = delete;

  // Adopts a state made by the bind functions.
  explicit OnceCallback(internal::BindStateBase* bind_state)
      : internal::CallbackBase(bind_state) {}

  OnceCallback(const OnceCallback&) = delete;
  OnceCallback& operator=(const OnceCallback&) = delete;
  OnceCallback(OnceCallback&&) noexcept = default;
  OnceCallback& operator=(OnceCallback&&) noexcept = default;

  OnceCallback(RepeatingCallback<RunType> other)
      : internal::CallbackBase(std::move(other)) {}

  OnceCallback& operator=(RepeatingCallback<RunType> other) {
    static_cast<internal::CallbackBase&>(*this) = std::move(other);
    return *this;
  }

  // Running consumes the callback: write std::move(cb).Run(...).
  R Run(Args... args) const& = delete;

  // The callback is null from the start of the call; the state (and the
  // bound arguments) go when the call returns.
  R Run(Args... args) && {
    OnceCallback cb = std::move(*this);
    PolymorphicInvoke f =
        reinterpret_cast<PolymorphicInvoke>(cb.polymorphic_invoke());
    return f(cb.bind_state_.get(), std::forward<Args>(args)...);
  }
};

template <typename R, typename... Args>
class RepeatingCallback<R(Args...)> : public internal::CallbackBaseCopyable {
 public:
  using ResultType = R;
  using RunType = R(Args...);
  using PolymorphicInvoke = R (*)(internal::BindStateBase*, Args&&...);

  constexpr RepeatingCallback() = default;
  RepeatingCallback(std::nullptr_t) = delete;

  explicit RepeatingCallback(internal::BindStateBase* bind_state)
      : internal::CallbackBaseCopyable(bind_state) {}

  RepeatingCallback(const RepeatingCallback&) = default;
  RepeatingCallback& operator=(const RepeatingCallback&) = default;
  RepeatingCallback(RepeatingCallback&&) noexcept = default;
  RepeatingCallback& operator=(RepeatingCallback&&) noexcept = default;

  // Bound arguments are passed by reference and stay in the state.
  R Run(Args... args) const& {
    PolymorphicInvoke f =
        reinterpret_cast<PolymorphicInvoke>(this->polymorphic_invoke());
    return f(this->bind_state_.get(), std::forward<Args>(args)...);
  }
};

}  // namespace mav_base

#endif  // BASE_FUNCTIONAL_CALLBACK_H_
