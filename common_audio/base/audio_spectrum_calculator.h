// AudioSpectrumCalculator: the 256-band magnitude spectrum (in dB) that
// apps can ask for on the local stream and on each remote track. Calculate
// runs on the audio thread that produces the frames and keeps the newest
// 512 samples at 48 kHz mono; GetAudioSpectrumData and EnableCalculate come
// from other threads (one reader at a time). The lock guards the
// accumulated samples only; the transform runs on the reader's thread
// outside it.
#ifndef COMMON_AUDIO_BASE_AUDIO_SPECTRUM_CALCULATOR_H_
#define COMMON_AUDIO_BASE_AUDIO_SPECTRUM_CALCULATOR_H_

#include <stddef.h>

#include <atomic>
#include <memory>
#include <span>

#include "base/synchronization/lock.h"
#include "common_audio/base/audio_fft.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioSpectrumCalculator {
 public:
  static constexpr size_t kFftSize = 512;
  static constexpr size_t kBands = kFftSize / 2;
  static constexpr int kSampleRate = 48000;
  // The value of a band with no energy, and of every band without 512
  // fresh samples.
  static constexpr float kFloorDb = -300.0f;

  AudioSpectrumCalculator();
  AudioSpectrumCalculator(const AudioSpectrumCalculator&) = delete;
  AudioSpectrumCalculator& operator=(const AudioSpectrumCalculator&) = delete;
  ~AudioSpectrumCalculator();

  // Starts disabled. Switching off drops the accumulated samples.
  void EnableCalculate(bool enable);
  // Adds a frame of 16-bit PCM, brought to 48 kHz mono first. Ignored while
  // disabled, and for frames it cannot convert or that are malformed.
  void Calculate(const AudioFrame* frame);
  // Empty while disabled; otherwise bins 1..256 of the newest 512 samples
  // in dB (all kFloorDb without 512 fresh samples). Each read with 512
  // samples uses them up. The values stay valid until the next read.
  std::span<const float> GetAudioSpectrumData();
  // Drops the accumulated samples.
  void Reset();

 private:
  mav_base::Lock lock_;
  std::atomic<bool> enabled_{false};
  float samples_[kFftSize];  // guarded by lock_
  size_t sample_count_ = 0;  // guarded by lock_

  // Audio thread: the converter to 48 kHz mono (none yet for some builds:
  // then only 48 kHz mono frames count) and its output frame.
  std::unique_ptr<AudioResampleInterface> resampler_;
  AudioFrame resampled_;

  // Reader thread.
  audiofft::AudioFFT fft_;
  float window_[kFftSize];
  float input_[kFftSize];
  float re_[kFftSize / 2 + 1];
  float im_[kFftSize / 2 + 1];
  float magnitude_[kFftSize / 2 + 1];
  float result_[kBands];
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_AUDIO_SPECTRUM_CALCULATOR_H_
