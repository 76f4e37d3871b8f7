#include "codec/h264_encoder/lookahead_analysis.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <array>

namespace Qv264Enc {

namespace {

// log2(1 + k / 128) to five decimals.
const std::array<float, 128>& Log2Lut() {
  static const std::array<float, 128> table = [] {
    std::array<float, 128> t{};
    for (int k = 0; k < 128; ++k)
      t[k] = static_cast<float>(round(log2(1.0 + k / 128.0) * 1e5) / 1e5);
    return t;
  }();
  return table;
}

uint16_t AddSaturated(uint16_t a, int32_t b) {
  return static_cast<uint16_t>(std::min<int32_t>(a + b, kMaxPropagateCost));
}

// Luma 16x16 and the two chroma 8x8 blocks: sum of squares less the
// squared sum over the count.
uint32_t AcEnergy(const TagPicture* pic, int32_t mbx, int32_t mby) {
  uint32_t energy = 0;
  for (int plane = 0; plane < 3; ++plane) {
    const int size = plane ? 8 : 16, shift = plane ? 6 : 8;
    const int32_t stride = pic->iLineSize[plane];
    const uint8_t* p = pic->pData[plane] + mby * size * stride + mbx * size;
    uint32_t sum = 0, squares = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const uint32_t v = p[y * stride + x];
        sum += v;
        squares += v * v;
      }
    }
    energy += squares - ((sum * sum) >> shift);
  }
  return energy;
}

}  // namespace

const uint8_t g_kuiExp2Lut[64] = {
    0,   3,   6,   8,   11,  14,  17,  20,  23,  26,  29,  32,  36,
    39,  42,  45,  48,  52,  55,  58,  62,  65,  69,  72,  76,  80,
    83,  87,  91,  94,  98,  102, 106, 110, 114, 118, 122, 126, 130,
    135, 139, 143, 147, 152, 156, 161, 165, 170, 175, 179, 184, 189,
    194, 198, 203, 208, 214, 219, 224, 229, 234, 240, 245, 250};

float QvsLog2(uint32_t x) {
  const int z = x ? __builtin_clz(x) : 31;
  const uint32_t mantissa = ((x << z) >> 24) & 127;
  return static_cast<float>(31 - z) + Log2Lut()[mantissa];
}

void QvsAdaptiveQuantFrame(TagPicture* pic,
                           int32_t mb_width,
                           int32_t mb_height) {
  float sum = 0;
  for (int32_t y = 0; y < mb_height; ++y) {
    for (int32_t x = 0; x < mb_width; ++x) {
      const uint32_t energy = AcEnergy(pic, x, y);
      const float offset =
          (QvsLog2(std::max<uint32_t>(energy, 1)) - 14.427f) * 1.0397f;
      pic->pQuantOffsets[y * mb_width + x] += offset;
      sum += offset;
    }
  }
  if (mb_width > 0 && mb_height > 0)
    pic->fAqMeanOffset = sum * 0.5f / static_cast<float>(mb_width * mb_height);
}

void BuildLowresPlane(const uint8_t* src,
                      int32_t src_stride,
                      int32_t width,
                      int32_t height,
                      uint8_t* dst,
                      int32_t dst_stride) {
  const int32_t w = width / 2, h = height / 2;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* a = src + 2 * y * src_stride;
    const uint8_t* b = a + src_stride;
    uint8_t* row = dst + y * dst_stride;
    for (int32_t x = 0; x < w; ++x) {
      const int top = (a[2 * x] + a[2 * x + 1] + 1) >> 1;
      const int bottom = (b[2 * x] + b[2 * x + 1] + 1) >> 1;
      row[x] = static_cast<uint8_t>((top + bottom + 1) >> 1);
    }
    memset(row - kLowresBorder, row[0], kLowresBorder);
    memset(row + w, row[w - 1], kLowresBorder);
  }
  const int32_t padded = w + 2 * kLowresBorder;
  const uint8_t* first = dst - kLowresBorder;
  const uint8_t* last = dst + (h - 1) * dst_stride - kLowresBorder;
  for (int32_t k = 1; k <= kLowresBorder; ++k) {
    memcpy(dst - k * dst_stride - kLowresBorder, first, padded);
    memcpy(dst + (h - 1 + k) * dst_stride - kLowresBorder, last, padded);
  }
}

uint16_t MbTreePropagateAmount(int32_t intra, uint32_t best, uint16_t prop) {
  if (intra <= 0)
    return 0;
  const int32_t cost = static_cast<int32_t>(best & kLowresCostMask);
  const float gain = cost > intra ? 0.0f : static_cast<float>(intra - cost);
  const float inherited = static_cast<float>(0.5 * intra + prop);
  const float amount = gain * inherited / static_cast<float>(intra) + 0.5f;
  return static_cast<uint16_t>(
      std::min(static_cast<int64_t>(amount), int64_t{kMaxPropagateCost}));
}

void MbTreePropagate(const int32_t* intra,
                     const uint32_t* best,
                     const int16_t* mvs,
                     const uint16_t* prop,
                     int32_t mb_width,
                     int32_t mb_height,
                     uint16_t* ref_prop) {
  for (int32_t y = 0; y < mb_height; ++y) {
    for (int32_t x = 0; x < mb_width; ++x) {
      const int32_t i = y * mb_width + x;
      if (!(best[i] & kLowresInterChosen))
        continue;
      const int32_t amount = MbTreePropagateAmount(intra[i], best[i], prop[i]);
      const int32_t mx = mvs[2 * i], my = mvs[2 * i + 1];
      if (mx == 0 && my == 0) {
        ref_prop[i] = AddSaturated(ref_prop[i], amount);
        continue;
      }
      // A position left of or above the picture wraps to a large value
      // and falls outside it.
      const uint16_t tx = static_cast<uint16_t>(x + (mx >> 5));
      const uint16_t ty = static_cast<uint16_t>(y + (my >> 5));
      const int32_t fx = mx & 31, fy = my & 31;
      const int32_t weights[4] = {(32 - fx) * (32 - fy), fx * (32 - fy),
                                  (32 - fx) * fy, fx * fy};
      const int32_t dx[4] = {0, 1, 0, 1}, dy[4] = {0, 0, 1, 1};
      const bool inside = tx < mb_width - 1 && ty < mb_height - 1;
      for (int k = 0; k < 4; ++k) {
        const uint16_t cx = static_cast<uint16_t>(tx + dx[k]);
        const uint16_t cy = static_cast<uint16_t>(ty + dy[k]);
        if (!inside && (cx >= mb_width || cy >= mb_height))
          continue;
        const uint16_t at = static_cast<uint16_t>(cy * mb_width + cx);
        ref_prop[at] =
            AddSaturated(ref_prop[at], (amount * weights[k] + 512) >> 10);
      }
    }
  }
}

float MbTreeOffsets(float* offsets,
                    const int32_t* intra,
                    const uint16_t* prop,
                    int32_t count) {
  float sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t j = static_cast<int32_t>(offsets[i] * -10.666667f + 512.5f);
    uint32_t scale;
    if (j < 0)
      scale = 0;
    else if (j > 1023)
      scale = 0xFFFF;
    else
      scale = ((g_kuiExp2Lut[j & 63] + 256u) << (j >> 6)) >> 8;
    const uint32_t e = (scale * static_cast<uint32_t>(intra[i]) + 128) >> 8;
    if (e == 0)
      continue;
    const float d = -2.0f * (QvsLog2(e + 2u * prop[i]) - QvsLog2(e));
    offsets[i] += d;
    sum += d;
  }
  return count > 0 ? sum / static_cast<float>(count) : 0.0f;
}

}  // namespace Qv264Enc
