// ZyCImageUtils: platform images and image references, EXIF-style
// orientation codes (1 upright, 2 mirrored, 3 and 4 half turned, 5 to 8
// quarter turned, 5 and 7 mirrored), solid-colour and rotated images, and
// images of Metal textures.
//
// Stateless; any thread (images are immutable).
#ifndef VIDEO_MAC_UTILS_IMAGE_ZYC_IMAGE_UTILS_H_
#define VIDEO_MAC_UTILS_IMAGE_ZYC_IMAGE_UTILS_H_

#include <stdint.h>

#include <memory>

#include "shims/metal/mtl_texture.h"
#include "shims/uikit/cg_image.h"
#include "shims/uikit/ui_image.h"

namespace mavel {

// Colour components 0 to 1.
struct ZyCColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
};

class ZyCImageUtils {
 public:
  static zy_shim::CGImageRef cgImageFromImage(
      const std::shared_ptr<zy_shim::UIImage>& image);
  static std::shared_ptr<zy_shim::UIImage> imageFromCgImage(
      zy_shim::CGImageRef image);

  static bool isMirrored(int orientation);
  // Degrees: 180 for 3 and 4, 90 for 6 and 7, 270 for 5 and 8, else 0.
  static int rotationOfOrientation(int orientation);
  static bool isLandscape(int orientation);

  // width x height pixels (scale 1) of the colour; null for an empty size.
  static std::shared_ptr<zy_shim::UIImage> createImageWithColor(ZyCColor color,
                                                                int width,
                                                                int height);
  // The image turned by `angle` radians inside the bounding box of its
  // turned rectangle, with the image's own pixel layout.
  static std::shared_ptr<zy_shim::UIImage> createImageFromImage(
      const std::shared_ptr<zy_shim::UIImage>& image,
      double withAngle);
  // A copy of the pixels of a BGRA texture (B, G, R, X in memory: 32-bit
  // little-endian, the first byte skipped as alpha); null for no texture or
  // an empty one.
  static std::shared_ptr<zy_shim::UIImage> imageFromMTLTexture(
      const std::shared_ptr<zy_shim::MTLTexture>& texture);
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_IMAGE_ZYC_IMAGE_UTILS_H_
