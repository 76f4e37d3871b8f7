// TimeStretch: the shared half of accelerate and preemptive expand. It
// finds channel 0's pitch period near the 15 ms point of about 30 ms of
// decoded audio, measures how well the signal repeats over it and whether
// it is active speech, and leaves the cut or the insertion to its subclass.
// Owned by its jitter buffer, which serialises all calls; the background
// noise is the owner's.
#ifndef COMMON_AUDIO_NETEQ_TIME_STRETCH_H_
#define COMMON_AUDIO_NETEQ_TIME_STRETCH_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

namespace mav_webrtc {

class AudioMultiVector;
class BackgroundNoise;

class TimeStretch {
 public:
  enum ReturnCodes {
    kSuccess = 0,
    kSuccessLowEnergy = 1,
    kNoStretch = 2,
    kError = -1
  };

  TimeStretch(int sample_rate_hz,
              size_t num_channels,
              const BackgroundNoise& background_noise);
  TimeStretch(const TimeStretch&) = delete;
  TimeStretch& operator=(const TimeStretch&) = delete;
  virtual ~TimeStretch();

  // `input` is interleaved; the stretched audio is appended to `output`.
  // `length_change_samples` receives the period added or removed.
  ReturnCodes Process(const int16_t* input,
                      size_t input_len,
                      bool fast_mode,
                      AudioMultiVector* output,
                      size_t* length_change_samples);

 protected:
  // 15 ms at 8 kHz; about 30 ms are needed.
  static constexpr size_t k15ms = 120;
  static constexpr int kCorrelationThreshold = 14746;  // 0.9 in Q14.

  virtual void SetParametersForPassiveSpeech(size_t input_length,
                                             int16_t* best_correlation,
                                             size_t* peak_index) const = 0;
  virtual ReturnCodes CheckCriteriaAndStretch(const int16_t* input,
                                              size_t input_length,
                                              size_t peak_index,
                                              int16_t best_correlation,
                                              bool active_speech,
                                              bool fast_mode,
                                              AudioMultiVector* output) const = 0;

  const int sample_rate_hz_;
  const int fs_mult_;
  const size_t num_channels_;
  const size_t master_channel_ = 0;
  const BackgroundNoise& background_noise_;
  int16_t max_input_value_ = 0;
  // The cross-fade's second half, kept from call to call so that a stretch
  // on the playout path allocates nothing.
  const std::unique_ptr<AudioMultiVector> crossfade_;

 private:
  static constexpr size_t kCorrelationLen = 50;
  static constexpr size_t kMinLag = 10;
  static constexpr size_t kMaxLag = 60;
  static constexpr size_t kDownsampledLen = kCorrelationLen + kMaxLag;

  // The master channel of a multi-channel input.
  std::vector<int16_t> signal_;

  void AutoCorrelation();
  bool SpeechDetection(int32_t vec1_energy,
                       int32_t vec2_energy,
                       size_t peak_index,
                       int scaling) const;

  int16_t downsampled_input_[kDownsampledLen] = {0};
  int16_t auto_correlation_[kCorrelationLen] = {0};
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_TIME_STRETCH_H_
