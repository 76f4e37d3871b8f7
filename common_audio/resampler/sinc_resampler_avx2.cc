// The AVX2 form of the sinc convolution, compiled for that target alone:
// it only runs where the processor reports AVX2.
#include <immintrin.h>

#include "common_audio/resampler/sinc_resampler.h"

namespace mav_webrtc {

namespace {

// The eight lanes whose sum is the output.
__attribute__((target("avx2"), always_inline)) inline __m256 ConvolveLanes(
    const float* input,
    const float* k1,
    const float* k2,
    double kernel_interpolation_factor) {
  // The loads below are unrolled by hand for 32 taps; a longer kernel would have taps left out of
  // the sum.
  static_assert(SincResampler::kKernelSize == 32, "four vectors a kernel");
  // Two partial sums per kernel keep the add chains short.
  const __m256 in0 = _mm256_loadu_ps(input);
  // The window starts at any sample, so the input takes unaligned loads. The kernel loads are
  // aligned ones and fault unless k1 and k2 lie on 32-byte boundaries.
  const __m256 in1 = _mm256_loadu_ps(input + 8);
  const __m256 in2 = _mm256_loadu_ps(input + 16);
  const __m256 in3 = _mm256_loadu_ps(input + 24);
  const __m256 s1 =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(in0, _mm256_load_ps(k1)),
                                  _mm256_mul_ps(in1, _mm256_load_ps(k1 + 8))),
                    _mm256_add_ps(_mm256_mul_ps(in2, _mm256_load_ps(k1 + 16)),
                                  _mm256_mul_ps(in3, _mm256_load_ps(k1 + 24))));
  const __m256 s2 =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(in0, _mm256_load_ps(k2)),
                                  _mm256_mul_ps(in1, _mm256_load_ps(k2 + 8))),
                    _mm256_add_ps(_mm256_mul_ps(in2, _mm256_load_ps(k2 + 16)),
                                  _mm256_mul_ps(in3, _mm256_load_ps(k2 + 24))));
  // Blending while the sums are still spread over lanes leaves one horizontal fold per output
  // instead of one per kernel.
  const __m256 f =
      _mm256_set1_ps(static_cast<float>(kernel_interpolation_factor));
  return _mm256_add_ps(
      _mm256_mul_ps(s1, _mm256_sub_ps(_mm256_set1_ps(1.0f), f)),
      _mm256_mul_ps(s2, f));
}

__attribute__((target("avx2"), always_inline)) inline float Convolve(
    const float* input,
    const float* k1,
    const float* k2,
    double kernel_interpolation_factor) {
  const __m256 v = ConvolveLanes(input, k1, k2, kernel_interpolation_factor);
  // Folds eight lanes to four, then to two, then to one.
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(_mm_movehl_ps(s, s), s);
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return _mm_cvtss_f32(s);
}

}  // namespace

// May run only on a processor with AVX2. The constructor checks this for run_; a direct caller has
// to check it itself.
__attribute__((target("avx2"))) float SincResampler::ConvolveAvx2(
    const float* input,
    const float* k1,
    const float* k2,
    double kernel_interpolation_factor) {
  return Convolve(input, k1, k2, kernel_interpolation_factor);
}

__attribute__((target("avx2"))) double SincResampler::RunAvx2(
    const float* input,
    const float* kernels,
    double index,
    double ratio,
    int count,
    float* destination) {
  int i = 0;
  // Two outputs at a time share their horizontal sums.
  for (; i + 2 <= count; i += 2) {
    __m256 lanes[2];
    for (int j = 0; j < 2; ++j) {
      // The position is never negative, so the cast rounds down. Index 7.25 gives sample 7, row 8
      // and a blend factor of 0.
      const int source_idx = static_cast<int>(index);
      const double virtual_offset = (index - source_idx) * kKernelOffsetCount;
      const int offset = static_cast<int>(virtual_offset);
      const float* k1 = kernels + offset * kKernelSize;
      lanes[j] = ConvolveLanes(input + source_idx, k1, k1 + kKernelSize,
                               virtual_offset - offset);
      // One addition per output, as in the other forms, so all of them step through the same
      // positions.
      index += ratio;
    }
    // The horizontal add works within each 128-bit half, leaving two partial sums of the first
    // output and then two of the second in both halves. Adding the halves and then neighbouring
    // lanes puts the two outputs side by side in the low lanes, which the store writes to i and i
    // + 1.
    const __m256 h = _mm256_hadd_ps(lanes[0], lanes[1]);
    __m128 s =
        _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
    s = _mm_hadd_ps(s, s);
    _mm_storel_pi(reinterpret_cast<__m64*>(destination + i), s);
  }
  // Handles the last output of an odd count: with 5, the pairs cover 0 to 3 and this writes 4.
  for (; i < count; ++i) {
    const int source_idx = static_cast<int>(index);
    const double virtual_offset = (index - source_idx) * kKernelOffsetCount;
    const int offset = static_cast<int>(virtual_offset);
    const float* k1 = kernels + offset * kKernelSize;
    destination[i] = Convolve(input + source_idx, k1, k1 + kKernelSize,
                              virtual_offset - offset);
    index += ratio;
  }
  return index;
}

}  // namespace mav_webrtc
