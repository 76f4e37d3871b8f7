#include "video/common/image_frame.h"

namespace mavel {
namespace video {

ImageStorage::~ImageStorage() = default;

ImageFrame::ImageFrame() = default;
ImageFrame::ImageFrame(const ImageFrame& other) = default;
ImageFrame& ImageFrame::operator=(const ImageFrame& other) = default;
ImageFrame::~ImageFrame() = default;

bool FillImage(ImageFrame* frame,
               int32_t format,
               int32_t width,
               int32_t height,
               uint8_t* bytes,
               uint32_t length) {
  if (!frame || width < 0 || height < 0)
    return false;
  const int64_t w = width;
  const int64_t h = height;
  const int64_t half_w = (w + 1) / 2;
  int plane_count = 1;
  int64_t strides[3] = {0, 0, 0};
  int64_t starts[3] = {0, 0, 0};
  int64_t total = 0;
  switch (format) {
    case kPixelFormatI420:
    case kPixelFormatYV12: {
      const int64_t c = half_w * ((h + 1) / 2);
      plane_count = 3;
      strides[0] = w;
      strides[1] = strides[2] = half_w;
      starts[1] = w * h;
      starts[2] = w * h + c;
      total = w * h + 2 * c;
      break;
    }
    case kPixelFormatNV12:
    case kPixelFormatNV21:
      if (w % 2)
        return false;
      plane_count = 2;
      strides[0] = strides[1] = w;
      starts[1] = w * h;
      total = w * (h + (h + 1) / 2);
      break;
    case kPixelFormatYUV422P:
      plane_count = 3;
      strides[0] = w;
      strides[1] = strides[2] = half_w;
      starts[1] = w * h;
      starts[2] = w * h + h * half_w;
      total = w * h + 2 * h * half_w;
      break;
    case kPixelFormatYUY2:
    case kPixelFormatYUYV:
    case kPixelFormatUYVY:
      if (w % 2)
        return false;
      strides[0] = 2 * w;
      total = 2 * w * h;
      break;
    case kPixelFormatRGB:
    case kPixelFormatBGR:
      strides[0] = 3 * w;
      total = 3 * w * h;
      break;
    case kPixelFormatRGBA:
    case kPixelFormatBGRA:
    case kPixelFormatARGB:
      strides[0] = 4 * w;
      total = 4 * w * h;
      break;
    case kPixelFormatJPG:
    case kPixelFormatH264:
      // Coded bytes: one plane of the given length.
      total = length;
      break;
    default:
      return false;
  }
  if (total > UINT32_MAX || strides[0] > INT32_MAX)
    return false;
  if (length != 0 && length < total)
    return false;

  frame->pixel_format = format;
  frame->unit = 1;
  frame->width = width;
  frame->height = height;
  frame->buffer_length = static_cast<uint32_t>(total);
  frame->plane_count = plane_count;
  for (int i = 0; i < 4; ++i) {
    const bool used = i < plane_count;
    frame->strides[i] = used ? static_cast<int32_t>(strides[i]) : 0;
    frame->planes[i] = used && bytes ? bytes + starts[i] : nullptr;
  }
  return true;
}

}  // namespace video
}  // namespace mavel
