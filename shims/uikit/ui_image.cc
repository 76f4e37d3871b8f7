#include "shims/uikit/ui_image.h"

#include <png.h>
#include <stdio.h>

#include <utility>
#include <vector>

namespace zy_shim {

namespace {

// Decodes a PNG held in `bytes` into an RGBA image; null when it does not
// decode.
std::shared_ptr<UIImage> DecodePng(const void* bytes, size_t length) {
  if (!bytes || length == 0)
    return nullptr;
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes, length))
    return nullptr;
  png.format = PNG_FORMAT_RGBA;
  const size_t stride = PNG_IMAGE_ROW_STRIDE(png);
  std::vector<uint8_t> pixels(PNG_IMAGE_BUFFER_SIZE(png, stride));
  if (!png_image_finish_read(&png, nullptr, pixels.data(),
                             static_cast<png_int_32>(stride), nullptr)) {
    png_image_free(&png);
    return nullptr;
  }
  CGImageRef image = CGImageCreate(png.width, png.height, 8, 32, stride,
                                   CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaLast, pixels.data());
  return UIImage::imageWithCGImage(std::move(image));
}

}  // namespace

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(
    const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
    return nullptr;
  std::vector<uint8_t> bytes;
  uint8_t chunk[16384];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  fclose(file);
  return DecodePng(bytes.data(), bytes.size());
}

std::shared_ptr<UIImage> UIImage::imageWithData(const void* bytes,
                                                size_t length) {
  return DecodePng(bytes, length);
}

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
