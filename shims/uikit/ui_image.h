// Stand-in for UIImage: an image reference with a scale and an orientation.
// Its size is in points (pixels divided by the scale).
//
// Immutable and shared (std::shared_ptr): any thread.
#ifndef SHIMS_UIKIT_UI_IMAGE_H_
#define SHIMS_UIKIT_UI_IMAGE_H_

#include <stddef.h>

#include <memory>
#include <string>

#include "shims/uikit/cg_geometry.h"
#include "shims/uikit/cg_image.h"

namespace zy_shim {

enum UIImageOrientation : int {
  UIImageOrientationUp = 0,
  UIImageOrientationDown = 1,
  UIImageOrientationLeft = 2,
  UIImageOrientationRight = 3,
  UIImageOrientationUpMirrored = 4,
  UIImageOrientationDownMirrored = 5,
  UIImageOrientationLeftMirrored = 6,
  UIImageOrientationRightMirrored = 7,
};

class UIImage {
 public:
  // Null when `image` is null.
  static std::shared_ptr<UIImage> imageWithCGImage(
      CGImageRef image,
      CGFloat scale = 1,
      UIImageOrientation orientation = UIImageOrientationUp);

  // initWithContentsOfFile: and initWithData:. Linux decodes PNG only (to
  // RGBA, scale 1, upright); null when the file cannot be read or the bytes
  // do not decode.
  static std::shared_ptr<UIImage> imageWithContentsOfFile(
      const std::string& path);
  static std::shared_ptr<UIImage> imageWithData(const void* bytes,
                                                size_t length);

  UIImage(CGImageRef image, CGFloat scale, UIImageOrientation orientation);

  const CGImageRef& CGImage() const { return image_; }
  CGFloat scale() const { return scale_; }
  UIImageOrientation imageOrientation() const { return orientation_; }
  CGSize size() const;

 private:
  CGImageRef image_;
  CGFloat scale_;
  UIImageOrientation orientation_;
};

}  // namespace zy_shim

#endif  // SHIMS_UIKIT_UI_IMAGE_H_
