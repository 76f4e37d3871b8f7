// The platform makers of ImageFrame: over a byte object and over a pixel
// buffer.
#include <utility>

#include "video/common/image_frame.h"
#include "video/mac/Utils/Frame/image_storage_cv.h"
#include "video/mac/Utils/Frame/image_storage_ns_data.h"

namespace mavel {
namespace video {

// Gives null for missing bytes, for a size that does not fit 32 bits, and when FillImage refuses
// the format or dimensions.
std::shared_ptr<ImageFrame> ImageFrame::MakeSharedFromNSData(
    NSDataRef bytes,
    int32_t format,
    int32_t width,
    int32_t height,
    int32_t color_space,
    int32_t color_range) {
  if (!bytes)
    return nullptr;
  auto frame = std::make_shared<ImageFrame>();
  // Byte objects are not written through their image; FillImage takes the
  // planes' common pointer type.
  uint8_t* data = const_cast<uint8_t*>(bytes->data());
  // The size is tested before the cast narrows it: 4294967306 bytes would otherwise reach
  // FillImage as 10.
  if (bytes->size() > UINT32_MAX ||
      !FillImage(frame.get(), format, width, height, data,
                 static_cast<uint32_t>(bytes->size()))) {
    return nullptr;
  }
  // The image was filled from a pointer into these bytes, so the frame has to hold the byte object
  // for as long as it is used.
  frame->storage = std::make_shared<ImageStorageNSData>(std::move(bytes));
  frame->color_space = color_space;
  frame->color_range = color_range;
  return frame;
}

// Derives format and range from the buffer's pixel format type alone. No plane pointers are filled
// in here; the pixels are reached through the storage.
std::shared_ptr<ImageFrame> ImageFrame::MakeSharedFromPixelBuffer(
    zy_shim::CVPixelBufferRef pixel_buffer) {
  if (!pixel_buffer)
    return nullptr;
  int32_t format;
  // Stands for all the YUV formats below; no colour attachment of the buffer is read, so callers
  // that know better must set the space themselves.
  int32_t space = kColorSpaceBT601;
  int32_t range;
  // Each accepted case must set both `format` and `range`, which start uninitialised. Biplanar
  // types become NV12 and three-plane ones I420, each in a full and a video range variant.
  switch (zy_shim::CVPixelBufferGetPixelFormatType(pixel_buffer)) {
    case zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
      format = kPixelFormatNV12;
      range = kColorRangeFull;
      break;
    case zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
      format = kPixelFormatNV12;
      range = kColorRangeVideo;
      break;
    case zy_shim::kCVPixelFormatType_420YpCbCr8PlanarFullRange:
      format = kPixelFormatI420;
      range = kColorRangeFull;
      break;
    case zy_shim::kCVPixelFormatType_420YpCbCr8Planar:
      format = kPixelFormatI420;
      range = kColorRangeVideo;
      break;
    case zy_shim::kCVPixelFormatType_32BGRA:
      format = kPixelFormatBGRA;
      // BGRA is already RGB, so no YUV matrix or range applies and the BT.601 default is replaced.
      space = kColorSpaceUnknown;
      range = kColorRangeUnknown;
      break;
    default:
      // Other pixel formats give null before a frame is allocated.
      return nullptr;
  }
  auto frame = std::make_shared<ImageFrame>();
  frame->pixel_format = format;
  frame->unit = 1;
  frame->width =
      static_cast<int32_t>(zy_shim::CVPixelBufferGetWidth(pixel_buffer));
  frame->height =
      static_cast<int32_t>(zy_shim::CVPixelBufferGetHeight(pixel_buffer));
  frame->storage = std::make_shared<ImageStorageCV>(pixel_buffer);
  frame->color_space = space;
  frame->color_range = range;
  return frame;
}

}  // namespace video
}  // namespace mavel
