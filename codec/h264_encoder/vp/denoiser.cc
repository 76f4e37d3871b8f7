#include "codec/h264_encoder/vp/denoiser.h"

#include <stdlib.h>

namespace Qv264VP {

void Qv264BilateralLumaFilter8_c(uint8_t* p, int32_t stride) {
  uint8_t out[8];
  for (int32_t i = 0; i < 8; ++i) {
    const uint8_t* c = p + i;
    const int32_t v = c[0];
    int32_t weights = 0, sum = 0;
    for (int32_t dy = -1; dy <= 1; ++dy) {
      for (int32_t dx = -1; dx <= 1; ++dx) {
        if (!dy && !dx)
          continue;
        const int32_t q = c[dy * stride + dx];
        const int32_t diff = abs(q - v);
        if (diff > 32)
          continue;
        const int32_t w = ((32 - diff) * (32 - diff)) >> 5;
        weights += w;
        sum += w * q;
      }
    }
    out[i] = static_cast<uint8_t>((sum + (256 - weights) * v) >> 8);
  }
  for (int32_t i = 0; i < 8; ++i)
    p[i] = out[i];
}

void Qv264WaverageChromaFilter8_c(uint8_t* p, int32_t stride) {
  static const int32_t kWeights[5][5] = {{1, 1, 2, 1, 1},
                                         {1, 2, 4, 2, 1},
                                         {2, 4, 20, 4, 2},
                                         {1, 2, 4, 2, 1},
                                         {1, 1, 2, 1, 1}};
  uint8_t out[8];
  for (int32_t i = 0; i < 8; ++i) {
    int32_t sum = 0;
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 5; ++x)
        sum += kWeights[y][x] * p[(y - 2) * stride + i + x - 2];
    }
    out[i] = static_cast<uint8_t>(sum >> 6);
  }
  for (int32_t i = 0; i < 8; ++i)
    p[i] = out[i];
}

void Qv264Gaussian3x3Filter_c(uint8_t* p, int32_t stride) {
  const uint8_t* a = p - stride;
  const uint8_t* c = p + stride;
  const int32_t sum = a[-1] + 2 * a[0] + a[1] + 2 * p[-1] + 4 * p[0] +
                      2 * p[1] + c[-1] + 2 * c[0] + c[1];
  p[0] = static_cast<uint8_t>(sum >> 4);
}

CDenoiser::CDenoiser(uint32_t cpu_flags)
    : IStrategy(METHOD_DENOISE, cpu_flags) {}

namespace {

void FilterPlane(uint8_t* plane,
                 int32_t stride,
                 int32_t width,
                 int32_t height,
                 int32_t margin,
                 void (*filter8)(uint8_t*, int32_t)) {
  for (int32_t y = margin; y < height - margin; ++y) {
    uint8_t* row = plane + static_cast<size_t>(y) * stride;
    int32_t x = margin;
    for (; x + 8 <= width - margin; x += 8)
      filter8(row + x, stride);
    for (; x < width - margin; ++x)
      Qv264Gaussian3x3Filter_c(row + x, stride);
  }
}

}  // namespace

EResult CDenoiser::Process(int32_t /*method*/,
                           SPixMap* source,
                           SPixMap* /*destination*/,
                           SProcessParam /*param*/) {
  if (!source)
    return RET_INVALIDPARAM;
  for (int i = 0; i < 3; ++i) {
    if (!source->pPixel[i])
      return RET_INVALIDPARAM;
  }
  const int32_t w = source->sRect.iRectWidth;
  const int32_t h = source->sRect.iRectHeight;
  if (planes_ & kPlaneY) {
    FilterPlane(static_cast<uint8_t*>(source->pPixel[0]), source->iStride[0], w,
                h, luma_margin_, Qv264BilateralLumaFilter8_c);
  }
  for (int i = 1; i < 3; ++i) {
    if (planes_ & (i == 1 ? kPlaneU : kPlaneV)) {
      FilterPlane(static_cast<uint8_t*>(source->pPixel[i]), source->iStride[i],
                  w / 2, h / 2, chroma_margin_, Qv264WaverageChromaFilter8_c);
    }
  }
  return RET_SUCCESS;
}

}  // namespace Qv264VP
