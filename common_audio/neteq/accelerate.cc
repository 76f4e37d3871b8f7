/*
 * Drops one or more pitch periods from a block of audio and hides the cut with a cross-fade.
 * Process rejects input that is too short and hands the rest to the base class TimeStretch, whose
 * two hooks are overridden here: one zeroes the correlation for passive speech, the other decides
 * whether to cut and builds the output. Input that is rejected or not worth cutting is appended
 * unchanged.
 */
#include "common_audio/neteq/accelerate.h"

#include <algorithm>

#include "common_audio/neteq/audio_multi_vector.h"

namespace mav_webrtc {

TimeStretch::ReturnCodes Accelerate::Process(const int16_t* input,
                                             size_t input_length,
                                             bool fast_accelerate,
                                             AudioMultiVector* output,
                                             size_t* length_change_samples) {
  // The zero test comes first because the other conditions divide by num_channels_.
  if (num_channels_ == 0 || input_length % num_channels_ != 0 ||
      input_length / num_channels_ <
          (2 * k15ms - 1) * static_cast<size_t>(fs_mult_)) {
    output->PushBackInterleaved(input, input_length);
    *length_change_samples = 0;
    return kError;
  }
  return TimeStretch::Process(input, input_length, fast_accelerate, output,
                              length_change_samples);
}

void Accelerate::SetParametersForPassiveSpeech(size_t /*len*/,
                                               int16_t* best_correlation,
                                               size_t* /*peak_index*/) const {
  *best_correlation = 0;
}

TimeStretch::ReturnCodes Accelerate::CheckCriteriaAndStretch(
    const int16_t* input,
    size_t input_length,
    size_t peak_index,
    int16_t best_correlation,
    bool active_speech,
    bool fast_mode,
    AudioMultiVector* output) const {
  const size_t fs_mult_120 = static_cast<size_t>(fs_mult_) * k15ms;
  const int correlation_threshold = fast_mode ? 8192 : kCorrelationThreshold;
  // Passive speech skips the correlation test, so the zero set for it above does not block the
  // cut.
  if (active_speech && best_correlation <= correlation_threshold) {
    output->PushBackInterleaved(input, input_length);
    return kNoStretch;
  }
  const size_t length_per_channel = input_length / num_channels_;
  // With 240 samples per channel, fs_mult_120 of 120 and a peak of 50, room is 120 and two periods
  // fit, making peak_index 100.
  if (fast_mode && peak_index > 0) {
    // Whole periods that fit in 15 ms and still leave the cut inside the
    // input, which may be a sample short of 30 ms.
    const size_t room =
        std::min(fs_mult_120, length_per_channel - fs_mult_120);
    peak_index = std::max<size_t>(1, room / peak_index) * peak_index;
  }
  // In that example the first 120 samples stay, the next 100 fade in over the last 100 of them,
  // and the final 20 follow: 140 per channel come out of 240.
  output->PushBackInterleaved(input, fs_mult_120 * num_channels_);
  // crossfade_ is kept between calls and the push below appends, so old samples must go first.
  crossfade_->Clear();
  crossfade_->PushBackInterleaved(&input[fs_mult_120 * num_channels_],
                                  peak_index * num_channels_);
  output->CrossFade(*crossfade_, peak_index);
  output->PushBackInterleaved(
      &input[(fs_mult_120 + peak_index) * num_channels_],
      input_length - (fs_mult_120 + peak_index) * num_channels_);
  return active_speech ? kSuccess : kSuccessLowEnergy;
}

Accelerate* AccelerateFactory::Create(
    int sample_rate_hz,
    size_t num_channels,
    const BackgroundNoise& background_noise) const {
  return new Accelerate(sample_rate_hz, num_channels, background_noise);
}

}  // namespace mav_webrtc
