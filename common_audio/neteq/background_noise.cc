/*
 * Learns noise parameters for each channel from the last 256 samples of the playout history and
 * hands them out through small accessors. Update measures the energy, then either tries to fit an
 * LPC filter and store it through SaveParameters or, for louder input with no running VAD, raises
 * the channel's energy threshold. Quiet input pulls that threshold down at once while
 * IncrementEnergyThreshold lets it creep up, so it follows the noise floor. Until a first
 * SaveParameters call sets initialized_, the accessors return what Reset or the setters stored.
 */
#include "common_audio/neteq/background_noise.h"

#include <string.h>

#include <algorithm>

#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/dsp_helper.h"
#include "common_audio/neteq/post_decode_vad.h"
#include "common_audio/neteq/signal_processing_library.h"

namespace mav_webrtc {

// With filter[0] at 4096, which is 1.0 in Q12, and the other taps zero, the default filter passes
// its input through unchanged.
void BackgroundNoise::ChannelParameters::Reset() {
  energy = 2500;
  max_energy = 0;
  energy_update_threshold = 500000;
  low_energy_update_threshold = 0;
  memset(filter_state, 0, sizeof(filter_state));
  memset(filter, 0, sizeof(filter));
  filter[0] = 4096;
  mute_factor = 0;
  scale = 20000;
  scale_shift = 24;
}

BackgroundNoise::BackgroundNoise(size_t num_channels)
    : num_channels_(num_channels),
      channel_parameters_(new ChannelParameters[num_channels]) {
  Reset();
}

BackgroundNoise::~BackgroundNoise() = default;

// Puts the channels back to their defaults and clears initialized_; mode_ keeps its value.
void BackgroundNoise::Reset() {
  initialized_ = false;
  for (size_t ch = 0; ch < num_channels_; ++ch)
    channel_parameters_[ch].Reset();
}

void BackgroundNoise::Update(const AudioMultiVector& sync_buffer,
                             const PostDecodeVad& vad) {
  // Without a running VAD its speech flag is ignored, and the energy threshold below decides alone
  // what may count as noise.
  if (vad.running() && vad.active_speech())
    return;
  int32_t auto_correlation[kMaxLpcOrder + 1];
  int16_t fiter_output[kMaxLpcOrder + kResidualLength];
  int16_t reflection_coefficients[kMaxLpcOrder];
  int16_t lpc_coefficients[kMaxLpcOrder + 1];
  const size_t channels = std::min(num_channels_, sync_buffer.Channels());
  for (size_t ch = 0; ch < channels; ++ch) {
    ChannelParameters& parameters = channel_parameters_[ch];
    // The extra kMaxLpcOrder zeros sit ahead of temp_signal because the correlation steps back up
    // to that many samples before it.
    int16_t temp_signal_array[kVecLen + kMaxLpcOrder] = {0};
    int16_t* temp_signal = &temp_signal_array[kMaxLpcOrder];
    // A short buffer leaves zeros in front of what it holds.
    const size_t have = std::min(sync_buffer.Size(), kVecLen);
    sync_buffer[ch].CopyTo(have, sync_buffer.Size() - have,
                           temp_signal + (kVecLen - have));
    const int correlation_scale = CrossCorrelationWithAutoShift(
        temp_signal, temp_signal, kVecLen, kMaxLpcOrder + 1, -1,
        auto_correlation);
    // Undoes the correlation's scaling and divides by 256 samples, giving the mean energy: with a
    // scale of 3 the shift is 3 - 8 = -5, so 32000 becomes 1000.
    const int32_t sample_energy =
        Mavel_WebRtcSpl_ShiftW32(auto_correlation[0], correlation_scale - kLogVecLen);

    if (vad.running() || sample_energy < parameters.energy_update_threshold) {
      // An all-zero signal has no LPC solution. This return, like the one after a failed
      // recursion, also ends the update for the channels that follow.
      if (auto_correlation[0] <= 0)
        return;
      if (sample_energy < parameters.energy_update_threshold) {
        // At least 1, because the proportional growth in IncrementEnergyThreshold adds nothing to
        // zero.
        parameters.energy_update_threshold = std::max(sample_energy, 1);
        parameters.low_energy_update_threshold = 0;
      }
      // A result other than 1 means the filter is unstable, so the previous model stays in place.
      if (Mavel_WebRtcSpl_LevinsonDurbin(auto_correlation, lpc_coefficients,
                                         reflection_coefficients,
                                         kMaxLpcOrder) != 1) {
        return;
      }
      // The residual of the last samples through the inverse filter.
      Mavel_WebRtcSpl_FilterMAFastQ12(temp_signal + kVecLen - kResidualLength,
                                      fiter_output, lpc_coefficients,
                                      kMaxLpcOrder + 1, kResidualLength);
      // This is a sum over 64 samples while sample_energy is a mean, so the test below passes once
      // the mean residual reaches 1/20 of the signal: a sample_energy of 1000 needs 3200 here, a
      // mean of 50.
      const int32_t residual_energy = Mavel_WebRtcSpl_DotProductWithScale(
          fiter_output, fiter_output, kResidualLength, 0);
      // Flat spectrum: the residual keeps most of the signal's energy.
      if (sample_energy > 0 && static_cast<int64_t>(5) * residual_energy >=
                                   static_cast<int64_t>(16) * sample_energy) {
        // The last eight input samples become the filter state, so that synthesis can continue
        // from the end of the history.
        SaveParameters(ch, lpc_coefficients,
                       temp_signal + kVecLen - kMaxLpcOrder, sample_energy,
                       residual_energy);
      }
    } else {
      IncrementEnergyThreshold(ch, sample_energy);
    }
  }
}

int32_t BackgroundNoise::Energy(size_t channel) const {
  return channel_parameters_[channel].energy;
}

void BackgroundNoise::SetMuteFactor(size_t channel, int16_t value) {
  channel_parameters_[channel].mute_factor = value;
}

int16_t BackgroundNoise::MuteFactor(size_t channel) const {
  return channel_parameters_[channel].mute_factor;
}

const int16_t* BackgroundNoise::Filter(size_t channel) const {
  return channel_parameters_[channel].filter;
}

const int16_t* BackgroundNoise::FilterState(size_t channel) const {
  return channel_parameters_[channel].filter_state;
}

// Lengths above kMaxLpcOrder are cut; a shorter one leaves the remaining entries as they were.
void BackgroundNoise::SetFilterState(size_t channel,
                                     const int16_t* input,
                                     size_t length) {
  length = std::min(length, kMaxLpcOrder);
  memcpy(channel_parameters_[channel].filter_state, input,
         length * sizeof(int16_t));
}

int16_t BackgroundNoise::Scale(size_t channel) const {
  return channel_parameters_[channel].scale;
}

int16_t BackgroundNoise::ScaleShift(size_t channel) const {
  return channel_parameters_[channel].scale_shift;
}

void BackgroundNoise::IncrementEnergyThreshold(size_t channel,
                                               int32_t sample_energy) {
  // The threshold grows by about 229 / 65536 per call (four times in four
  // seconds of blocks), kept as a 32.16 fixed-point value. Sums saturate so
  // that a long run of loud audio cannot wrap it.
  ChannelParameters& parameters = channel_parameters_[channel];
  const int64_t low = parameters.low_energy_update_threshold;
  const int64_t threshold = parameters.energy_update_threshold;
  // The threshold is multiplied in 16-bit halves. From 500000 with a zero fraction, the high half
  // adds 229 * 7 = 1603 and the low half 144, giving 501747 with 8608 kept as the fraction.
  // Without that fraction a small threshold would never grow.
  int64_t temp_energy = ((229 * low) >> 16) + 229 * (threshold & 0xFFFF);
  int64_t new_low = low + temp_energy;
  int64_t new_threshold = threshold + 229 * (threshold >> 16) + (new_low >> 16);
  new_low &= 0xFFFF;
  parameters.low_energy_update_threshold = static_cast<int32_t>(new_low);
  // The remembered peak decays by 1/1024 per call, and the threshold is held at or above the peak
  // divided by 2^20, about 60 dB below it.
  parameters.max_energy -= parameters.max_energy >> 10;
  parameters.max_energy = std::max(parameters.max_energy, sample_energy);
  const int64_t floor =
      (static_cast<int64_t>(parameters.max_energy) + 524288) >> 20;
  new_threshold = std::max(new_threshold, floor);
  parameters.energy_update_threshold =
      static_cast<int32_t>(std::min<int64_t>(new_threshold, INT32_MAX));
}

void BackgroundNoise::SaveParameters(size_t channel,
                                     const int16_t* lpc_coefficients,
                                     const int16_t* filter_state,
                                     int32_t sample_energy,
                                     int32_t residual_energy) {
  ChannelParameters& parameters = channel_parameters_[channel];
  memcpy(parameters.filter, lpc_coefficients,
         (kMaxLpcOrder + 1) * sizeof(int16_t));
  memcpy(parameters.filter_state, filter_state, kMaxLpcOrder * sizeof(int16_t));
  // Energy and threshold restart together at the stored level, so without a running VAD only
  // quieter audio can replace this model until the threshold has grown again.
  parameters.energy = std::max(sample_energy, 1);
  parameters.energy_update_threshold = parameters.energy;
  parameters.low_energy_update_threshold = 0;
  // An even shift so that the square root halves it exactly.
  int norm_shift = Mavel_WebRtcSpl_NormW32(residual_energy) - 1;
  // Rounding down also holds for -1, which becomes -2. The shifted value stays below 2^30, so its
  // root fits in 16 bits.
  if (norm_shift & 1)
    norm_shift -= 1;
  // The gain sqrt(residual_energy / 64) is stored as a value and a shift. For 6400, norm_shift is
  // 16 and scale is 80 * 256 = 20480; scale_shift is 13 + (6 + 16) / 2 = 24, and 20480 >> (24 -
  // 13) is the gain of 10.
  parameters.scale = static_cast<int16_t>(
      Mavel_WebRtcSpl_SqrtFloor(Mavel_WebRtcSpl_ShiftW32(residual_energy, norm_shift)));
  parameters.scale_shift =
      static_cast<int16_t>(13 + (kLogResidualLength + norm_shift) / 2);
  initialized_ = true;
}

}  // namespace mav_webrtc
