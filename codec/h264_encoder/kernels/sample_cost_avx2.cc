/*
 * Computes 16-wide SAD and SATD in 256-bit registers and publishes them in a kernel table. The
 * table starts as a copy of the SSE2 one, and four slots are then replaced, so the remaining sizes
 * run the SSE2 code. Sad16 takes two rows a step; Satd16 takes four, passing the differences from
 * Diff16 through SatdQuad. The table getter does not test the processor, so the caller must know
 * AVX2 is usable before calling the kernels.
 */
#include "codec/h264_encoder/kernels/sample_cost_avx2.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Qv264Enc {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Row p goes to the low 128-bit half and row p + stride to the high one. Neither address needs
// alignment.
[[gnu::target("avx2")]] inline __m256i LoadTwoRows(const uint8_t* p,
                                                   int32_t stride) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
}

// kHeight must be even, as rows are consumed in pairs.
template <int kHeight>
[[gnu::target("avx2")]] int32_t Sad16(const uint8_t* a,
                                      int32_t sa,
                                      const uint8_t* b,
                                      int32_t sb) {
  __m256i sum = _mm256_setzero_si256();
  for (int y = 0; y < kHeight; y += 2, a += 2 * sa, b += 2 * sb)
    sum = _mm256_add_epi64(
        sum, _mm256_sad_epu8(LoadTwoRows(a, sa), LoadTwoRows(b, sb)));
  // The accumulator holds four 64-bit partial sums, one per eight byte columns of a half. Adding
  // the halves and then the two quadwords gives the total; its low 32 bits suffice, since it is at
  // most 65280.
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum),
                                     _mm256_extracti128_si256(sum, 1));
  return _mm_cvtsi128_si32(half) + _mm_cvtsi128_si32(_mm_srli_si128(half, 8));
}

// Widening to 16 bits before subtracting keeps the sign, with results from -255 to 255. Columns
// stay in order: 0-7 in the low half, 8-15 in the high half.
[[gnu::target("avx2")]] inline __m256i Diff16(const uint8_t* a,
                                              const uint8_t* b) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(
                              reinterpret_cast<const __m128i*>(a))),
                          _mm256_cvtepu8_epi16(_mm_loadu_si128(
                              reinterpret_cast<const __m128i*>(b))));
}

[[gnu::target("avx2")]] inline void Hadamard4(__m256i* r0,
                                              __m256i* r1,
                                              __m256i* r2,
                                              __m256i* r3) {
  const __m256i s01 = _mm256_add_epi16(*r0, *r1);
  const __m256i d01 = _mm256_sub_epi16(*r0, *r1);
  const __m256i s23 = _mm256_add_epi16(*r2, *r3);
  const __m256i d23 = _mm256_sub_epi16(*r2, *r3);
  *r0 = _mm256_add_epi16(s01, s23);
  *r1 = _mm256_sub_epi16(s01, s23);
  *r2 = _mm256_sub_epi16(d01, d23);
  *r3 = _mm256_add_epi16(d01, d23);
}

// The rounded SATDs of the four 4x4 blocks of four 16-wide rows of
// differences, in 32-bit lanes 0, 1, 4 and 5 (the others zero).
[[gnu::target("avx2")]] inline __m256i SatdQuad(__m256i v0,
                                                __m256i v1,
                                                __m256i v2,
                                                __m256i v3) {
  // First pass, down the columns: the butterflies combine whole rows, so all sixteen columns are
  // transformed at once.
  Hadamard4(&v0, &v1, &v2, &v3);
  // The unpacks work inside each 128-bit half, so the halves transpose their own two 4x4 blocks
  // without mixing.
  const __m256i t0 = _mm256_unpacklo_epi16(v0, v1);
  const __m256i t1 = _mm256_unpacklo_epi16(v2, v3);
  const __m256i t2 = _mm256_unpackhi_epi16(v0, v1);
  const __m256i t3 = _mm256_unpackhi_epi16(v2, v3);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t1);
  const __m256i u1 = _mm256_unpackhi_epi32(t0, t1);
  const __m256i u2 = _mm256_unpacklo_epi32(t2, t3);
  const __m256i u3 = _mm256_unpackhi_epi32(t2, t3);
  __m256i w0 = _mm256_unpacklo_epi64(u0, u2);
  __m256i w1 = _mm256_unpackhi_epi64(u0, u2);
  __m256i w2 = _mm256_unpacklo_epi64(u1, u3);
  __m256i w3 = _mm256_unpackhi_epi64(u1, u3);
  Hadamard4(&w0, &w1, &w2, &w3);
  // |coefficient| <= 16 * 255, four of them fit 16 bits.
  const __m256i sum16 = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_abs_epi16(w0), _mm256_abs_epi16(w1)),
      _mm256_add_epi16(_mm256_abs_epi16(w2), _mm256_abs_epi16(w3)));
  // Multiplying by 1 and adding neighbours widens to 32 bits, leaving each block's sum in two
  // adjacent lanes.
  const __m256i sum32 = _mm256_madd_epi16(sum16, _mm256_set1_epi16(1));
  // 32-bit lanes 2k and 2k + 1 are block k's halves: add, round, halve.
  const __m256i block = _mm256_hadd_epi32(sum32, _mm256_setzero_si256());
  // The unused lanes stay zero despite the rounding term, since (0 + 1) >> 1 is 0.
  return _mm256_srai_epi32(_mm256_add_epi32(block, _mm256_set1_epi32(1)), 1);
}

template <int kHeight>
[[gnu::target("avx2")]] int32_t Satd16(const uint8_t* a,
                                       int32_t sa,
                                       const uint8_t* b,
                                       int32_t sb) {
  __m256i acc = _mm256_setzero_si256();
  for (int y = 0; y < kHeight; y += 4, a += 4 * sa, b += 4 * sb) {
    acc = _mm256_add_epi32(acc, SatdQuad(Diff16(a, b), Diff16(a + sa, b + sb),
                                         Diff16(a + 2 * sa, b + 2 * sb),
                                         Diff16(a + 3 * sa, b + 3 * sb)));
  }
  // Lanes 2 and 3 are zero in both halves, so folding the halves and then adding lane 1 to lane 0
  // covers all the blocks.
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc),
                              _mm256_extracti128_si256(acc, 1));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
  return _mm_cvtsi128_si32(sum);
}

}  // namespace

const SampleCostKernels* Avx2SampleCostKernels() {
  // Built once, on the first call; a null result is kept as well.
  static const SampleCostKernels* kernels = []() -> const SampleCostKernels* {
    const SampleCostKernels* sse2 = Sse2SampleCostKernels();
    if (!sse2)
      return nullptr;
    // Static storage keeps the returned pointer valid after the lambda ends.
    static SampleCostKernels k = *sse2;
    k.sad[BLOCK_16x16] = Sad16<16>;
    k.sad[BLOCK_16x8] = Sad16<8>;
    k.satd[BLOCK_16x16] = Satd16<16>;
    k.satd[BLOCK_16x8] = Satd16<8>;
    return &k;
  }();
  return kernels;
}

#else

const SampleCostKernels* Avx2SampleCostKernels() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
