// Small helpers of the platform video classes: comparing platform errors,
// and the scope-end clean-up that unlocks or releases platform buffers on
// every way out of a function:
//
//   ocutil_cleanupBlock_t unlock __attribute__((cleanup(
//       ocutil_processCleanup))) = [&] { CVPixelBufferUnlockBaseAddress(b, 0);
//       };
//
// Stateless; any thread.
#ifndef VIDEO_MAC_UTILS_COMMON_OC_UTIL_H_
#define VIDEO_MAC_UTILS_COMMON_OC_UTIL_H_

#include <functional>

#include "shims/foundation/ns_error.h"

namespace mavel {

// True when both errors exist and have equal domains and equal codes; their
// texts do not count.
bool NSErrorEqualToNSError(const zy_shim::NSError* a,
                           const zy_shim::NSError* b);

using ocutil_cleanupBlock_t = std::function<void()>;

// Runs the block that `block` points to; nothing for no block.
void ocutil_processCleanup(ocutil_cleanupBlock_t* block);

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_COMMON_OC_UTIL_H_
