/*
 * Converts float samples to int16_t, eight at a time where SSE2 is available and the remaining
 * ones through the scalar overload, with both paths clamping and rounding alike.
 */
#include "common_audio/resampler/audio_conversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mav_webrtc {

int16_t FloatS16ToS16(float v) {
  if (v >= 32767.0f)
    return 32767;
  if (v <= -32768.0f)
    return -32768;
  // NaN fails both comparisons above and is the only value unequal to itself.
  if (!(v == v))
    return 0;
  return static_cast<int16_t>(v > 0.0f ? v + 0.5f : v - 0.5f);
}

void FloatS16ToS16(const float* in, size_t n, int16_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128 lo = _mm_set1_ps(-32768.0f);
  const __m128 hi = _mm_set1_ps(32767.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  for (; i + 8 <= n; i += 8) {
    __m128i packed[2];
    for (int h = 0; h < 2; ++h) {
      __m128 v = _mm_loadu_ps(in + i + 4 * h);
      v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN -> 0
      v = _mm_min_ps(_mm_max_ps(v, lo), hi);
      // Adds 0.5 carrying the sign of v, since the conversion below truncates: -2.5 becomes -3.0.
      v = _mm_add_ps(v, _mm_or_ps(half, _mm_and_ps(v, sign)));
      packed[h] = _mm_cvttps_epi32(v);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packs_epi32(packed[0], packed[1]));
  }
#endif
  for (; i < n; ++i)
    out[i] = FloatS16ToS16(in[i]);
}

}  // namespace mav_webrtc
