// ZyCVideoRenderError: the errors of the rendering stages, domain
// "com.mavel.error.render". Immutable; any thread.
#ifndef VIDEO_MAC_GRAPHICS_ZYC_VIDEO_RENDER_ERROR_H_
#define VIDEO_MAC_GRAPHICS_ZYC_VIDEO_RENDER_ERROR_H_

#include <memory>

#include "shims/foundation/ns_error.h"

namespace mavel {

class ZyCVideoRenderError {
 public:
  static constexpr char kDomain[] = "com.mavel.error.render";

  // No buffer for the output (code 0, no user information).
  static std::shared_ptr<const zy_shim::NSError> noBuffer() {
    auto error = std::make_shared<zy_shim::NSError>();
    error->domain = kDomain;
    error->code = 0;
    return error;
  }
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_ZYC_VIDEO_RENDER_ERROR_H_
