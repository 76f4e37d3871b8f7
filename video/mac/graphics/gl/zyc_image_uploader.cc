#include "video/mac/graphics/gl/zyc_image_uploader.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace mavel {

using namespace zy_shim;

// static
bool ZyCImageUploader::uploadImage(const std::shared_ptr<UIImage>& image,
                                   ZyCGlFrameBuffer* toFrameBuffer) {
  if (!image || !toFrameBuffer)
    return false;
  const CGSize points = image->size();
  const uint32_t width = static_cast<uint32_t>(points.width * image->scale());
  const uint32_t height = static_cast<uint32_t>(points.height * image->scale());
  if (width == 0 || height == 0)
    return false;
  toFrameBuffer->setSize(
      {static_cast<double>(width), static_cast<double>(height)});
  // The image's pixels as BGRA, row 0 first.
  CVPixelBufferRef pixels = ZyCVideoUtils::pixelBufferFromImage(image);
  if (!pixels)
    return true;
  if (CVPixelBufferRef target = toFrameBuffer->renderPixelBuffer()) {
    ZyCVideoUtils::copyPixelBuffer(pixels, target);
    // The texture over the buffer takes the new pixels.
    toFrameBuffer->bindPixelBuffer(target);
  } else {
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    const auto* base =
        static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(pixels));
    const size_t stride = CVPixelBufferGetBytesPerRow(pixels);
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> block(row * height);
    const size_t rows =
        std::min<size_t>(height, CVPixelBufferGetHeight(pixels));
    const size_t copy =
        std::min(row, CVPixelBufferGetWidth(pixels) * static_cast<size_t>(4));
    for (size_t y = 0; y < rows; ++y)
      memcpy(&block[y * row], base + y * stride, copy);
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    glBindTexture(GL_TEXTURE_2D, toFrameBuffer->texture());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 block.data());
  }
  CVPixelBufferRelease(pixels);
  return true;
}

}  // namespace mavel
