// Forward declarations of the callback types, for headers that only name them.
#ifndef BASE_FUNCTIONAL_CALLBACK_FORWARD_H_
#define BASE_FUNCTIONAL_CALLBACK_FORWARD_H_

namespace mav_base {

template <typename Signature>
class OnceCallback;

template <typename Signature>
class RepeatingCallback;

// Callbacks of signature void() are the closures that tasks are made of.
using OnceClosure = OnceCallback<void()>;
using RepeatingClosure = RepeatingCallback<void()>;

}  // namespace mav_base

#endif  // BASE_FUNCTIONAL_CALLBACK_FORWARD_H_
