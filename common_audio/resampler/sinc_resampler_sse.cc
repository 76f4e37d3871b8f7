// The SSE form of the sinc convolution (SSE2 is the x86-64 baseline).
#include <xmmintrin.h>

#include "common_audio/resampler/sinc_resampler.h"

namespace mav_webrtc {

namespace {

inline __attribute__((always_inline)) float Convolve(
    const float* input,
    const float* k1,
    const float* k2,
    double kernel_interpolation_factor) {
  // Each kernel has its own sum of four lanes, filled in eight passes of four taps.
  __m128 sum1 = _mm_setzero_ps();
  __m128 sum2 = _mm_setzero_ps();
  // The input is not aligned (it starts anywhere in the buffer); the
  // kernels are.
  for (int i = 0; i < SincResampler::kKernelSize; i += 4) {
    const __m128 in = _mm_loadu_ps(input + i);
    // These loads need k1 and k2 on 16-byte boundaries, which the table's 32-byte alignment and
    // 128-byte rows provide.
    sum1 = _mm_add_ps(sum1, _mm_mul_ps(in, _mm_load_ps(k1 + i)));
    sum2 = _mm_add_ps(sum2, _mm_mul_ps(in, _mm_load_ps(k2 + i)));
  }
  const __m128 f = _mm_set1_ps(static_cast<float>(kernel_interpolation_factor));
  // Weights the sums by 1 - f and f before folding, so one horizontal sum serves both kernels.
  __m128 v = _mm_add_ps(_mm_mul_ps(sum1, _mm_sub_ps(_mm_set1_ps(1.0f), f)),
                        _mm_mul_ps(sum2, f));
  // Horizontal sum.
  v = _mm_add_ps(_mm_movehl_ps(v, v), v);
  // Lanes 0 and 1 now hold half of the total each; only the lowest lane matters from here.
  v = _mm_add_ss(v, _mm_shuffle_ps(v, v, 1));
  return _mm_cvtss_f32(v);
}

}  // namespace

float SincResampler::ConvolveSse(const float* input,
                                 const float* k1,
                                 const float* k2,
                                 double kernel_interpolation_factor) {
  return Convolve(input, k1, k2, kernel_interpolation_factor);
}

double SincResampler::RunSse(const float* input,
                             const float* kernels,
                             double index,
                             double ratio,
                             int count,
                             float* destination) {
  for (int i = 0; i < count; ++i) {
    const int source_idx = static_cast<int>(index);
    const double virtual_offset = (index - source_idx) * kKernelOffsetCount;
    // Lies between 0 and 31, so the row after it exists: the table has 33.
    const int offset = static_cast<int>(virtual_offset);
    const float* k1 = kernels + offset * kKernelSize;
    destination[i] = Convolve(input + source_idx, k1, k1 + kKernelSize,
                              virtual_offset - offset);
    index += ratio;
  }
  // The caller stores this position and passes it back in, which keeps the output continuous
  // across calls.
  return index;
}

}  // namespace mav_webrtc
