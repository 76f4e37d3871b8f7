/*
 * Turns blocks of 512 mono samples at 48 kHz into 256 levels in dB. The producing thread converts
 * each frame if needed and appends it to the shared samples under the lock. A reader windows a
 * full block into its own buffer and marks it used under the same lock, then runs the transform
 * and the scaling outside it, so that the producer does not wait for them.
 */
#include "common_audio/base/audio_spectrum_calculator.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "base/logging.h"

namespace mavel {
namespace audio {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The push (windowed-sinc) converter.
constexpr int kPushResampler = 2;

}  // namespace

AudioSpectrumCalculator::AudioSpectrumCalculator()
    : resampler_(AudioResampleInterface::Create(kPushResampler)) {
  fft_.init(kFftSize);
  // A Hann window: it falls to zero at both ends of the block, which limits how far the cut edges
  // smear a tone into other bands.
  for (size_t i = 0; i < kFftSize; ++i) {
    window_[i] = static_cast<float>(
        0.5 * (1.0 - cos(2.0 * kPi * static_cast<double>(i) /
                         static_cast<double>(kFftSize - 1))));
  }
}

AudioSpectrumCalculator::~AudioSpectrumCalculator() = default;

void AudioSpectrumCalculator::EnableCalculate(bool enable) {
  // The exchange lets only a call that changes the state go on, so a repeated call neither logs
  // nor drops samples.
  if (enabled_.exchange(enable) == enable)
    return;
  if (enable) {
    LOG(INFO) << "AudioSpectrumCalculator EnableCalculate True";
    return;
  }
  {
    mav_base::AutoLock lock(lock_);
    sample_count_ = 0;
  }
  LOG(INFO) << "AudioSpectrumCalculator EnableCalculate False";
}

void AudioSpectrumCalculator::Calculate(const AudioFrame* frame) {
  if (!frame || frame->GetSize() == 0 || !frame->GetData() || !enabled_.load())
    return;
  const int rate = frame->GetSampleRate();
  const int channels = frame->GetChannels();
  if (frame->GetAudioFrameFormat() != kAudioCodecFormatPCM || rate <= 0 ||
      channels <= 0 ||
      frame->GetSize() % (2 * static_cast<size_t>(channels)) != 0)
    return;
  const AudioFrame* mono = frame;
  if (rate != kSampleRate || channels != 1) {
    if (!resampler_)
      return;
    resampler_->Config(rate, channels, kSampleRate, 1);
    resampler_->Resample(frame, &resampled_);
    mono = &resampled_;
    if (!mono->GetData() || mono->GetSize() < 2)
      return;
  }
  const uint8_t* bytes = mono->GetData();
  const size_t n = mono->GetSize() / 2;

  mav_base::AutoLock lock(lock_);
  if (n >= kFftSize) {
    sample_count_ = 0;
  } else if (sample_count_ + n > kFftSize) {
    // Keep the newest 512.
    const size_t drop = sample_count_ + n - kFftSize;
    // With 480 samples held and 480 arriving, the oldest 448 go and the last 32 move to the front.
    // The two ranges can overlap, hence memmove.
    memmove(samples_, samples_ + drop, (sample_count_ - drop) * sizeof(float));
    sample_count_ -= drop;
  }
  const size_t take = std::min(n, kFftSize);
  for (size_t i = 0; i < take; ++i) {
    int16_t s;
    memcpy(&s, bytes + i * 2, 2);
    samples_[sample_count_ + i] = s;
  }
  sample_count_ += take;
}

std::span<const float> AudioSpectrumCalculator::GetAudioSpectrumData() {
  {
    mav_base::AutoLock lock(lock_);
    if (!enabled_.load())
      return {};
    // A read that comes too early leaves the count alone, so the samples go on accumulating.
    if (sample_count_ != kFftSize) {
      std::fill(result_, result_ + kBands, kFloorDb);
      return std::span<const float>(result_, kBands);
    }
    for (size_t i = 0; i < kFftSize; ++i)
      input_[i] = samples_[i] / 32768.0f * window_[i];
    sample_count_ = 0;
  }
  fft_.fft(input_, re_, im_);
  for (size_t k = 0; k <= kBands; ++k)
    magnitude_[k] = sqrtf(re_[k] * re_[k] + im_[k] * im_[k]);
  // The DC bin is left out.
  for (size_t k = 1; k <= kBands; ++k) {
    // Bin k fills band k - 1 and is centred on k * 93.75 Hz. A magnitude of 5.12 scales to 0.01,
    // which is -40 dB.
    const float v = magnitude_[k] / static_cast<float>(kFftSize);
    float db = kFloorDb;
    if (v > 0.0f)
      db = std::max(20.0f * log10f(v), kFloorDb);
    result_[k - 1] = db;
  }
  return std::span<const float>(result_, kBands);
}

void AudioSpectrumCalculator::Reset() {
  mav_base::AutoLock lock(lock_);
  sample_count_ = 0;
}

}  // namespace audio
}  // namespace mavel
