// BindOnce and BindRepeating: pack a function, method, lambda or callback
// with leading arguments into a callback (callback.h).
//
//   BindOnce(&Channel::OnSent, weak_factory_.GetWeakPtr(), seq)
//   BindRepeating(&Writer::Flush, Unretained(this))
//   BindOnce([](int n) { return n * 2; }, 21)
//
// Receivers of methods: a raw pointer or Unretained(p) (not kept alive; the
// owner guarantees the object outlives the callback), scoped_refptr or
// std::shared_ptr (kept alive until the callback runs or dies), WeakPtr
// (the call is skipped, and the callback reports itself cancelled, once the
// object is gone; such a method returns void).
//
// Arguments are copied or moved into the callback when it is made. A once
// callback moves them into the call, so move-only arguments need BindOnce; a
// repeating one passes them by reference and keeps them. Owned(p) hands the
// object to the callback, RetainedRef(ref) keeps a counted object alive and
// passes its raw pointer, IgnoreResult(f) drops f's result.
#ifndef BASE_FUNCTIONAL_BIND_H_
#define BASE_FUNCTIONAL_BIND_H_

#include <memory>
#include <utility>

#include "base/functional/bind_internal.h"
#include "base/functional/callback.h"

namespace mav_base {

template <typename Functor, typename... Args>
auto BindOnce(Functor&& functor, Args&&... args) {
  return internal::BindImpl<OnceCallback>(std::forward<Functor>(functor),
                                          std::forward<Args>(args)...);
}

template <typename Functor, typename... Args>
auto BindRepeatingCallback(Functor&& functor, Args&&... args) {
  return internal::BindImpl<RepeatingCallback>(std::forward<Functor>(functor),
                                               std::forward<Args>(args)...);
}

template <typename Functor, typename... Args>
auto BindRepeating(Functor&& functor, Args&&... args) {
  return BindRepeatingCallback(std::forward<Functor>(functor),
                               std::forward<Args>(args)...);
}

template <typename T>
internal::UnretainedWrapper<T> Unretained(T* o) {
  return internal::UnretainedWrapper<T>(o);
}

template <typename T>
internal::OwnedWrapper<T> Owned(T* o) {
  return internal::OwnedWrapper<T>(o);
}

template <typename T, typename Deleter>
internal::OwnedWrapper<T, Deleter> Owned(std::unique_ptr<T, Deleter>&& ptr) {
  return internal::OwnedWrapper<T, Deleter>(std::move(ptr));
}

template <typename T>
internal::RetainedRefWrapper<T> RetainedRef(T* o) {
  return internal::RetainedRefWrapper<T>(o);
}

template <typename T>
internal::RetainedRefWrapper<T> RetainedRef(scoped_refptr<T> o) {
  return internal::RetainedRefWrapper<T>(std::move(o));
}

template <typename T>
internal::IgnoreResultHelper<T> IgnoreResult(T data) {
  return internal::IgnoreResultHelper<T>(std::move(data));
}

}  // namespace mav_base

#endif  // BASE_FUNCTIONAL_BIND_H_
