// Unaligned loads and stores of 4, 8 and 16 pixels for the SSE2 kernels.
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

inline void Store4(uint8_t* p, __m128i v) {
  const int32_t w = _mm_cvtsi128_si32(v);
  memcpy(p, &w, 4);
}

// Eight pixels as 16-bit lanes.
inline __m128i Load8Wide(const uint8_t* p) {
  return _mm_unpacklo_epi8(Load8(p), _mm_setzero_si128());
}

}  // namespace sse2
}  // namespace Qv264Enc

#endif  // __SSE2__

#endif  // CODEC_H264_ENCODER_KERNELS_SSE2_LOADS_H_
