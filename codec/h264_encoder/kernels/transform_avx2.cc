#include "codec/h264_encoder/kernels/transform_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Qv264Enc {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Eight differences of row `y` (low half) and of row `y + 4` (high half).
[[gnu::target("avx2")]] inline __m256i RowPairDiff(const uint8_t* s,
                                                   int32_t ss,
                                                   const uint8_t* p,
                                                   int32_t ps) {
  auto pair = [](const uint8_t* row, int32_t stride) {
    return _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * stride)));
  };
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(pair(s, ss)),
                          _mm256_cvtepu8_epi16(pair(p, ps)));
}

[[gnu::target("avx2")]] inline void Forward4(__m256i* r0,
                                             __m256i* r1,
                                             __m256i* r2,
                                             __m256i* r3) {
  const __m256i s03 = _mm256_add_epi16(*r0, *r3);
  const __m256i d03 = _mm256_sub_epi16(*r0, *r3);
  const __m256i s12 = _mm256_add_epi16(*r1, *r2);
  const __m256i d12 = _mm256_sub_epi16(*r1, *r2);
  *r0 = _mm256_add_epi16(s03, s12);
  *r1 = _mm256_add_epi16(_mm256_add_epi16(d03, d03), d12);
  *r2 = _mm256_sub_epi16(s03, s12);
  *r3 = _mm256_sub_epi16(d03, _mm256_add_epi16(d12, d12));
}

// Transposes the 4x4 block in each quarter of four registers.
[[gnu::target("avx2")]] inline void Transpose4x4Quarters(__m256i* r0,
                                                         __m256i* r1,
                                                         __m256i* r2,
                                                         __m256i* r3) {
  const __m256i t0 = _mm256_unpacklo_epi16(*r0, *r1);
  const __m256i t1 = _mm256_unpacklo_epi16(*r2, *r3);
  const __m256i t2 = _mm256_unpackhi_epi16(*r0, *r1);
  const __m256i t3 = _mm256_unpackhi_epi16(*r2, *r3);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t1);
  const __m256i u1 = _mm256_unpackhi_epi32(t0, t1);
  const __m256i u2 = _mm256_unpacklo_epi32(t2, t3);
  const __m256i u3 = _mm256_unpackhi_epi32(t2, t3);
  *r0 = _mm256_unpacklo_epi64(u0, u2);
  *r1 = _mm256_unpackhi_epi64(u0, u2);
  *r2 = _mm256_unpacklo_epi64(u1, u3);
  *r3 = _mm256_unpackhi_epi64(u1, u3);
}

// Blocks 0 and 1 from the top four rows, 2 and 3 from the next four, as
// the portable kernel orders them.
[[gnu::target("avx2")]] void DctFourT4(int16_t* coefficients,
                                       const uint8_t* source,
                                       int32_t ss,
                                       const uint8_t* prediction,
                                       int32_t ps) {
  __m256i r[4];
  for (int y = 0; y < 4; ++y)
    r[y] = RowPairDiff(source + y * ss, ss, prediction + y * ps, ps);
  Forward4(&r[0], &r[1], &r[2], &r[3]);  // vertical frequencies
  Transpose4x4Quarters(&r[0], &r[1], &r[2], &r[3]);
  Forward4(&r[0], &r[1], &r[2], &r[3]);  // horizontal frequencies
  Transpose4x4Quarters(&r[0], &r[1], &r[2], &r[3]);
  // Per 128-bit half: rows 0-1 and 2-3 of the left block, then of the
  // right one; the low halves are blocks 0 and 1, the high ones 2 and 3.
  const __m256i a = _mm256_unpacklo_epi64(r[0], r[1]);
  const __m256i b = _mm256_unpacklo_epi64(r[2], r[3]);
  const __m256i c = _mm256_unpackhi_epi64(r[0], r[1]);
  const __m256i d = _mm256_unpackhi_epi64(r[2], r[3]);
  __m256i* out = reinterpret_cast<__m256i*>(coefficients);
  _mm256_storeu_si256(out, _mm256_permute2x128_si256(a, b, 0x20));
  _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(c, d, 0x20));
  _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(a, b, 0x31));
  _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(c, d, 0x31));
}

}  // namespace

const TransformKernels* Avx2TransformKernels() {
  static const TransformKernels* kernels = []() -> const TransformKernels* {
    const TransformKernels* sse2 = Sse2TransformKernels();
    if (!sse2)
      return nullptr;
    static TransformKernels k = *sse2;
    k.dct_four4x4 = DctFourT4;
    return &k;
  }();
  return kernels;
}

#else

const TransformKernels* Avx2TransformKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
