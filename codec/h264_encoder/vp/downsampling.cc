#include "codec/h264_encoder/vp/downsampling.h"

#include <algorithm>
#include <new>

namespace Qv264VP {

namespace {

uint8_t Average2x2(const uint8_t* p, int32_t stride) {
  const int32_t top = (p[0] + p[1] + 1) >> 1;
  const int32_t bottom = (p[stride] + p[stride + 1] + 1) >> 1;
  return static_cast<uint8_t>((top + bottom + 1) >> 1);
}

// Averages the top-left 2x2 of every `cell` x `cell` block.
void CellDownsample(uint8_t* dst,
                    int32_t dst_stride,
                    const uint8_t* src,
                    int32_t src_stride,
                    int32_t dst_width,
                    int32_t dst_height,
                    int32_t cell) {
  for (int32_t y = 0; y < dst_height; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * cell * src_stride;
    uint8_t* d = dst + static_cast<size_t>(y) * dst_stride;
    for (int32_t x = 0; x < dst_width; ++x)
      d[x] = Average2x2(s + x * cell, src_stride);
  }
}

int32_t RoundUp(int32_t v, int32_t to) {
  return (v + to - 1) / to * to;
}

}  // namespace

void Qv264DyadicDownsampleHalf_c(uint8_t* dst,
                                 int32_t dst_stride,
                                 const uint8_t* src,
                                 int32_t src_stride,
                                 int32_t src_width,
                                 int32_t src_height) {
  // The width is widened to the kernel's block width where the source's
  // border has the columns; never past either stride.
  int32_t width = src_width & ~1;
  width = RoundUp(width, src_stride % 32 == 0 ? 32 : 16);
  width = std::min({width, src_stride & ~1, 2 * dst_stride});
  CellDownsample(dst, dst_stride, src, src_stride, width / 2, src_height / 2,
                 2);
}

void Qv264DownsampleQuarter_c(uint8_t* dst,
                              int32_t dst_stride,
                              const uint8_t* src,
                              int32_t src_stride,
                              int32_t src_width,
                              int32_t src_height) {
  CellDownsample(dst, dst_stride, src, src_stride, src_width / 4,
                 src_height / 4, 4);
}

void Qv264DownsampleThird_c(uint8_t* dst,
                            int32_t dst_stride,
                            const uint8_t* src,
                            int32_t src_stride,
                            int32_t src_width,
                            int32_t src_height) {
  CellDownsample(dst, dst_stride, src, src_stride, src_width / 3,
                 src_height / 3, 3);
}

void Qv264GeneralBilinearDownsample_c(uint8_t* dst,
                                      int32_t dst_stride,
                                      int32_t dst_width,
                                      int32_t dst_height,
                                      const uint8_t* src,
                                      int32_t src_stride,
                                      int32_t src_width,
                                      int32_t src_height,
                                      bool accurate) {
  // Positions in fixed point: 15 fraction bits, the fast form steps with
  // 16 and drops one before weighting.
  const int32_t x_bits = accurate ? 15 : 16;
  const uint64_t x_step = static_cast<uint64_t>(
      static_cast<double>(src_width) / dst_width * (1 << x_bits) + 0.5);
  const uint64_t y_step = static_cast<uint64_t>(
      static_cast<double>(src_height) / dst_height * (1 << 15) + 0.5);
  for (int32_t i = 0; i < dst_height; ++i) {
    const uint64_t yy = i * y_step;
    int32_t y = static_cast<int32_t>(yy >> 15);
    if (y > src_height - 1)
      y = src_height - 1;
    const uint32_t fy = static_cast<uint32_t>(yy & 0x7fff);
    const uint8_t* row = src + static_cast<size_t>(y) * src_stride;
    uint8_t* out = dst + static_cast<size_t>(i) * dst_stride;
    for (int32_t j = 0; j < dst_width; ++j) {
      const uint64_t xx = j * x_step;
      int32_t x = static_cast<int32_t>(xx >> x_bits);
      if (x > src_width - 1)
        x = src_width - 1;
      if (i == dst_height - 1 || j == dst_width - 1 || x + 1 >= src_width ||
          y + 1 >= src_height) {
        out[j] = row[x];
        continue;
      }
      const uint32_t fx = accurate ? static_cast<uint32_t>(xx & 0x7fff)
                                   : static_cast<uint32_t>(xx & 0xffff) >> 1;
      const uint64_t a = row[x], b = row[x + 1];
      const uint64_t c = row[x + src_stride], d = row[x + src_stride + 1];
      const uint64_t top = a * (32768 - fx) + b * fx;
      const uint64_t bottom = c * (32768 - fx) + d * fx;
      const uint64_t sum = top * (32768 - fy) + bottom * fy;
      const uint64_t v =
          accurate ? (sum + (uint64_t{1} << 29)) >> 30 : ((sum >> 29) + 1) >> 1;
      out[j] = static_cast<uint8_t>(std::min<uint64_t>(v, 255));
    }
  }
}

CDownsampling::CDownsampling(uint32_t cpu_flags)
    : IStrategy(METHOD_DOWNSAMPLE, cpu_flags) {
  for (auto& w : work_)
    w.reset(new (std::nothrow) uint8_t[kLumaBytes + 2 * kChromaBytes]);
  if (!work_[0] || !work_[1])
    DropWorkBuffersForTesting();
}

CDownsampling::~CDownsampling() = default;

void CDownsampling::DropWorkBuffersForTesting() {
  work_[0].reset();
  work_[1].reset();
}

EResult CDownsampling::Direct(const SPixMap& src, const SPixMap& dst) {
  const int32_t sw = src.sRect.iRectWidth, sh = src.sRect.iRectHeight;
  const int32_t dw = dst.sRect.iRectWidth, dh = dst.sRect.iRectHeight;
  using Kernel =
      void (*)(uint8_t*, int32_t, const uint8_t*, int32_t, int32_t, int32_t);
  Kernel kernel = nullptr;
  if (sw / 2 == dw && sh / 2 == dh) {
    kernel = Qv264DyadicDownsampleHalf_c;
    last_path_ = Path::kHalf;
  } else if (sw / 4 == dw && sh / 4 == dh) {
    kernel = Qv264DownsampleQuarter_c;
    last_path_ = Path::kQuarter;
  } else if (sw / 3 == dw && sh / 3 == dh) {
    kernel = Qv264DownsampleThird_c;
    last_path_ = Path::kThird;
  } else {
    last_path_ = Path::kGeneral;
  }
  for (int i = 0; i < 3; ++i) {
    const int32_t shift = i ? 1 : 0;
    auto* d = static_cast<uint8_t*>(dst.pPixel[i]);
    const auto* s = static_cast<const uint8_t*>(src.pPixel[i]);
    if (kernel) {
      kernel(d, dst.iStride[i], s, src.iStride[i], sw >> shift, sh >> shift);
    } else {
      Qv264GeneralBilinearDownsample_c(d, dst.iStride[i], dw >> shift,
                                       dh >> shift, s, src.iStride[i],
                                       sw >> shift, sh >> shift, i != 0);
    }
  }
  return RET_SUCCESS;
}

EResult CDownsampling::ThroughWorkBuffers(const SPixMap& src,
                                          const SPixMap& dst) {
  const int32_t dw = dst.sRect.iRectWidth, dh = dst.sRect.iRectHeight;
  Plane cur[3];
  for (int i = 0; i < 3; ++i)
    cur[i] = {static_cast<uint8_t*>(src.pPixel[i]), src.iStride[i]};
  int32_t cw = src.sRect.iRectWidth, ch = src.sRect.iRectHeight;
  int32_t next = 0;
  last_halvings_ = 0;
  while (2 * dw < cw && 2 * dh < ch) {
    const int32_t hw = cw / 2, hh = ch / 2;
    const int32_t luma_stride = RoundUp(hw, 32);
    const int32_t chroma_stride = RoundUp(hw / 2, 32);
    if (static_cast<size_t>(luma_stride) * hh > kLumaBytes ||
        static_cast<size_t>(chroma_stride) * (hh / 2) > kChromaBytes) {
      break;
    }
    uint8_t* base = work_[next].get();
    Plane out[3] = {{base, luma_stride},
                    {base + kLumaBytes, chroma_stride},
                    {base + kLumaBytes + kChromaBytes, chroma_stride}};
    for (int i = 0; i < 3; ++i) {
      const int32_t shift = i ? 1 : 0;
      CellDownsample(out[i].data, out[i].stride, cur[i].data, cur[i].stride,
                     hw >> shift, hh >> shift, 2);
      cur[i] = out[i];
    }
    cw = hw, ch = hh;
    next ^= 1;
    ++last_halvings_;
  }
  const bool half = cw / 2 == dw && ch / 2 == dh;
  for (int i = 0; i < 3; ++i) {
    const int32_t shift = i ? 1 : 0;
    auto* d = static_cast<uint8_t*>(dst.pPixel[i]);
    if (half) {
      Qv264DyadicDownsampleHalf_c(d, dst.iStride[i], cur[i].data, cur[i].stride,
                                  cw >> shift, ch >> shift);
    } else {
      Qv264GeneralBilinearDownsample_c(d, dst.iStride[i], dw >> shift,
                                       dh >> shift, cur[i].data, cur[i].stride,
                                       cw >> shift, ch >> shift, i != 0);
    }
  }
  last_path_ = Path::kWorkBuffers;
  return RET_SUCCESS;
}

EResult CDownsampling::Process(int32_t method,
                               SPixMap* source,
                               SPixMap* destination,
                               SProcessParam /*param*/) {
  if (!source || !destination)
    return RET_INVALIDPARAM;
  last_halvings_ = 0;
  const SRect& s = source->sRect;
  const SRect& d = destination->sRect;
  if (!source->pPixel[0] || !destination->pPixel[0])
    return RET_INVALIDPARAM;
  if (method == kMethodDownsampleHalfLuma) {
    const auto* src = static_cast<const uint8_t*>(source->pPixel[0]) +
                      static_cast<size_t>(s.iRectTop) * source->iStride[0] +
                      s.iRectLeft;
    // The source's own rectangle, one plane only.
    CellDownsample(static_cast<uint8_t*>(destination->pPixel[0]),
                   destination->iStride[0], src, source->iStride[0],
                   s.iRectWidth / 2, s.iRectHeight / 2, 2);
    last_path_ = Path::kHalf;
    return RET_SUCCESS;
  }
  if (s.iRectWidth <= d.iRectWidth || s.iRectHeight <= d.iRectHeight)
    return RET_INVALIDPARAM;
  for (int i = 1; i < 3; ++i) {
    if (!source->pPixel[i] || !destination->pPixel[i])
      return RET_INVALIDPARAM;
  }
  if (s.iRectWidth > 3841 || s.iRectHeight > 2177 || !work_[0])
    return Direct(*source, *destination);
  return ThroughWorkBuffers(*source, *destination);
}

}  // namespace Qv264VP
