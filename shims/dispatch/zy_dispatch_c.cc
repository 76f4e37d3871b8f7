/*
 * Forwards the C call to the C++ drain, passing time-out and result through unchanged.
 */
#include "shims/dispatch/zy_dispatch_c.h"

#include "shims/dispatch/dispatch.h"

extern "C" size_t ZyDispatchMainQueueDrainWait(int64_t timeout_ns) {
  return zy_shim::DispatchMainQueueDrainWait(timeout_ns);
}
