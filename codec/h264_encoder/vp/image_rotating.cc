#include "codec/h264_encoder/vp/image_rotating.h"

#include <string.h>

namespace Qv264VP {

void Qv264RotatePlane(const uint8_t* src,
                      int32_t width,
                      int32_t height,
                      int32_t bytes,
                      int32_t angle,
                      uint8_t* dst) {
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t row, col, row_len;
      if (angle == 90) {
        row = x, col = height - 1 - y, row_len = height;
      } else if (angle == 270) {
        row = width - 1 - x, col = y, row_len = height;
      } else {
        row = height - 1 - y, col = width - 1 - x, row_len = width;
      }
      memcpy(dst + (static_cast<size_t>(row) * row_len + col) * bytes,
             src + (static_cast<size_t>(y) * width + x) * bytes, bytes);
    }
  }
}

CImageRotating::CImageRotating(uint32_t cpu_flags)
    : IStrategy(METHOD_IMAGE_ROTATE, cpu_flags) {}

EResult CImageRotating::Process(int32_t method,
                                SPixMap* source,
                                SPixMap* destination,
                                SProcessParam /*param*/) {
  if (method != 90 && method != 180 && method != 270)
    return RET_NOTSUPPORTED;
  if (!source || !destination)
    return RET_INVALIDPARAM;
  const int32_t w = source->sRect.iRectWidth;
  const int32_t h = source->sRect.iRectHeight;
  const int32_t format = source->eFormat;
  if (format == 2 || (format >= 6 && format <= 8)) {
    if (!source->pPixel[0] || !destination->pPixel[0])
      return RET_INVALIDPARAM;
    Qv264RotatePlane(static_cast<const uint8_t*>(source->pPixel[0]), w, h,
                     source->iSizeInBits / 8, method,
                     static_cast<uint8_t*>(destination->pPixel[0]));
    return RET_SUCCESS;
  }
  if (format != kVpFormatI420)
    return RET_NOTSUPPORTED;
  for (int i = 0; i < 3; ++i) {
    if (!source->pPixel[i] || !destination->pPixel[i])
      return RET_INVALIDPARAM;
  }
  Qv264RotatePlane(static_cast<const uint8_t*>(source->pPixel[0]), w, h, 1,
                   method, static_cast<uint8_t*>(destination->pPixel[0]));
  for (int i = 1; i < 3; ++i) {
    Qv264RotatePlane(static_cast<const uint8_t*>(source->pPixel[i]), w / 2,
                     h / 2, 1, method,
                     static_cast<uint8_t*>(destination->pPixel[i]));
  }
  return RET_SUCCESS;
}

}  // namespace Qv264VP
