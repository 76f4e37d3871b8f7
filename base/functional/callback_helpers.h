// Small helpers around callbacks.
#ifndef BASE_FUNCTIONAL_CALLBACK_HELPERS_H_
#define BASE_FUNCTIONAL_CALLBACK_HELPERS_H_

#include "base/functional/bind.h"
#include "base/functional/callback.h"

namespace mav_base {

// A callback that does nothing, of whatever void signature it is converted
// to:
//   OnceCallback<void(int)> on_done = DoNothing();
class DoNothing {
 public:
  template <typename... Args>
  operator OnceCallback<void(Args...)>() const {
    return Once<Args...>();
  }
  template <typename... Args>
  operator RepeatingCallback<void(Args...)>() const {
    return Repeatedly<Args...>();
  }

  // For call sites that need the type spelled out (a template argument, or
  // a second conversion in a row).
  template <typename... Args>
  static OnceCallback<void(Args...)> Once() {
    return BindOnce([](Args...) {});
  }
  template <typename... Args>
  static RepeatingCallback<void(Args...)> Repeatedly() {
    return BindRepeating([](Args...) {});
  }
};

}  // namespace mav_base

#endif  // BASE_FUNCTIONAL_CALLBACK_HELPERS_H_
