// SincResampler: windowed-sinc interpolation of a float stream by any
// ratio, with a 32-tap kernel at 32 sub-sample offsets (linear in
// between). Input comes through a callback in blocks of a fixed request
// size; output is produced on demand.
//
// Design note: the convolution is the hot loop; it has a plain, an SSE and
// an AVX2 form, picked once per resampler from the processor's feature
// level (the AVX2 one is compiled for that target alone, so the rest of
// the library stays baseline). The plain form has no intrinsics: its loop
// blends the two kernels tap by tap and lets the compiler regroup the one
// sum into the baseline's vector lanes. The push resampler's benchmark
// cases in
// bench/audio_toolbox/resample_cases.cc guard their speed against
// libswresample.
//
// Owned by one caller and used on its thread.
#ifndef COMMON_AUDIO_RESAMPLER_SINC_RESAMPLER_H_
#define COMMON_AUDIO_RESAMPLER_SINC_RESAMPLER_H_

#include <stddef.h>

#include <memory>

#include "base/memory/aligned_memory.h"

namespace mav_webrtc {

// Where a SincResampler gets its input.
class SincResamplerCallback {
 public:
  virtual ~SincResamplerCallback() = default;
  // Writes `frames` samples into `destination`.
  virtual void Run(size_t frames, float* destination) = 0;
};

// Which convolution a resampler uses. kAuto follows the processor; a
// forced form above what it supports falls back to the best it has.
enum class SincConvolveForm { kAuto, kPlain, kSse, kAvx2 };

// For tests, the probe and the benchmark: the form resamplers made from
// now on use (the previous one is returned).
SincConvolveForm SetSincConvolveFormForTesting(SincConvolveForm form);

class SincResampler {
 public:
  static constexpr int kKernelSize = 32;
  static constexpr int kKernelOffsetCount = 32;
  static constexpr int kKernelStorageSize =
      kKernelSize * (kKernelOffsetCount + 1);

  // Writes `count` outputs from source position `index` on, stepping by
  // `ratio`; returns the position after them.
  using RunFn = double (*)(const float* input,
                           const float* kernels,
                           double index,
                           double ratio,
                           int count,
                           float* destination);

  // `io_sample_rate_ratio` is input frames per output frame;
  // `request_frames` (above kKernelSize) the input frames per callback.
  SincResampler(double io_sample_rate_ratio,
                size_t request_frames,
                SincResamplerCallback* read_cb);
  SincResampler(const SincResampler&) = delete;
  SincResampler& operator=(const SincResampler&) = delete;
  ~SincResampler();

  // Writes `frames` output samples into `destination`.
  void Resample(size_t frames, float* destination);
  // Output frames one callback's worth of input yields.
  size_t ChunkSize() const;
  // Back to the state after construction.
  void Flush();

  // The form in use.
  SincConvolveForm form() const { return form_; }

  static float ConvolvePlain(const float* input,
                             const float* k1,
                             const float* k2,
                             double kernel_interpolation_factor);
  static float ConvolveSse(const float* input,
                           const float* k1,
                           const float* k2,
                           double kernel_interpolation_factor);
  static float ConvolveAvx2(const float* input,
                            const float* k1,
                            const float* k2,
                            double kernel_interpolation_factor);

  // The output loop of each form, with its convolution inlined.
  static double RunPlain(const float* input,
                         const float* kernels,
                         double index,
                         double ratio,
                         int count,
                         float* destination);
  static double RunSse(const float* input,
                       const float* kernels,
                       double index,
                       double ratio,
                       int count,
                       float* destination);
  static double RunAvx2(const float* input,
                        const float* kernels,
                        double index,
                        double ratio,
                        int count,
                        float* destination);

 private:
  void InitializeKernel();
  void UpdateRegions(bool second_load);

  const double io_sample_rate_ratio_;
  const size_t request_frames_;
  double virtual_source_idx_ = 0.0;
  bool buffer_primed_ = false;
  SincResamplerCallback* const read_cb_;
  const size_t input_buffer_size_;
  std::unique_ptr<float[], mav_base::AlignedFreeDeleter> kernel_storage_;
  std::unique_ptr<float[], mav_base::AlignedFreeDeleter>
      kernel_pre_sinc_storage_;
  std::unique_ptr<float[], mav_base::AlignedFreeDeleter> kernel_window_storage_;
  std::unique_ptr<float[], mav_base::AlignedFreeDeleter> input_buffer_;
  SincConvolveForm form_ = SincConvolveForm::kPlain;
  RunFn run_ = nullptr;
  float* r0_ = nullptr;
  float* const r1_;
  float* const r2_;
  float* r3_ = nullptr;
  float* r4_ = nullptr;
  size_t block_size_ = 0;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_RESAMPLER_SINC_RESAMPLER_H_
