/*
 * Lengthens a block by repeating a piece of peak_index samples per channel, placed at the 15 ms
 * mark or at the end of the already played part, whichever is later. Process checks the lengths
 * and hands over to TimeStretch::Process; the two overrides handle quiet input and do the stretch.
 */
#include "common_audio/neteq/preemptive_expand.h"

#include <algorithm>

#include "common_audio/neteq/audio_multi_vector.h"

namespace mav_webrtc {

PreemptiveExpand::PreemptiveExpand(int sample_rate_hz,
                                   size_t num_channels,
                                   const BackgroundNoise& background_noise,
                                   size_t overlap_samples)
    : TimeStretch(sample_rate_hz, num_channels, background_noise),
      overlap_samples_(overlap_samples) {}

TimeStretch::ReturnCodes PreemptiveExpand::Process(
    const int16_t* input,
    size_t input_length,
    size_t old_data_length,
    AudioMultiVector* output,
    size_t* length_change_samples) {
  // Kept in a member because the overrides read it and their parameters do not carry it.
  old_data_length_per_channel_ = old_data_length;
  const size_t per_channel = num_channels_ ? input_length / num_channels_ : 0;
  // The zero-channel test comes first so that the modulo never divides by zero.
  if (num_channels_ == 0 || input_length % num_channels_ != 0 ||
      per_channel < (2 * k15ms - 1) * static_cast<size_t>(fs_mult_) ||
      old_data_length + overlap_samples_ >= per_channel) {
    output->PushBackInterleaved(input, input_length);
    *length_change_samples = 0;
    return kError;
  }
  return TimeStretch::Process(input, input_length, false, output,
                              length_change_samples);
}

// Process has ensured that the old data is shorter than the input, so the subtraction does not
// wrap.
void PreemptiveExpand::SetParametersForPassiveSpeech(
    size_t len,
    int16_t* best_correlation,
    size_t* peak_index) const {
  *best_correlation = 0;
  // A quiet stretch may have less than 15 ms new; the copy must fit in it.
  *peak_index = std::min(*peak_index, len - old_data_length_per_channel_);
}

TimeStretch::ReturnCodes PreemptiveExpand::CheckCriteriaAndStretch(
    const int16_t* input,
    size_t input_length,
    size_t peak_index,
    int16_t best_correlation,
    bool active_speech,
    bool /*fast_mode*/,
    AudioMultiVector* output) const {
  const size_t fs_mult_120 = static_cast<size_t>(fs_mult_) * k15ms;
  // Active speech is stretched only with a strong correlation and at most 15 ms already played;
  // passive speech is stretched regardless of both.
  if (!((best_correlation > kCorrelationThreshold &&
         old_data_length_per_channel_ <= fs_mult_120) ||
        !active_speech)) {
    output->PushBackInterleaved(input, input_length);
    return kNoStretch;
  }
  // For 16 kHz mono with 480 samples, 100 old and a peak of 80, this is 240. Samples 0 to 319 are
  // output, the last 80 fade into a copy of 160 to 239, and 240 to 479 follow, making 560.
  const size_t unmodified_length =
      std::max(old_data_length_per_channel_, fs_mult_120);
  output->PushBackInterleaved(input,
                              (unmodified_length + peak_index) * num_channels_);
  crossfade_->Clear();
  crossfade_->PushBackInterleaved(
      &input[(unmodified_length - peak_index) * num_channels_],
      peak_index * num_channels_);
  output->CrossFade(*crossfade_, peak_index);
  output->PushBackInterleaved(&input[unmodified_length * num_channels_],
                              input_length - unmodified_length * num_channels_);
  return active_speech ? kSuccess : kSuccessLowEnergy;
}

// The caller owns the returned object and has to delete it.
PreemptiveExpand* PreemptiveExpandFactory::Create(
    int sample_rate_hz,
    size_t num_channels,
    const BackgroundNoise& background_noise,
    size_t overlap_samples) const {
  return new PreemptiveExpand(sample_rate_hz, num_channels, background_noise,
                              overlap_samples);
}

}  // namespace mav_webrtc
