#include "codec/h264_encoder/vp/vaa_calculation.h"

#include <stddef.h>
#include <stdlib.h>

#include <algorithm>

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/vp/vaa_sad_sse2.h"

namespace Qv264VP {

namespace {

// Everything one walk over the macroblocks can give; the kernels pass
// null for what they do not fill.
struct Outputs {
  int32_t (*sad8x8)[4];
  int32_t* sum16x16;
  int32_t* sqsum16x16;
  int32_t* ssd16x16;
  int32_t (*sd8x8)[4];
  uint8_t (*mad8x8)[4];
};

// One walk computes only what its kernel fills (`kVar` the sums, `kSsd`
// the squared differences, `kBgd` the signed sums and largest differences),
// so the compiler drops the rest from the inner loop.
template <bool kVar, bool kSsd, bool kBgd>
void Walk(const uint8_t* cur,
          const uint8_t* ref,
          int32_t width,
          int32_t height,
          int32_t stride,
          int32_t* frame_sad,
          const Outputs& out) {
  const int32_t mb_w = width >> 4;
  const int32_t mb_h = height >> 4;
  int32_t total = 0;
  for (int32_t my = 0; my < mb_h; ++my) {
    for (int32_t mx = 0; mx < mb_w; ++mx) {
      const int32_t mb = my * mb_w + mx;
      int32_t sum = 0, sqsum = 0, ssd = 0;
      for (int32_t b = 0; b < 4; ++b) {
        const int32_t off =
            (my * 16 + (b >> 1) * 8) * stride + mx * 16 + (b & 1) * 8;
        int32_t sad = 0, sd = 0, mad = 0;
        for (int32_t y = 0; y < 8; ++y) {
          const uint8_t* c = cur + off + y * stride;
          const uint8_t* r = ref + off + y * stride;
          for (int32_t x = 0; x < 8; ++x) {
            const int32_t diff = c[x] - r[x];
            const int32_t a = abs(diff);
            sad += a;
            if constexpr (kBgd) {
              sd += diff;
              if (a > mad)
                mad = a;
            }
            if constexpr (kVar) {
              sum += c[x];
              sqsum += c[x] * c[x];
            }
            if constexpr (kSsd)
              ssd += diff * diff;
          }
        }
        out.sad8x8[mb][b] = sad;
        total += sad;
        if constexpr (kBgd) {
          if (out.sd8x8)
            out.sd8x8[mb][b] = sd;
          if (out.mad8x8)
            out.mad8x8[mb][b] = static_cast<uint8_t>(mad);
        }
      }
      if constexpr (kVar) {
        if (out.sum16x16)
          out.sum16x16[mb] = sum;
        if (out.sqsum16x16)
          out.sqsum16x16[mb] = sqsum;
      }
      if constexpr (kSsd) {
        if (out.ssd16x16)
          out.ssd16x16[mb] = ssd;
      }
    }
  }
  *frame_sad = total;
}

}  // namespace

void Qv264VAACalcSad_c(const uint8_t* cur,
                       const uint8_t* ref,
                       int32_t width,
                       int32_t height,
                       int32_t stride,
                       int32_t* frame_sad,
                       int32_t (*sad8x8)[4]) {
  Walk<false, false, false>(
      cur, ref, width, height, stride, frame_sad,
      {sad8x8, nullptr, nullptr, nullptr, nullptr, nullptr});
}

void Qv264VAACalcSadVar_c(const uint8_t* cur,
                          const uint8_t* ref,
                          int32_t width,
                          int32_t height,
                          int32_t stride,
                          int32_t* frame_sad,
                          int32_t (*sad8x8)[4],
                          int32_t* sum16x16,
                          int32_t* sqsum16x16) {
  Walk<true, false, false>(
      cur, ref, width, height, stride, frame_sad,
      {sad8x8, sum16x16, sqsum16x16, nullptr, nullptr, nullptr});
}

void Qv264VAACalcSadSsd_c(const uint8_t* cur,
                          const uint8_t* ref,
                          int32_t width,
                          int32_t height,
                          int32_t stride,
                          int32_t* frame_sad,
                          int32_t (*sad8x8)[4],
                          int32_t* sum16x16,
                          int32_t* sqsum16x16,
                          int32_t* ssd16x16) {
  Walk<true, true, false>(
      cur, ref, width, height, stride, frame_sad,
      {sad8x8, sum16x16, sqsum16x16, ssd16x16, nullptr, nullptr});
}

void Qv264VAACalcSadBgd_c(const uint8_t* cur,
                          const uint8_t* ref,
                          int32_t width,
                          int32_t height,
                          int32_t stride,
                          int32_t* frame_sad,
                          int32_t (*sad8x8)[4],
                          int32_t (*sd8x8)[4],
                          uint8_t (*mad8x8)[4]) {
  Walk<false, false, true>(cur, ref, width, height, stride, frame_sad,
                           {sad8x8, nullptr, nullptr, nullptr, sd8x8, mad8x8});
}

void Qv264VAACalcSadSsdBgd_c(const uint8_t* cur,
                             const uint8_t* ref,
                             int32_t width,
                             int32_t height,
                             int32_t stride,
                             int32_t* frame_sad,
                             int32_t (*sad8x8)[4],
                             int32_t* sum16x16,
                             int32_t* sqsum16x16,
                             int32_t* ssd16x16,
                             int32_t (*sd8x8)[4],
                             uint8_t (*mad8x8)[4]) {
  Walk<true, true, true>(
      cur, ref, width, height, stride, frame_sad,
      {sad8x8, sum16x16, sqsum16x16, ssd16x16, sd8x8, mad8x8});
}

PVaaCalcSadFunc VaaCalcSadFor(uint32_t cpu_flags) {
  if ((cpu_flags & Qv264Enc::kQvsCpuSse2) && Sse2VaaCalcSad())
    return Sse2VaaCalcSad();
  return &Qv264VAACalcSad_c;
}

int32_t VaaCalcRows(const SVAACalcParam& param,
                    PVaaCalcSadFunc calc_sad,
                    const uint8_t* cur,
                    const uint8_t* ref,
                    int32_t width,
                    int32_t height,
                    int32_t stride,
                    int32_t mb_row_begin,
                    int32_t mb_row_end) {
  const SVAACalcResult* res = param.pCalcResult;
  if (!res || !res->pSad8x8)
    return -1;
  if (param.iCalcBgd && (!res->pSumOfDiff8x8 || !res->pMad8x8))
    return -1;
  mb_row_begin = std::max(0, mb_row_begin);
  mb_row_end = std::min(height >> 4, mb_row_end);
  if (mb_row_end <= mb_row_begin)
    return 0;
  // The kernels index their arrays from the first macroblock they see.
  const int32_t mb = mb_row_begin * (width >> 4);
  const ptrdiff_t at = static_cast<ptrdiff_t>(mb_row_begin) * 16 * stride;
  cur += at;
  ref += at;
  const int32_t h = (mb_row_end - mb_row_begin) * 16;
  auto* sad8x8 = res->pSad8x8 + mb;
  int32_t* sum = res->pSum16x16 ? res->pSum16x16 + mb : nullptr;
  int32_t* sqsum = res->pSumOfSquare16x16 ? res->pSumOfSquare16x16 + mb
                                           : nullptr;
  int32_t* ssd = res->pSsd16x16 ? res->pSsd16x16 + mb : nullptr;
  int32_t sad = 0;
  if (param.iCalcBgd) {
    auto* sd8x8 = res->pSumOfDiff8x8 + mb;
    auto* mad8x8 = res->pMad8x8 + mb;
    if (param.iCalcSsd) {
      Qv264VAACalcSadSsdBgd_c(cur, ref, width, h, stride, &sad, sad8x8, sum,
                              sqsum, ssd, sd8x8, mad8x8);
    } else {
      Qv264VAACalcSadBgd_c(cur, ref, width, h, stride, &sad, sad8x8, sd8x8,
                           mad8x8);
    }
  } else if (param.iCalcSsd) {
    Qv264VAACalcSadSsd_c(cur, ref, width, h, stride, &sad, sad8x8, sum, sqsum,
                         ssd);
  } else if (param.iCalcVar) {
    Qv264VAACalcSadVar_c(cur, ref, width, h, stride, &sad, sad8x8, sum,
                         sqsum);
  } else {
    calc_sad(cur, ref, width, h, stride, &sad, sad8x8);
  }
  return sad;
}

CVAACalculation::CVAACalculation(uint32_t cpu_flags)
    : IStrategy(METHOD_VAA_STATISTICS, cpu_flags),
      calc_sad_(VaaCalcSadFor(cpu_flags)) {}

EResult CVAACalculation::Set(int32_t /*method*/, void* in) {
  const auto* param = static_cast<const SVAACalcParam*>(in);
  if (!param || !param->pCalcResult)
    return RET_INVALIDPARAM;
  param_ = *param;
  return RET_SUCCESS;
}

EResult CVAACalculation::Process(int32_t /*method*/,
                                 SPixMap* source,
                                 SPixMap* destination,
                                 SProcessParam param) {
  SVAACalcResult* res = param_.pCalcResult;
  if (!res)
    return RET_INVALIDPARAM;
  // The lowres analysis hands its own frame SAD over.
  if (param.uiValue & (uint64_t{1} << 32)) {
    res->iFrameSad = static_cast<int32_t>(param.uiValue & 0xffffffffu);
    return RET_SUCCESS;
  }
  if (!source || !destination || !source->pPixel[0] ||
      !destination->pPixel[0] || !res->pSad8x8) {
    return RET_INVALIDPARAM;
  }
  const int32_t h = source->sRect.iRectHeight;
  const int32_t rows = VaaCalcRows(
      param_, calc_sad_, static_cast<const uint8_t*>(source->pPixel[0]),
      static_cast<const uint8_t*>(destination->pPixel[0]),
      source->sRect.iRectWidth, h, source->iStride[0], 0, h >> 4);
  if (rows < 0)
    return RET_INVALIDPARAM;
  res->iFrameSad = rows;
  return RET_SUCCESS;
}

}  // namespace Qv264VP
