/*
 * Produces output samples on demand by sliding a 32-tap kernel over a buffer that a callback
 * refills one block at a time. The constructor picks the loop for the processor and fills the
 * kernel table; Resample then alternates between running that loop over the current block and
 * loading the next. The fractional read position persists between calls, so output may be
 * requested in pieces of any size. At each block change the last 32 samples move to the front,
 * which lets a kernel span two blocks.
 */
#include "common_audio/resampler/sinc_resampler.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "base/cpu.h"

namespace mav_webrtc {

namespace {

// The AVX2 loop loads kernels with aligned 32-byte loads. A row of 32 floats takes 128 bytes, so
// aligning the table aligns every row in it.
constexpr size_t kAlignment = 32;

std::atomic<SincConvolveForm> g_forced_form{SincConvolveForm::kAuto};

float* AllocFloats(size_t n) {
  return static_cast<float*>(
      mav_base::AlignedAlloc(n * sizeof(float), kAlignment));
}

// The best form this processor runs.
SincConvolveForm BestForm() {
  static const SincConvolveForm best = [] {
    const mav_base::CPU cpu;
    const auto level = cpu.GetIntelMicroArchitecture();
    if (level >= mav_base::CPU::AVX2)
      return SincConvolveForm::kAvx2;
    if (level >= mav_base::CPU::SSE2)
      return SincConvolveForm::kSse;
    return SincConvolveForm::kPlain;
  }();
  return best;
}

SincConvolveForm ChooseForm() {
  const SincConvolveForm best = BestForm();
  const SincConvolveForm forced = g_forced_form.load(std::memory_order_relaxed);
  if (forced == SincConvolveForm::kAuto)
    return best;
  // Relies on the enumerators running from the plainest form to the most demanding: forcing kAvx2
  // where the best is kSse yields kSse.
  return static_cast<int>(forced) < static_cast<int>(best) ? forced : best;
}

// The hot loop of the plain form, with the convolution written out in it.
// The compiler may regroup its sums (and only its sums: no other
// fast-math), so that it can spread each over the baseline's vector lanes.
// The form stays free of intrinsics and of per-processor builds (a loader
// resolver would run before the thread sanitizer's runtime is up).
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((
    optimize("associative-math", "no-signed-zeros", "no-trapping-math")))
#endif
double
RunPlainLoop(const float* input,
             const float* kernels,
             double index,
             double ratio,
             int count,
             float* destination) {
#if defined(__clang__)
#pragma clang fp reassociate(on)
#endif
  for (int i = 0; i < count; ++i) {
    const int source_idx = static_cast<int>(index);
    // The fraction selects two neighbouring rows and their blend. At index 10.25 plus 1/64 the
    // scaled fraction is 8.5, so rows 8 and 9 count half each. It stays below 32, so k2 reaches
    // row 32 at most, the table's last.
    const double virtual_offset =
        (index - source_idx) * SincResampler::kKernelOffsetCount;
    const int offset = static_cast<int>(virtual_offset);
    const float* k1 = kernels + offset * SincResampler::kKernelSize;
    const float* k2 = k1 + SincResampler::kKernelSize;
    const float* in = input + source_idx;
    // The two kernels are blended tap by tap, so that one sum is folded
    // at the end instead of two.
    const float f = static_cast<float>(virtual_offset - offset);
    const float g = 1.0f - f;
    float sum = 0.0f;
    for (int k = 0; k < SincResampler::kKernelSize; ++k)
      sum += in[k] * (g * k1[k] + f * k2[k]);
    destination[i] = sum;
    index += ratio;
  }
  return index;
}

}  // namespace

SincConvolveForm SetSincConvolveFormForTesting(SincConvolveForm form) {
  return g_forced_form.exchange(form);
}

// The region pointers are built from input_buffer_, and its allocation uses input_buffer_size_.
// Members initialise in declaration order, so the class must keep declaring them in this sequence.
SincResampler::SincResampler(double io_sample_rate_ratio,
                             size_t request_frames,
                             SincResamplerCallback* read_cb)
    : io_sample_rate_ratio_(io_sample_rate_ratio),
      request_frames_(request_frames),
      read_cb_(read_cb),
      input_buffer_size_(request_frames + kKernelSize),
      kernel_storage_(AllocFloats(kKernelStorageSize)),
      kernel_pre_sinc_storage_(AllocFloats(kKernelStorageSize)),
      kernel_window_storage_(AllocFloats(kKernelStorageSize)),
      input_buffer_(AllocFloats(input_buffer_size_)),
      r1_(input_buffer_.get()),
      r2_(input_buffer_.get() + kKernelSize / 2) {
  form_ = ChooseForm();
  switch (form_) {
    case SincConvolveForm::kAvx2:
      run_ = &SincResampler::RunAvx2;
      break;
    case SincConvolveForm::kSse:
      run_ = &SincResampler::RunSse;
      break;
    default:
      run_ = &SincResampler::RunPlain;
      break;
  }
  // Besides zeroing the buffer, this sets the region pointers and the block size, which Resample
  // needs from its first call.
  Flush();
  InitializeKernel();
}

SincResampler::~SincResampler() = default;

// The first load goes 16 samples into the buffer, later ones 32, behind the samples kept from the
// previous block. With 512 requested frames the block size is 496 at first and 512 from then on,
// and the later loads end exactly at the buffer's end.
void SincResampler::UpdateRegions(bool second_load) {
  r0_ = input_buffer_.get() + (second_load ? kKernelSize : kKernelSize / 2);
  r3_ = r0_ + request_frames_ - kKernelSize;
  r4_ = r0_ + request_frames_ - kKernelSize / 2;
  block_size_ = static_cast<size_t>(r4_ - r2_);
}

void SincResampler::InitializeKernel() {
  // Below the input's Nyquist frequency when decimating, with a margin for
  // the kernel's transition band.
  const double scale =
      0.9 * (io_sample_rate_ratio_ > 1.0 ? 1.0 / io_sample_rate_ratio_ : 1.0);
  // The loop includes offset 32, a whole sample's shift, so that row 31 also has a neighbour to
  // blend with.
  for (int offset = 0; offset <= kKernelOffsetCount; ++offset) {
    const double s = static_cast<double>(offset) / kKernelOffsetCount;
    for (int i = 0; i < kKernelSize; ++i) {
      const int index = offset * kKernelSize + i;
      // Zero falls at tap 16 + s, the kernel's centre. As the buffer starts with 16 zeroes, the
      // first output is centred on the first input sample.
      const double pre_sinc = M_PI * (i - kKernelSize / 2 - s);
      const double x = (i - s) / kKernelSize;
      const double window =
          0.42 - 0.5 * cos(2.0 * M_PI * x) + 0.08 * cos(4.0 * M_PI * x);
      kernel_pre_sinc_storage_[index] = static_cast<float>(pre_sinc);
      kernel_window_storage_[index] = static_cast<float>(window);
      // At the centre sin(scale * x) / x would be 0 / 0, so its limit, scale, is used.
      kernel_storage_[index] = static_cast<float>(
          pre_sinc == 0.0 ? window * scale
                          : window * sin(scale * pre_sinc) / pre_sinc);
    }
  }
}

void SincResampler::Flush() {
  virtual_source_idx_ = 0.0;
  buffer_primed_ = false;
  memset(input_buffer_.get(), 0, sizeof(float) * input_buffer_size_);
  UpdateRegions(false);
}

// The result depends on the current block size: with 512 requested frames and a ratio of 2 it is
// 248 before the first refill and 256 after it.
size_t SincResampler::ChunkSize() const {
  return static_cast<size_t>(static_cast<double>(block_size_) /
                             io_sample_rate_ratio_);
}

void SincResampler::Resample(size_t frames, float* destination) {
  size_t remaining = frames;
  if (!buffer_primed_ && remaining > 0) {
    read_cb_->Run(request_frames_, r0_);
    buffer_primed_ = true;
  }
  const double ratio = io_sample_rate_ratio_;
  const float* const kernel = kernel_storage_.get();
  while (remaining > 0) {
    // Counts the outputs whose position still lies inside the block. For a block of 496 at ratio
    // 1.5 from position 0 that is 331, the last at 495; the position then stands at 496.5 and
    // becomes 0.5 in the next block.
    const double left =
        ceil((static_cast<double>(block_size_) - virtual_source_idx_) / ratio);
    if (left > 0) {
      const size_t todo = std::min(static_cast<size_t>(left), remaining);
      virtual_source_idx_ = run_(r1_, kernel, virtual_source_idx_, ratio,
                                 static_cast<int>(todo), destination);
      destination += todo;
      remaining -= todo;
      // Returning here even when the block is used up delays the callback until another output is
      // really wanted. The next call then finds nothing left and goes straight to the refill.
      if (remaining == 0)
        return;
    }
    // This must come before UpdateRegions, which changes block_size_ after the first load; the
    // move below likewise needs the old r3_.
    virtual_source_idx_ -= static_cast<double>(block_size_);
    // The kernel's tail of the old block becomes its head.
    memmove(r1_, r3_, sizeof(float) * kKernelSize);
    // True only for the layout of the first load, so the switch happens once after each Flush.
    if (r0_ == r2_)
      UpdateRegions(true);
    read_cb_->Run(request_frames_, r0_);
  }
}

// Blends two finished sums, while RunPlainLoop blends the taps first, so the two can differ in the
// last bits.
float SincResampler::ConvolvePlain(const float* input,
                                   const float* k1,
                                   const float* k2,
                                   double kernel_interpolation_factor) {
  float sum1 = 0.0f;
  float sum2 = 0.0f;
  for (int i = 0; i < kKernelSize; ++i) {
    sum1 += input[i] * k1[i];
    sum2 += input[i] * k2[i];
  }
  return static_cast<float>((1.0 - kernel_interpolation_factor) * sum1 +
                            kernel_interpolation_factor * sum2);
}

double SincResampler::RunPlain(const float* input,
                               const float* kernels,
                               double index,
                               double ratio,
                               int count,
                               float* destination) {
  return RunPlainLoop(input, kernels, index, ratio, count, destination);
}

}  // namespace mav_webrtc
