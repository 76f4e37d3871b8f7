// HandleEintr: retries a system call while it fails with EINTR, so that a
// signal arriving during a read, write or open is never reported as a
// failure. Not for close(): on Linux the descriptor is gone even when close
// reports EINTR, and retrying could close a descriptor another thread just
// opened. Usable on any thread.
#ifndef BASE_FILES_EINTR_WRAPPER_H_
#define BASE_FILES_EINTR_WRAPPER_H_

#include <errno.h>

namespace mav_base {

// Calls `call` until it returns something other than -1 with errno EINTR.
template <typename Call>
auto HandleEintr(Call call) -> decltype(call()) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace mav_base

#endif  // BASE_FILES_EINTR_WRAPPER_H_
