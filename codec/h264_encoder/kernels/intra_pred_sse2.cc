#include "codec/h264_encoder/kernels/intra_pred_sse2.h"

#include <string.h>

#include "codec/h264_encoder/kernels/pixel_kernels.h"

#include "codec/h264_encoder/kernels/sse2_loads.h"

namespace Qv264Enc {

const IntraPredKernels& PortableIntraPredKernels() {
  static const IntraPredKernels kPortable = [] {
    IntraPredKernels k{};
    for (int i = 0; i < 7; ++i) {
      k.i16x16[i] = g_kpfI16x16Pred[i];
      k.chroma[i] = g_kpfChromaPred[i];
    }
    return k;
  }();
  return kPortable;
}

#if defined(__SSE2__)

namespace {

using sse2::Load16;
using sse2::Load8;

inline void Store16(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline void Store8(uint8_t* p, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

inline int32_t SumTop16(const uint8_t* top) {
  const __m128i sad = _mm_sad_epu8(Load16(top), _mm_setzero_si128());
  return _mm_cvtsi128_si32(sad) + _mm_cvtsi128_si32(_mm_srli_si128(sad, 8));
}

inline int32_t SumTop4(const uint8_t* top) {
  int32_t v;
  memcpy(&v, top, 4);
  return _mm_cvtsi128_si32(
      _mm_sad_epu8(_mm_cvtsi32_si128(v), _mm_setzero_si128()));
}

inline int32_t SumLeft(const uint8_t* r, int32_t s, int first, int n) {
  int32_t sum = 0;
  for (int y = first; y < first + n; ++y)
    sum += r[y * s - 1];
  return sum;
}

// 16x16, the prediction 16 wide.
void I16V(uint8_t* p, const uint8_t* r, int32_t s) {
  const __m128i top = Load16(r - s);
  for (int y = 0; y < 16; ++y)
    Store16(p + 16 * y, top);
}

void I16H(uint8_t* p, const uint8_t* r, int32_t s) {
  for (int y = 0; y < 16; ++y)
    Store16(p + 16 * y, _mm_set1_epi8(static_cast<char>(r[y * s - 1])));
}

void Fill16(uint8_t* p, int32_t value) {
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  for (int y = 0; y < 16; ++y)
    Store16(p + 16 * y, v);
}

void I16Dc(uint8_t* p, const uint8_t* r, int32_t s) {
  Fill16(p, (SumTop16(r - s) + SumLeft(r, s, 0, 16) + 16) >> 5);
}
void I16DcLeft(uint8_t* p, const uint8_t* r, int32_t s) {
  Fill16(p, (SumLeft(r, s, 0, 16) + 8) >> 4);
}
void I16DcTop(uint8_t* p, const uint8_t* r, int32_t s) {
  Fill16(p, (SumTop16(r - s) + 8) >> 4);
}
void I16Dc128(uint8_t* p, const uint8_t*, int32_t) {
  Fill16(p, 128);
}

// Plane prediction of an n x n block (16 or 8) with the gradient factor
// `mul`; T(-1) and L(-1) are both the top-left sample.
template <int kN>
void Plane(uint8_t* p, const uint8_t* r, int32_t s) {
  constexpr int kHalf = kN / 2;
  constexpr int32_t kMul = kN == 16 ? 5 : 34;
  const uint8_t* top = r - s;
  auto left = [&](int y) { return static_cast<int32_t>(r[y * s - 1]); };
  int32_t h = 0, v = 0;
  for (int i = 0; i < kHalf; ++i) {
    h += (i + 1) * (top[kHalf + i] - top[kHalf - 2 - i]);
    // L(-1) is the top-left, which top[-1] reads.
    const int32_t far = kHalf - 2 - i < 0 ? top[-1] : left(kHalf - 2 - i);
    v += (i + 1) * (left(kHalf + i) - far);
  }
  const int32_t a = 16 * (left(kN - 1) + top[kN - 1]);
  const int32_t b = (kMul * h + 32) >> 6;
  const int32_t c = (kMul * v + 32) >> 6;
  const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(b));
  constexpr int k = kHalf - 1;
  const __m128i lo = _mm_mullo_epi16(
      vb, _mm_setr_epi16(-k, 1 - k, 2 - k, 3 - k, 4 - k, 5 - k, 6 - k, 7 - k));
  const __m128i hi =
      _mm_mullo_epi16(vb, _mm_setr_epi16(8 - k, 9 - k, 10 - k, 11 - k, 12 - k,
                                         13 - k, 14 - k, 15 - k));
  for (int y = 0; y < kN; ++y) {
    const __m128i base =
        _mm_set1_epi16(static_cast<int16_t>(a + c * (y - k) + 16));
    const __m128i row_lo = _mm_srai_epi16(_mm_add_epi16(base, lo), 5);
    if constexpr (kN == 16) {
      const __m128i row_hi = _mm_srai_epi16(_mm_add_epi16(base, hi), 5);
      Store16(p + 16 * y, _mm_packus_epi16(row_lo, row_hi));
    } else {
      Store8(p + 8 * y, _mm_packus_epi16(row_lo, row_lo));
    }
  }
}

// Chroma 8x8, the prediction 8 wide: DC per 4x4 quarter.
template <bool kLeft, bool kTop>
void ChromaDc(uint8_t* p, const uint8_t* r, int32_t s) {
  int32_t st0 = 0, st1 = 0, sl0 = 0, sl1 = 0;
  if constexpr (kTop) {
    st0 = SumTop4(r - s);
    st1 = SumTop4(r - s + 4);
  }
  if constexpr (kLeft) {
    sl0 = SumLeft(r, s, 0, 4);
    sl1 = SumLeft(r, s, 4, 4);
  }
  int32_t dc[4] = {128, 128, 128, 128};  // raster order of the quarters
  if constexpr (kLeft && kTop) {
    dc[0] = (st0 + sl0 + 4) >> 3;
    dc[3] = (st1 + sl1 + 4) >> 3;
  } else if constexpr (kLeft) {
    dc[0] = (sl0 + 2) >> 2;
    dc[3] = (sl1 + 2) >> 2;
  } else if constexpr (kTop) {
    dc[0] = (st0 + 2) >> 2;
    dc[3] = (st1 + 2) >> 2;
  }
  if constexpr (kTop)
    dc[1] = (st1 + 2) >> 2;
  else if constexpr (kLeft)
    dc[1] = (sl0 + 2) >> 2;
  if constexpr (kLeft)
    dc[2] = (sl1 + 2) >> 2;
  else if constexpr (kTop)
    dc[2] = (st0 + 2) >> 2;
  const __m128i upper =
      _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(dc[0])),
                         _mm_set1_epi8(static_cast<char>(dc[1])));
  const __m128i lower =
      _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(dc[2])),
                         _mm_set1_epi8(static_cast<char>(dc[3])));
  for (int y = 0; y < 4; ++y) {
    Store8(p + 8 * y, upper);
    Store8(p + 8 * (y + 4), lower);
  }
}

void CH(uint8_t* p, const uint8_t* r, int32_t s) {
  for (int y = 0; y < 8; ++y)
    Store8(p + 8 * y, _mm_set1_epi8(static_cast<char>(r[y * s - 1])));
}

void CV(uint8_t* p, const uint8_t* r, int32_t s) {
  const __m128i top = Load8(r - s);
  for (int y = 0; y < 8; ++y)
    Store8(p + 8 * y, top);
}

constexpr IntraPredKernels kSse2 = {
    {I16V, I16H, I16Dc, Plane<16>, I16DcLeft, I16DcTop, I16Dc128},
    {ChromaDc<true, true>, CH, CV, Plane<8>, ChromaDc<true, false>,
     ChromaDc<false, true>, ChromaDc<false, false>},
};

}  // namespace

const IntraPredKernels* Sse2IntraPredKernels() {
  return &kSse2;
}

#else

const IntraPredKernels* Sse2IntraPredKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
