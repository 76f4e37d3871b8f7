// Accelerate: shortens about 30 ms of decoded audio by one pitch period
// (or, in fast mode, as many whole periods as fit in 15 ms), cross-fading
// it away, when the buffer runs too full. Owned by its jitter buffer, which
// serialises all calls.
#ifndef COMMON_AUDIO_NETEQ_ACCELERATE_H_
#define COMMON_AUDIO_NETEQ_ACCELERATE_H_

#include "common_audio/neteq/time_stretch.h"

namespace mav_webrtc {

class Accelerate : public TimeStretch {
 public:
  using TimeStretch::TimeStretch;

  // Appends the shortened `input` to `output`; -1 (with `input` appended
  // unchanged) for fewer than 239 samples per 8 kHz of rate per channel.
  ReturnCodes Process(const int16_t* input,
                      size_t input_length,
                      bool fast_accelerate,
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
};

class AccelerateFactory {
 public:
  AccelerateFactory() = default;
  virtual ~AccelerateFactory() = default;
  virtual Accelerate* Create(int sample_rate_hz,
                             size_t num_channels,
                             const BackgroundNoise& background_noise) const;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_ACCELERATE_H_
