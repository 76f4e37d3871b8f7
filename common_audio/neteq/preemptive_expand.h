// PreemptiveExpand: lengthens about 30 ms of decoded audio by one pitch
// period, cross-fading a copy in after the part already played, when the
// buffer runs too empty. Owned by its jitter buffer, which serialises all
// calls.
#ifndef COMMON_AUDIO_NETEQ_PREEMPTIVE_EXPAND_H_
#define COMMON_AUDIO_NETEQ_PREEMPTIVE_EXPAND_H_

#include "common_audio/neteq/time_stretch.h"

namespace mav_webrtc {

class PreemptiveExpand : public TimeStretch {
 public:
  PreemptiveExpand(int sample_rate_hz,
                   size_t num_channels,
                   const BackgroundNoise& background_noise,
                   size_t overlap_samples);

  // `old_data_length` samples per channel at the start of `input` were
  // already played. -1 (with `input` appended unchanged) when the input is
  // too short or leaves fewer than the overlap samples new.
  ReturnCodes Process(const int16_t* input,
                      size_t input_length,
                      size_t old_data_length,
                      AudioMultiVector* output,
                      size_t* length_change_samples);

 protected:
  void SetParametersForPassiveSpeech(size_t len,
                                     int16_t* best_correlation,
                                     size_t* peak_index) const override;
  ReturnCodes CheckCriteriaAndStretch(const int16_t* input,
                                      size_t input_length,
                                      size_t peak_index,
                                      int16_t best_correlation,
                                      bool active_speech,
                                      bool fast_mode,
                                      AudioMultiVector* output) const override;

 private:
  size_t old_data_length_per_channel_ = 0;
  const size_t overlap_samples_;
};

class PreemptiveExpandFactory {
 public:
  PreemptiveExpandFactory() = default;
  virtual ~PreemptiveExpandFactory() = default;
  virtual PreemptiveExpand* Create(int sample_rate_hz,
                                   size_t num_channels,
                                   const BackgroundNoise& background_noise,
                                   size_t overlap_samples) const;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_PREEMPTIVE_EXPAND_H_
