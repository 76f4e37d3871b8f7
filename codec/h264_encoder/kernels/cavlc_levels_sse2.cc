#include "codec/h264_encoder/kernels/cavlc_levels_sse2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Qv264Enc {

#if defined(__SSE2__)

namespace {

int32_t CavlcParamCal(const int16_t* coefficients,
                      uint8_t* runs,
                      int32_t* levels,
                      int32_t* total,
                      int32_t end_index) {
  const __m128i zero = _mm_setzero_si128();
  __m128i bytes;
  int32_t top;
  if (end_index < 4) {
    const __m128i v = _mm_shufflelo_epi16(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(coefficients)),
        _MM_SHUFFLE(0, 1, 2, 3));
    bytes = _mm_packs_epi16(v, zero);
    top = 3;
  } else {
    // Words 15..8, then 7..0.
    const __m128i lo =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients));
    const __m128i hi =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8));
    const auto reverse = [](__m128i v) {
      v = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
      v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
      return _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    };
    bytes = _mm_packs_epi16(reverse(hi), reverse(lo));
    top = 15;
  }
  const uint32_t zeros_mask =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
  // Coefficients above end_index are at the low bits: dropped.
  uint32_t mask = ~zeros_mask & (0xffffu << (top - end_index)) &
                  ((2u << top) - 1);
  int32_t count = 0, zeros = 0;
  if (mask) {
    int32_t k = __builtin_ctz(mask);
    for (;;) {
      levels[count] = coefficients[top - k];
      mask &= mask - 1;
      if (!mask) {
        const int32_t run = top - k;
        runs[count++] = static_cast<uint8_t>(run);
        zeros += run;
        break;
      }
      const int32_t next = __builtin_ctz(mask);
      const int32_t run = next - k - 1;
      runs[count++] = static_cast<uint8_t>(run);
      zeros += run;
      k = next;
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
