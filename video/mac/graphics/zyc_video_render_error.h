// ZyCVideoRenderError: the errors of the rendering stages, domain
// "com.mavel.error.render". Immutable; any thread.
#ifndef VIDEO_MAC_GRAPHICS_ZYC_VIDEO_RENDER_ERROR_H_
#define VIDEO_MAC_GRAPHICS_ZYC_VIDEO_RENDER_ERROR_H_

#include <stdint.h>

#include <memory>

#include "shims/foundation/ns_error.h"

namespace mavel {

class ZyCVideoRenderError {
 public:
  static constexpr char kDomain[] = "com.mavel.error.render";

  // An error of the render domain with that code, no user information.
  static std::shared_ptr<const zy_shim::NSError> errorWithCode(int64_t code) {
    auto error = std::make_shared<zy_shim::NSError>();
    error->domain = kDomain;
    error->code = code;
    return error;
  }
  // No buffer for the output (code 0).
  static std::shared_ptr<const zy_shim::NSError> noBuffer() {
    return errorWithCode(0);
  }
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_ZYC_VIDEO_RENDER_ERROR_H_
