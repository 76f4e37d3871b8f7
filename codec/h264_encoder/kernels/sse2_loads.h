// Unaligned loads and stores of 4, 8 and 16 pixels for the SSE2 kernels,
// the total of a sum of absolute differences, the largest level of each of
// four blocks, and the 8x8 transpose of 16-bit lanes several of them share.
#ifndef CODEC_H264_ENCODER_KERNELS_SSE2_LOADS_H_
#define CODEC_H264_ENCODER_KERNELS_SSE2_LOADS_H_

#if defined(__SSE2__)

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>

namespace Qv264Enc {
namespace sse2 {

inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

inline __m128i Load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The total of a _mm_sad_epu8 result: the sums of its two halves.
inline int32_t SadTotal(__m128i sad) {
  return _mm_cvtsi128_si32(sad) + _mm_cvtsi128_si32(_mm_srli_si128(sad, 8));
}

// Stores in max[0..3] the largest word of v[0..3] (eight candidates each,
// every one below 2^15): pairs of words of blocks 0 and 1 (2 and 3) side
// by side, then the halves, then the two words of each double word; block
// b's largest ends in word 2b.
inline void StoreFourBlockMaxima(const __m128i v[4], int16_t* max) {
  const __m128i ab = _mm_max_epi16(_mm_unpacklo_epi32(v[0], v[1]),
                                   _mm_unpackhi_epi32(v[0], v[1]));
  const __m128i cd = _mm_max_epi16(_mm_unpacklo_epi32(v[2], v[3]),
                                   _mm_unpackhi_epi32(v[2], v[3]));
  const __m128i pairs =
      _mm_max_epi16(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
  const __m128i words = _mm_max_epi16(pairs, _mm_srli_epi32(pairs, 16));
  const __m128i low = _mm_and_si128(words, _mm_set1_epi32(0xffff));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(max), _mm_packs_epi32(low, low));
}

inline void Store4(uint8_t* p, __m128i v) {
  const int32_t w = _mm_cvtsi128_si32(v);
  memcpy(p, &w, 4);
}

// Eight pixels as 16-bit lanes.
inline __m128i Load8Wide(const uint8_t* p) {
  return _mm_unpacklo_epi8(Load8(p), _mm_setzero_si128());
}

// Transposes an 8x8 block of 16-bit lanes (row i of `in` becomes column i
// of `out`); `in` and `out` may be the same array.
inline void Transpose8x8Epi16(const __m128i* in, __m128i* out) {
  const __m128i a0 = _mm_unpacklo_epi16(in[0], in[1]);
  const __m128i a1 = _mm_unpackhi_epi16(in[0], in[1]);
  const __m128i a2 = _mm_unpacklo_epi16(in[2], in[3]);
  const __m128i a3 = _mm_unpackhi_epi16(in[2], in[3]);
  const __m128i a4 = _mm_unpacklo_epi16(in[4], in[5]);
  const __m128i a5 = _mm_unpackhi_epi16(in[4], in[5]);
  const __m128i a6 = _mm_unpacklo_epi16(in[6], in[7]);
  const __m128i a7 = _mm_unpackhi_epi16(in[6], in[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
  const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
  const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
  const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
  const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
  out[0] = _mm_unpacklo_epi64(b0, b4);
  out[1] = _mm_unpackhi_epi64(b0, b4);
  out[2] = _mm_unpacklo_epi64(b1, b5);
  out[3] = _mm_unpackhi_epi64(b1, b5);
  out[4] = _mm_unpacklo_epi64(b2, b6);
  out[5] = _mm_unpackhi_epi64(b2, b6);
  out[6] = _mm_unpacklo_epi64(b3, b7);
  out[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace sse2
}  // namespace Qv264Enc

#endif  // __SSE2__

#endif  // CODEC_H264_ENCODER_KERNELS_SSE2_LOADS_H_
