/*
 * Wraps a freshly made solid-colour image in a shared handle that holds it strongly, for callers
 * on the engine's side.
 */
#include "video/mac/Utils/Image/vdeo_utils_adapter.h"

namespace mavel {
namespace video {

std::shared_ptr<ObjcWrapper<zy_shim::UIImage>>
VdeoUtilsAdapter::CreateImage(ZyCColor colour, int width, int height) {
  return std::make_shared<ObjcWrapper<zy_shim::UIImage>>(
      ZyCImageUtils::createImageWithColor(colour, width, height),
      /*weak=*/false);
}

}  // namespace video
}  // namespace mavel
