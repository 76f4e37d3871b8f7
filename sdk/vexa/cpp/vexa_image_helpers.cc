#include "sdk/vexa/cpp/vexa_image_helpers.h"

#include <stddef.h>

#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "video/mac/Utils/Image/zyc_image_utils.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

vexa::internal::VexaImageBuffer ConvertToExternalImage(
    const std::shared_ptr<zy_shim::UIImage>& image) {
  vexa::internal::VexaImageBuffer out;
  if (!image || !ZyCImageUtils::cgImageFromImage(image))
    return out;
  zy_shim::CVPixelBufferRef pixels = ZyCVideoUtils::pixelBufferFromImage(image);
  if (!pixels)
    return out;
  const size_t width = zy_shim::CVPixelBufferGetWidth(pixels);
  const size_t height = zy_shim::CVPixelBufferGetHeight(pixels);
  std::vector<uint8_t> bytes(width * height * 4);
  if (ZyCPixelBufferToNSDataConverter::copyPixelBufferToData(pixels, &bytes)) {
    out.buffer = CopyOnWriteBuffer(bytes.data(), bytes.size());
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(height);
  }
  zy_shim::CVPixelBufferRelease(pixels);
  return out;
}

std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>>
ConvertToInternalImageWithPath(const std::string& path) {
  return std::make_shared<video::ObjcWrapper<zy_shim::UIImage>>(
      zy_shim::UIImage::imageWithContentsOfFile(path), false);
}

std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>>
ConvertToInternalImageWithData(const void* data, int32_t length) {
  std::shared_ptr<zy_shim::UIImage> image;
  if (data && length > 0) {
    // The bytes are the caller's only for the call; decode a copy.
    const auto* begin = static_cast<const uint8_t*>(data);
    const std::vector<uint8_t> copy(begin, begin + length);
    image = zy_shim::UIImage::imageWithData(copy.data(), copy.size());
  }
  return std::make_shared<video::ObjcWrapper<zy_shim::UIImage>>(
      std::move(image), false);
}

}  // namespace mavel
