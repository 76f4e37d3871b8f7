// The template machinery behind BindOnce and BindRepeating: what a functor
// looks like (FunctorTraits), the typed state (BindState) and the entries
// that run it (Invoker). Not for use outside base/functional.
#ifndef BASE_FUNCTIONAL_BIND_INTERNAL_H_
#define BASE_FUNCTIONAL_BIND_INTERNAL_H_

#include <stddef.h>

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/functional/callback.h"
#include "base/functional/callback_internal.h"
#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"

namespace mav_base {
namespace internal {

// --- Bound-argument wrappers ------------------------------------------------

// Passes a pointer the callback neither owns nor keeps alive.
template <typename T>
class UnretainedWrapper {
 public:
  explicit UnretainedWrapper(T* o) : ptr_(o) {}
  T* get() const { return ptr_; }

 private:
  T* ptr_;
};

// Owns the object and passes a pointer to it; the object dies with the
// state, whether or not the callback ran.
template <typename T, typename Deleter = std::default_delete<T>>
class OwnedWrapper {
 public:
  explicit OwnedWrapper(T* o) : ptr_(o) {}
  explicit OwnedWrapper(std::unique_ptr<T, Deleter>&& ptr)
      : ptr_(std::move(ptr)) {}
  OwnedWrapper(OwnedWrapper&&) noexcept = default;
  OwnedWrapper& operator=(OwnedWrapper&&) noexcept = default;

  T* get() const { return ptr_.get(); }

 private:
  std::unique_ptr<T, Deleter> ptr_;
};

// Keeps a reference to a counted object and passes a raw pointer to it.
template <typename T>
class RetainedRefWrapper {
 public:
  explicit RetainedRefWrapper(T* o) : ptr_(o) {}
  explicit RetainedRefWrapper(scoped_refptr<T> o) : ptr_(std::move(o)) {}
  T* get() const { return ptr_.get(); }

 private:
  scoped_refptr<T> ptr_;
};

// Runs the inner functor and drops its result.
template <typename T>
struct IgnoreResultHelper {
  explicit IgnoreResultHelper(T functor) : functor_(std::move(functor)) {}
  T functor_;
};

// --- Small type tools -------------------------------------------------------

template <typename T>
struct IsWeakReceiver : std::false_type {};
template <typename T>
struct IsWeakReceiver<WeakPtr<T>> : std::true_type {};

template <typename T>
struct IsOnceCallback : std::false_type {};
template <typename Sig>
struct IsOnceCallback<OnceCallback<Sig>> : std::true_type {};

template <typename T>
struct IsIgnoreResult : std::false_type {};
template <typename T>
struct IsIgnoreResult<IgnoreResultHelper<T>> : std::true_type {};

template <typename... Ts>
struct FirstType {
  using Type = void;
};
template <typename T, typename... Ts>
struct FirstType<T, Ts...> {
  using Type = T;
};

// The signature left after the first N parameters are bound.
template <size_t N, typename Sig>
struct DropParams;
template <typename R, typename... Ps>
struct DropParams<0, R(Ps...)> {
  using Type = R(Ps...);
};
template <size_t N, typename R, typename P0, typename... Ps>
requires(N > 0) struct DropParams<N, R(P0, Ps...)> {
  using Type = typename DropParams<N - 1, R(Ps...)>::Type;
};

template <typename Sig>
struct SignatureOf;
template <typename R, typename... Ps>
struct SignatureOf<R(Ps...)> {
  using Result = R;
  using Params = std::tuple<Ps...>;
  using VoidType = void(Ps...);
  static constexpr size_t kArity = sizeof...(Ps);
};

// The receiver of a method as a raw pointer: raw pointers as they are, smart
// pointers through get().
template <typename T>
T* ToRawPointer(T* p) {
  return p;
}
template <typename P>
requires requires(const P& p) {
  p.get();
}
auto ToRawPointer(const P& p) {
  return p.get();
}

// The value handed to the function for one stored bound argument, by the
// type it is stored as. `Param` is the parameter it goes to.
template <typename Stored>
struct BoundArgUnwrapper {
  template <typename Param, typename U>
  static decltype(auto) Get(U&& o) {
    return std::forward<U>(o);
  }
};
template <typename T>
struct BoundArgUnwrapper<UnretainedWrapper<T>> {
  template <typename Param, typename U>
  static T* Get(U&& o) {
    return o.get();
  }
};
template <typename T, typename D>
struct BoundArgUnwrapper<OwnedWrapper<T, D>> {
  template <typename Param, typename U>
  static T* Get(U&& o) {
    return o.get();
  }
};
template <typename T>
struct BoundArgUnwrapper<RetainedRefWrapper<T>> {
  template <typename Param, typename U>
  static T* Get(U&& o) {
    return o.get();
  }
};
// A scoped_refptr goes as it is to a parameter that takes one, else as the
// raw pointer (a retained receiver, or a T* parameter).
template <typename T>
struct BoundArgUnwrapper<scoped_refptr<T>> {
  template <typename Param, typename U>
  static decltype(auto) Get(U&& o) {
    if constexpr (std::is_constructible_v<Param, U&&>)
      return std::forward<U>(o);
    else
      return o.get();
  }
};

template <typename Param, typename T>
decltype(auto) Unwrap(T&& o) {
  return BoundArgUnwrapper<std::remove_cvref_t<T>>::template Get<Param>(
      std::forward<T>(o));
}

// --- Functor traits ---------------------------------------------------------
//
// For each kind of functor: RunType, the full signature including a method's
// receiver; is_method; is_callback; Invoke(functor, args...), constrained so
// that a mismatch shows at the bind call.

template <typename F>
struct FunctorTraits {};

template <typename R, typename... Args>
struct FunctorTraits<R (*)(Args...)> {
  using RunType = R(Args...);
  static constexpr bool is_method = false;
  static constexpr bool is_callback = false;

  template <typename F, typename... RunArgs>
  requires std::is_invocable_v<F, RunArgs...>
  static R Invoke(F&& function, RunArgs&&... args) {
    return function(std::forward<RunArgs>(args)...);
  }
};

template <typename R, typename... Args>
struct FunctorTraits<R (*)(Args...) noexcept> : FunctorTraits<R (*)(Args...)> {
};

template <typename R, typename Receiver, typename... Args>
struct MethodTraits {
  using RunType = R(Receiver*, Args...);
  static constexpr bool is_method = true;
  static constexpr bool is_callback = false;

  template <typename Method, typename ReceiverPtr, typename... RunArgs>
  requires std::is_invocable_v<Method,
                               decltype(ToRawPointer(
                                   std::declval<const ReceiverPtr&>())),
                               RunArgs...>
  static R Invoke(Method method, ReceiverPtr&& receiver, RunArgs&&... args) {
    return (ToRawPointer(receiver)->*method)(std::forward<RunArgs>(args)...);
  }
};

template <typename R, typename C, typename... Args>
struct FunctorTraits<R (C::*)(Args...)> : MethodTraits<R, C, Args...> {};
template <typename R, typename C, typename... Args>
struct FunctorTraits<R (C::*)(Args...) const>
    : MethodTraits<R, const C, Args...> {};
template <typename R, typename C, typename... Args>
struct FunctorTraits<R (C::*)(Args...) noexcept> : MethodTraits<R, C, Args...> {
};
template <typename R, typename C, typename... Args>
struct FunctorTraits<R (C::*)(Args...) const noexcept>
    : MethodTraits<R, const C, Args...> {};

// The signature of a lambda's or function object's operator().
template <typename CallOperator>
struct CallOperatorSignature;
template <typename R, typename C, typename... Args>
struct CallOperatorSignature<R (C::*)(Args...)> {
  using Type = R(Args...);
};
template <typename R, typename C, typename... Args>
struct CallOperatorSignature<R (C::*)(Args...) const> {
  using Type = R(Args...);
};
template <typename R, typename C, typename... Args>
struct CallOperatorSignature<R (C::*)(Args...) noexcept> {
  using Type = R(Args...);
};
template <typename R, typename C, typename... Args>
struct CallOperatorSignature<R (C::*)(Args...) const noexcept> {
  using Type = R(Args...);
};

// Lambdas (capturing ones too) and function objects with one non-template
// operator().
template <typename F>
requires(std::is_class_v<F>&& requires {
  &F::operator();
}) struct FunctorTraits<F> {
  using RunType =
      typename CallOperatorSignature<decltype(&F::operator())>::Type;
  static constexpr bool is_method = false;
  static constexpr bool is_callback = false;

  template <typename Fn, typename... RunArgs>
  requires std::is_invocable_v<Fn, RunArgs...>
  static typename SignatureOf<RunType>::Result Invoke(Fn&& functor,
                                                      RunArgs&&... args) {
    return std::forward<Fn>(functor)(std::forward<RunArgs>(args)...);
  }
};

template <typename Callback>
struct CallbackTraits {
  using RunType = typename Callback::RunType;
  static constexpr bool is_method = false;
  static constexpr bool is_callback = true;

  template <typename Cb, typename... RunArgs>
  requires requires(Cb&& cb, RunArgs&&... args) {
    std::forward<Cb>(cb).Run(std::forward<RunArgs>(args)...);
  }
  static typename Callback::ResultType Invoke(Cb&& callback,
                                              RunArgs&&... args) {
    return std::forward<Cb>(callback).Run(std::forward<RunArgs>(args)...);
  }
};

template <typename Sig>
struct FunctorTraits<OnceCallback<Sig>> : CallbackTraits<OnceCallback<Sig>> {};
template <typename Sig>
struct FunctorTraits<RepeatingCallback<Sig>>
    : CallbackTraits<RepeatingCallback<Sig>> {};

// Keeps what the inner functor is (a method stays a method, so a weak
// receiver still cancels) but returns void.
template <typename T>
struct FunctorTraits<IgnoreResultHelper<T>> : FunctorTraits<T> {
  using RunType =
      typename SignatureOf<typename FunctorTraits<T>::RunType>::VoidType;

  template <typename Helper, typename... RunArgs>
  requires requires(Helper&& helper, RunArgs&&... args) {
    FunctorTraits<T>::Invoke(std::forward<Helper>(helper).functor_,
                             std::forward<RunArgs>(args)...);
  }
  static void Invoke(Helper&& helper, RunArgs&&... args) {
    FunctorTraits<T>::Invoke(std::forward<Helper>(helper).functor_,
                             std::forward<RunArgs>(args)...);
  }
};

template <typename F>
concept SupportedFunctor = requires {
  typename FunctorTraits<F>::RunType;
};

// The callback whose cancellation a bound callback functor reports.
template <typename F>
const F& QueryTarget(const F& functor) {
  return functor;
}
template <typename T>
decltype(auto) QueryTarget(const IgnoreResultHelper<T>& helper) {
  return QueryTarget(helper.functor_);
}

// --- State and invoker ------------------------------------------------------

template <typename Functor, typename... BoundArgs>
struct BindState final : BindStateBase {
  using Traits = FunctorTraits<Functor>;
  using RunType = typename Traits::RunType;

  // A method whose receiver is a WeakPtr: skipped, and cancelled, once the
  // receiver is gone.
  static constexpr bool kIsWeakCall =
      Traits::is_method &&
      IsWeakReceiver<typename FirstType<BoundArgs...>::Type>::value;
  static constexpr bool kIsCancellable = kIsWeakCall || Traits::is_callback;

  // The one allocation of a bound callback. The state starts with one
  // reference, which the callback adopts.
  template <typename F, typename... Args>
  static BindState* Create(InvokeFuncStorage invoke,
                           F&& functor,
                           Args&&... args) {
    return new BindState(invoke, std::forward<F>(functor),
                         std::forward<Args>(args)...);
  }

  Functor functor_;
  std::tuple<BoundArgs...> bound_args_;

 private:
  template <typename F, typename... Args>
  requires(!kIsCancellable)
      BindState(InvokeFuncStorage invoke, F&& functor, Args&&... args)
      : BindStateBase(invoke, &Destroy),
        functor_(std::forward<F>(functor)),
        bound_args_(std::forward<Args>(args)...) {}

  template <typename F, typename... Args>
  requires(kIsCancellable)
      BindState(InvokeFuncStorage invoke, F&& functor, Args&&... args)
      : BindStateBase(invoke, &Destroy, &QueryCancellationTraits),
        functor_(std::forward<F>(functor)),
        bound_args_(std::forward<Args>(args)...) {}

  ~BindState() = default;

  static void Destroy(const BindStateBase* self) {
    delete static_cast<const BindState*>(self);
  }

  // Reads only the weak flag's mark (or asks the inner callback), so it may
  // run on any thread.
  static bool QueryCancellationTraits(const BindStateBase* base,
                                      CancellationQueryMode mode) {
    const BindState* state = static_cast<const BindState*>(base);
    if constexpr (kIsWeakCall) {
      const auto& receiver = std::get<0>(state->bound_args_);
      return mode == CancellationQueryMode::kIsCancelled
                 ? !receiver.get()
                 : receiver.MaybeValid();
    } else {
      const auto& callback = QueryTarget(state->functor_);
      return mode == CancellationQueryMode::kIsCancelled
                 ? callback.IsCancelled()
                 : callback.MaybeValid();
    }
  }
};

template <typename State, typename UnboundRunType>
struct Invoker;

template <typename State, typename R, typename... UnboundArgs>
struct Invoker<State, R(UnboundArgs...)> {
  using Traits = typename State::Traits;
  using Params = typename SignatureOf<typename State::RunType>::Params;
  using BoundTuple = decltype(State::bound_args_);
  static constexpr size_t kNumBound = std::tuple_size_v<BoundTuple>;
  // A weak receiver is checked here and not unwrapped with the others.
  static constexpr size_t kFirst = State::kIsWeakCall ? 1 : 0;
  using Indices = std::make_index_sequence<kNumBound - kFirst>;

  template <size_t I>
  using ParamAt = std::tuple_element_t<I, Params>;

  // The entry of a once state: the functor and the bound arguments are
  // moved into the call.
  static R RunOnce(BindStateBase* base, UnboundArgs&&... unbound_args) {
    State* state = static_cast<State*>(base);
    return RunImpl(std::move(state->functor_), std::move(state->bound_args_),
                   Indices(), std::forward<UnboundArgs>(unbound_args)...);
  }

  // The entry of a repeating state: everything stays in the state and is
  // passed by reference.
  static R Run(BindStateBase* base, UnboundArgs&&... unbound_args) {
    State* state = static_cast<State*>(base);
    return RunImpl(state->functor_, state->bound_args_, Indices(),
                   std::forward<UnboundArgs>(unbound_args)...);
  }

  // Whether the stored functor and arguments can make the call, passed as
  // a once (rvalues) or a repeating (lvalues) state passes them.
  template <bool is_once>
  static constexpr bool IsRunnable() {
    return IsRunnableImpl<is_once>(Indices());
  }

 private:
  template <typename Functor, typename Bound, size_t... I>
  static R RunImpl(Functor&& functor,
                   Bound&& bound,
                   std::index_sequence<I...>,
                   UnboundArgs&&... unbound_args) {
    if constexpr (State::kIsWeakCall) {
      // Checked again right before the call: the task may have been taken
      // while the receiver was still alive.
      auto* receiver = std::get<0>(bound).get();
      if (!receiver)
        return;
      Traits::Invoke(std::forward<Functor>(functor), receiver,
                     Unwrap<ParamAt<I + kFirst>>(
                         std::get<I + kFirst>(std::forward<Bound>(bound)))...,
                     std::forward<UnboundArgs>(unbound_args)...);
    } else {
      return Traits::Invoke(
          std::forward<Functor>(functor),
          Unwrap<ParamAt<I>>(std::get<I>(std::forward<Bound>(bound)))...,
          std::forward<UnboundArgs>(unbound_args)...);
    }
  }

  template <bool is_once, size_t... I>
  static constexpr bool IsRunnableImpl(std::index_sequence<I...>) {
    using FunctorRef = std::conditional_t<is_once, decltype(State::functor_)&&,
                                          decltype(State::functor_)&>;
    using BoundRef = std::conditional_t<is_once, BoundTuple&&, BoundTuple&>;
    if constexpr (State::kIsWeakCall) {
      using ReceiverPtr =
          decltype(std::get<0>(std::declval<BoundTuple&>()).get());
      return requires {
        Traits::Invoke(std::declval<FunctorRef>(), std::declval<ReceiverPtr>(),
                       Unwrap<ParamAt<I + kFirst>>(
                           std::get<I + kFirst>(std::declval<BoundRef>()))...,
                       std::declval<UnboundArgs&&>()...);
      };
    } else {
      return requires {
        Traits::Invoke(
            std::declval<FunctorRef>(),
            Unwrap<ParamAt<I>>(std::get<I>(std::declval<BoundRef>()))...,
            std::declval<UnboundArgs&&>()...);
      };
    }
  }
};

// The callback type made by binding `BoundArgs` to `Functor`.
template <template <typename> class CallbackT,
          typename Functor,
          typename... BoundArgs>
struct MakeBoundCallback {
  using Traits = FunctorTraits<Functor>;
  using RunType = typename Traits::RunType;
  using UnboundRunType =
      typename DropParams<sizeof...(BoundArgs), RunType>::Type;
  using Type = CallbackT<UnboundRunType>;
};

template <template <typename> class CallbackT,
          typename Functor,
          typename... Args>
auto BindImpl(Functor&& functor, Args&&... args) {
  using F = std::decay_t<Functor>;
  static_assert(SupportedFunctor<F>,
                "Bind needs a function, a method, a callback or an object "
                "with exactly one non-template operator()");
  using Traits = FunctorTraits<F>;
  static_assert(
      sizeof...(Args) <= SignatureOf<typename Traits::RunType>::kArity,
      "more arguments bound than the function takes");
  constexpr bool kIsOnce = IsOnceCallback<CallbackT<void()>>::value;
  static_assert(kIsOnce || !IsOnceCallback<F>::value,
                "a OnceCallback runs only once: bind it with BindOnce");

  using CallbackType =
      typename MakeBoundCallback<CallbackT, F, std::decay_t<Args>...>::Type;
  using UnboundRunType =
      typename MakeBoundCallback<CallbackT, F,
                                 std::decay_t<Args>...>::UnboundRunType;
  using State = BindState<F, std::decay_t<Args>...>;
  using Inv = Invoker<State, UnboundRunType>;

  constexpr bool kReturnsVoidIfWeak =
      !State::kIsWeakCall ||
      std::is_void_v<typename SignatureOf<typename Traits::RunType>::Result>;
  constexpr bool kRunnable = Inv::template IsRunnable<kIsOnce>();
  static_assert(kReturnsVoidIfWeak,
                "a method bound to a WeakPtr receiver must return void");
  static_assert(kRunnable || !kIsOnce,
                "the bound arguments do not fit the parameters of the "
                "function");
  static_assert(kRunnable || kIsOnce,
                "the bound arguments do not fit the parameters of the "
                "function when passed by reference (a move-only argument "
                "needs BindOnce)");
  if constexpr (!kRunnable || !kReturnsVoidIfWeak) {
    return CallbackType();
  } else {
    if constexpr (Traits::is_callback) {
      // Binding a null callback gives a null callback, never one that
      // crashes when run.
      if (QueryTarget(functor).is_null())
        return CallbackType();
    }
    if constexpr (std::is_pointer_v<std::remove_reference_t<Functor>> ||
                  std::is_member_function_pointer_v<
                      std::remove_reference_t<Functor>>) {
      DCHECK(functor != nullptr);
    }
    BindStateBase::InvokeFuncStorage invoke;
    if constexpr (kIsOnce) {
      invoke =
          reinterpret_cast<BindStateBase::InvokeFuncStorage>(&Inv::RunOnce);
    } else {
      invoke = reinterpret_cast<BindStateBase::InvokeFuncStorage>(&Inv::Run);
    }
    return CallbackType(State::Create(invoke, std::forward<Functor>(functor),
                                      std::forward<Args>(args)...));
  }
}

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_FUNCTIONAL_BIND_INTERNAL_H_
