#include "shims/uikit/ui_image.h"

#include <utility>

namespace zy_shim {

std::shared_ptr<UIImage> UIImage::imageWithCGImage(
    CGImageRef image,
    CGFloat scale,
    UIImageOrientation orientation) {
  if (!image)
    return nullptr;
  return std::make_shared<UIImage>(std::move(image), scale, orientation);
}

UIImage::UIImage(CGImageRef image,
                 CGFloat scale,
                 UIImageOrientation orientation)
    : image_(std::move(image)),
      scale_(scale > 0 ? scale : 1),
      orientation_(orientation) {}

CGSize UIImage::size() const {
  const CGFloat w = static_cast<CGFloat>(CGImageGetWidth(image_)) / scale_;
  const CGFloat h = static_cast<CGFloat>(CGImageGetHeight(image_)) / scale_;
  // The quarter-turned orientations swap the sides, as the platform does.
  const bool turned = orientation_ == UIImageOrientationLeft ||
                      orientation_ == UIImageOrientationRight ||
                      orientation_ == UIImageOrientationLeftMirrored ||
                      orientation_ == UIImageOrientationRightMirrored;
  return turned ? CGSize{h, w} : CGSize{w, h};
}

}  // namespace zy_shim
