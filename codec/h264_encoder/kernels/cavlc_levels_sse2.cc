#include "codec/h264_encoder/kernels/cavlc_levels_sse2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Qv264Enc {

#if defined(__SSE2__)

namespace {

// Bit i set where coefficient i (0..end_index) is not zero.
inline uint32_t NonZeroMask(const int16_t* c, int32_t end_index) {
  const __m128i zero = _mm_setzero_si128();
  __m128i bytes;
  if (end_index < 4) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    bytes = _mm_packs_epi16(v, zero);
  } else {
    // Saturation keeps a non-zero word non-zero.
    bytes = _mm_packs_epi16(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(c)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8)));
  }
  const uint32_t zeros =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
  return ~zeros & ((2u << end_index) - 1);
}

inline int32_t Highest(uint32_t mask) {
  return 31 - __builtin_clz(mask);
}

int32_t CavlcParamCal(const int16_t* coefficients,
                      uint8_t* runs,
                      int32_t* levels,
                      int32_t* total,
                      int32_t end_index) {
  uint32_t mask = NonZeroMask(coefficients, end_index);
  int32_t count = 0, zeros = 0;
  if (mask) {
    int32_t i = Highest(mask);
    for (;;) {
      levels[count] = coefficients[i];
      mask ^= 1u << i;
      if (!mask) {
        runs[count++] = static_cast<uint8_t>(i);
        zeros += i;
        break;
      }
      const int32_t next = Highest(mask);
      const int32_t run = i - next - 1;
      runs[count++] = static_cast<uint8_t>(run);
      zeros += run;
      i = next;
    }
  }
  *total = count;
  return zeros;
}

}  // namespace

PCavlcParamCalFunc Sse2CavlcParamCal() {
  return &CavlcParamCal;
}

#else

PCavlcParamCalFunc Sse2CavlcParamCal() {
  return nullptr;
}

#endif

}  // namespace Qv264Enc
