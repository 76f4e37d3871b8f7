// VdeoUtilsAdapter: the image routine of the platform video classes that
// the engine's side calls (the room's black stream asks it for a black
// image of the stream's size).
//
// Stateless; any thread.
#ifndef VIDEO_MAC_UTILS_IMAGE_VDEO_UTILS_ADAPTER_H_
#define VIDEO_MAC_UTILS_IMAGE_VDEO_UTILS_ADAPTER_H_

#include <memory>

#include "shims/uikit/ui_image.h"
#include "video/mac/Utils/objc_wrapper.h"
#include "video/mac/Utils/Image/zyc_image_utils.h"

namespace mavel {
namespace video {

class VdeoUtilsAdapter {
 public:
  // A handle holding strongly a width x height image of `colour`
  // (ZyCImageUtils::createImageWithColor); around no image for an empty
  // size.
  static std::shared_ptr<ObjcWrapper<zy_shim::UIImage>>
  CreateImage(ZyCColor colour, int width, int height);
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_IMAGE_VDEO_UTILS_ADAPTER_H_
