// The AVX2 form of the sinc convolution, compiled for that target alone:
// it only runs where the processor reports AVX2.
#include <immintrin.h>

#include "common_audio/resampler/sinc_resampler.h"

namespace mav_webrtc {

__attribute__((target("avx2"))) float SincResampler::ConvolveAvx2(
    const float* input,
    const float* k1,
    const float* k2,
    double kernel_interpolation_factor) {
  __m256 sum1 = _mm256_setzero_ps();
  __m256 sum2 = _mm256_setzero_ps();
  for (int i = 0; i < kKernelSize; i += 8) {
    const __m256 in = _mm256_loadu_ps(input + i);
    sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(in, _mm256_load_ps(k1 + i)));
    sum2 = _mm256_add_ps(sum2, _mm256_mul_ps(in, _mm256_load_ps(k2 + i)));
  }
  const __m256 f =
      _mm256_set1_ps(static_cast<float>(kernel_interpolation_factor));
  const __m256 v =
      _mm256_add_ps(_mm256_mul_ps(sum1, _mm256_sub_ps(_mm256_set1_ps(1.0f), f)),
                    _mm256_mul_ps(sum2, f));
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(_mm_movehl_ps(s, s), s);
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return _mm_cvtss_f32(s);
}

__attribute__((target("avx2"))) double SincResampler::RunAvx2(
    const float* input,
    const float* kernels,
    double index,
    double ratio,
    int count,
    float* destination) {
  for (int i = 0; i < count; ++i) {
    const int source_idx = static_cast<int>(index);
    const double virtual_offset = (index - source_idx) * kKernelOffsetCount;
    const int offset = static_cast<int>(virtual_offset);
    const float* k1 = kernels + offset * kKernelSize;
    destination[i] = ConvolveAvx2(input + source_idx, k1, k1 + kKernelSize,
                                  virtual_offset - offset);
    index += ratio;
  }
  return index;
}

}  // namespace mav_webrtc
