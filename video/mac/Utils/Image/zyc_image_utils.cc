/*
 * Builds platform images from colours, from other images and from textures, and splits an
 * orientation code into a mirror flag, a rotation and a quarter-turn flag. The image builders end
 * in UIImage::imageWithCGImage; those that start from raw pixels first fill a tightly packed
 * buffer of four bytes per pixel. Missing or empty input gives null rather than an empty image.
 */
#include "video/mac/Utils/Image/zyc_image_utils.h"

#include <math.h>

#include <algorithm>
#include <vector>

namespace mavel {

using namespace zy_shim;

CGImageRef ZyCImageUtils::cgImageFromImage(
    const std::shared_ptr<UIImage>& image) {
  return image ? image->CGImage() : nullptr;
}

std::shared_ptr<UIImage> ZyCImageUtils::imageFromCgImage(CGImageRef image) {
  return UIImage::imageWithCGImage(std::move(image));
}

bool ZyCImageUtils::isMirrored(int orientation) {
  return orientation == 2 || orientation == 4 || orientation == 5 ||
         orientation == 7;
}

// The mirror is not part of the result: 3 and 4 both give 180, and only isMirrored tells them
// apart. Codes outside 1 to 8 count as upright.
int ZyCImageUtils::rotationOfOrientation(int orientation) {
  switch (orientation) {
    case 3:
    case 4:
      return 180;
    case 6:
    case 7:
      return 90;
    case 5:
    case 8:
      return 270;
    default:
      return 0;
  }
}

// True for the quarter turns, where width and height swap; the image's actual proportions play no
// part.
bool ZyCImageUtils::isLandscape(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

std::shared_ptr<UIImage> ZyCImageUtils::createImageWithColor(ZyCColor color,
                                                             int width,
                                                             int height) {
  if (width <= 0 || height <= 0)
    return nullptr;
  // Clamps after the premultiplication and rounds to nearest: red 1 with alpha 0.5 gives 127.5,
  // stored as 128.
  auto byte = [](double v) {
    return static_cast<uint8_t>(lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  // Premultiplied, as a bitmap context fill leaves it.
  const uint8_t px[4] = {byte(color.red * color.alpha),
                         byte(color.green * color.alpha),
                         byte(color.blue * color.alpha), byte(color.alpha)};
  // Widened before multiplying, so that w * h * 4 is not computed in int.
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  std::vector<uint8_t> bytes(w * h * 4);
  for (size_t i = 0; i < w * h; ++i)
    std::copy(px, px + 4, bytes.begin() + static_cast<ptrdiff_t>(i * 4));
  return UIImage::imageWithCGImage(
      CGImageCreate(w, h, 8, 32, w * 4, CGColorSpaceCreateDeviceRGB(),
                    kCGImageAlphaPremultipliedLast, bytes.data()));
}

std::shared_ptr<UIImage> ZyCImageUtils::createImageFromImage(
    const std::shared_ptr<UIImage>& image,
    double withAngle) {
  // Null both for no image and for an image without a CGImage.
  const CGImageRef cg = cgImageFromImage(image);
  if (!cg)
    return nullptr;
  const double w = static_cast<double>(CGImageGetWidth(cg));
  const double h = static_cast<double>(CGImageGetHeight(cg));
  const CGRect box = CGRectApplyAffineTransform(
      CGRectMake(0, 0, w, h), CGAffineTransformMakeRotation(withAngle));
  // Rounded so that a quarter turn gives exactly the swapped size.
  const size_t bw = static_cast<size_t>(lround(box.size.width));
  const size_t bh = static_cast<size_t>(lround(box.size.height));
  CGContextRef ctx =
      CGBitmapContextCreate(nullptr, bw, bh, CGImageGetBitsPerComponent(cg), 0,
                            CGImageGetColorSpace(cg), CGImageGetBitmapInfo(cg));
  if (!ctx)
    return nullptr;
  // The origin moves to the centre of the box before the rotation, and the image is drawn centred
  // on that origin, so it turns about its own middle. Rotating first would turn the translation
  // too and shift the picture. Dividing by 2.0 keeps the half pixel of an odd size.
  CGContextTranslateCTM(ctx, bw / 2.0, bh / 2.0);
  CGContextRotateCTM(ctx, -withAngle);
  CGContextDrawImage(ctx, CGRectMake(-w / 2, -h / 2, w, h), cg);
  CGImageRef out = CGBitmapContextCreateImage(ctx);
  CGContextRelease(ctx);
  return UIImage::imageWithCGImage(out);
}

std::shared_ptr<UIImage> ZyCImageUtils::imageFromMTLTexture(
    const std::shared_ptr<MTLTexture>& texture) {
  if (!texture)
    return nullptr;
  const size_t w = texture->width();
  const size_t h = texture->height();
  if (w == 0 || h == 0)
    return nullptr;
  const size_t row = w * 4;
  std::vector<uint8_t> bytes(row * h);
  texture->getBytes(bytes.data(), row, MTLRegionMake2D(0, 0, w, h), 0);
  return UIImage::imageWithCGImage(CGImageCreate(
      w, h, 8, 32, row, CGColorSpaceCreateDeviceRGB(),
      kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst, bytes.data()));
}

}  // namespace mavel
