/*
 * Computes the spread of the sixteen 4x4 block means of a 16x16 block, as the sum of their squares
 * less the square of their sum over sixteen. It takes one band of four rows at a time.
 */
#include "codec/h264_encoder/kernels/intra_vaa_sse2.h"

#include "codec/h264_encoder/kernels/sse2_loads.h"

namespace Qv264Enc {

#if defined(__SSE2__)

namespace {

inline uint32_t FoldSum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

int32_t IntraVaaVariance(const uint8_t* source, int32_t stride) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  __m128i sums = zero, squares = zero;
  for (int band = 0; band < 4; ++band) {
    __m128i lo = zero, hi = zero;
    for (int y = 0; y < 4; ++y) {
      const __m128i row = sse2::Load16(source + (4 * band + y) * stride);
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(row, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(row, zero));
    }
    // Column pairs, then the four columns of each block (at most 4,080).
    const __m128i pairs =
        _mm_packs_epi32(_mm_madd_epi16(lo, ones), _mm_madd_epi16(hi, ones));
    // The shift truncates; a block of all 255 sums to 4,080 and gives 255.
    const __m128i means = _mm_srli_epi32(_mm_madd_epi16(pairs, ones), 4);
    sums = _mm_add_epi32(sums, means);
    squares = _mm_add_epi32(squares, _mm_madd_epi16(means, means));
  }
  const uint32_t sum = FoldSum(sums);
  // Eight means of 10 and eight of 20 give squares 4,000 and sum 240, so 4,000 - (57,600 >> 4) =
  // 400.
  return static_cast<int32_t>(FoldSum(squares) - ((sum * sum) >> 4));
}

}  // namespace

PIntraVaaVarianceFunc Sse2IntraVaaVariance() {
  return &IntraVaaVariance;
}

#else

PIntraVaaVarianceFunc Sse2IntraVaaVariance() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
