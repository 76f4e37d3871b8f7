/*
 * Appends decoded audio to the output and then adjusts its level in one of two ways. After a
 * concealment, each channel gets a starting gain, a per-sample ramp towards unity and a short
 * cross-fade from newly made concealment audio. Otherwise only a ramp left unfinished by an
 * earlier call is continued. The caller's Q14 mute factors, where 16384 is unity, carry that ramp
 * between calls, so the same array has to be passed each time.
 */
#include "common_audio/neteq/normal.h"

#include <algorithm>
#include <vector>

#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/expand.h"
#include "common_audio/neteq/signal_processing_library.h"

namespace mav_webrtc {

Normal::Normal(int fs_hz,
               const BackgroundNoise& background_noise,
               Expand* expand)
    : fs_hz_(fs_hz),
      background_noise_(background_noise),
      expand_(expand),
      samples_per_ms_(static_cast<size_t>(fs_hz / 1000)),
      default_win_slope_q14_(static_cast<int16_t>(
          fs_hz >= 1000 ? 16384 / (fs_hz / 1000) : 0)),
      expanded_(std::make_unique<AudioMultiVector>(
          expand ? expand->num_channels() : 1)) {
  // A decoded block of up to 120 ms; a concealment block of at most 32 ms
  // plus overlap.
  const size_t fs_mult = static_cast<size_t>(std::max(fs_hz / 8000, 1));
  signal_.reserve(fs_mult * 960);
  for (size_t ch = 0; ch < expanded_->Channels(); ++ch)
    (*expanded_)[ch].Reserve(fs_mult * 512);
}

Normal::~Normal() = default;

int Normal::Process(const int16_t* input,
                    size_t length,
                    Modes last_mode,
                    int16_t* external_mute_factors,
                    AudioMultiVector* output) {
  // Past this check each channel holds at least one sample, which the division by win_length
  // further down relies on.
  if (length == 0 || length % output->Channels() != 0) {
    output->Clear();
    return 0;
  }
  output->PushBackInterleaved(input, length);
  const size_t channels = output->Channels();
  const size_t length_per_channel = length / channels;
  const int fs_mult = std::max(fs_hz_ / 8000, 1);
  const int fs_shift = 30 - Mavel_WebRtcSpl_NormW32(fs_mult);
  // The step shrinks as the rate grows, so a full ramp lasts about as long: 256 steps of 64 at 8
  // kHz (32 ms), 1639 steps of 10 at 48 kHz (34 ms).
  const int increment = 64 / fs_mult;

  if (last_mode == kModeExpand) {
    // A fresh concealment block to fade in from.
    AudioMultiVector& expanded = *expanded_;
    expanded.Clear();
    expand_->SetParametersForNormalAfterExpand();
    expand_->Process(&expanded);
    expand_->Reset();

    std::vector<int16_t>& signal = signal_;
    signal.resize(length_per_channel);
    for (size_t ch = 0; ch < channels; ++ch) {
      AudioVector& out = (*output)[ch];
      // The product of two Q14 factors shifted by 14 is again Q14: 8192 times 8192 gives 4096,
      // half of a half.
      external_mute_factors[ch] = static_cast<int16_t>(
          (external_mute_factors[ch] * expand_->MuteFactor(ch)) >> 14);
      out.CopyTo(length_per_channel, 0, signal.data());

      // Start no quieter than needed to sit at the background noise level.
      const int32_t decoded_max =
          Mavel_WebRtcSpl_MaxAbsValueW16(signal.data(), length_per_channel);
      const size_t energy_length =
          std::min(static_cast<size_t>(64 * fs_mult), length_per_channel);
      // The louder the peak, the further each product is shifted down, to leave headroom for the
      // sum: 6 bits for the 64 and fs_shift for the rate multiple. Quiet blocks are not shifted.
      const int scaling = std::max(
          0, 6 + fs_shift - Mavel_WebRtcSpl_NormW32(decoded_max * decoded_max));
      int32_t energy = Mavel_WebRtcSpl_DotProductWithScale(
          signal.data(), signal.data(), energy_length, scaling);
      // The length is shifted like the sum, so the quotient is the mean energy per sample. If
      // nothing is left of the length, the energy becomes 0 and the block starts at full level.
      const int32_t scaled_energy_length =
          static_cast<int32_t>(energy_length >> scaling);
      energy = scaled_energy_length > 0 ? energy / scaled_energy_length : 0;
      int mute_factor = 16384;
      const int32_t bgn_energy = background_noise_.Energy(ch);
      if (energy != 0 && energy > bgn_energy) {
        // The gain is the square root of background energy over decoded energy. The divisor is
        // normalised to 16 bits and the background gets the same shift plus 14, so the ratio is
        // Q14; 14 more bits make it Q28, whose root is Q14. A background at a quarter of the
        // energy gives 8192.
        const int shift = Mavel_WebRtcSpl_NormW32(energy) - 16;
        const int32_t bgn_scaled = Mavel_WebRtcSpl_ShiftW32(bgn_energy, shift + 14);
        const int16_t energy_scaled =
            static_cast<int16_t>(Mavel_WebRtcSpl_ShiftW32(energy, shift));
        const int32_t ratio =
            Mavel_WebRtcSpl_DivW32W16(bgn_scaled, energy_scaled);
        mute_factor = Mavel_WebRtcSpl_SqrtFloor(Mavel_WebRtcSpl_ShiftW32(ratio, 14));
      }
      if (mute_factor > external_mute_factors[ch]) {
        external_mute_factors[ch] =
            static_cast<int16_t>(std::min(mute_factor, 16384));
      }

      for (size_t i = 0; i < length_per_channel; ++i) {
        // Adding 8192, half of 1 << 14, rounds the result instead of truncating it.
        out[i] = static_cast<int16_t>(
            (out[i] * external_mute_factors[ch] + 8192) >> 14);
        external_mute_factors[ch] = static_cast<int16_t>(
            std::min(external_mute_factors[ch] + increment, 16384));
      }

      // Fade in from the concealment over the first millisecond.
      size_t win_length = samples_per_ms_;
      int win_slope_q14 = default_win_slope_q14_;
      // A block under 1 ms gets a steeper slope so that the fade still completes: 32 samples at 48
      // kHz step by 512 instead of 341.
      if (win_length > length_per_channel) {
        win_length = length_per_channel;
        win_slope_q14 = 16384 / static_cast<int>(win_length);
      }
      // The concealment block may be shorter than the fade, and the loop must not read beyond it.
      win_length = std::min(win_length, expanded.Size());
      int win_up_q14 = 0;
      for (size_t i = 0; i < win_length; ++i) {
        win_up_q14 += win_slope_q14;
        out[i] = static_cast<int16_t>(
            (win_up_q14 * out[i] + (16384 - win_up_q14) * expanded[ch][i] +
             8192) >>
            14);
      }
    }
  } else if (external_mute_factors[0] < 16384) {
    // Still ramping up from an earlier concealment.
    for (size_t i = 0; i < length_per_channel; ++i) {
      for (size_t ch = 0; ch < channels; ++ch) {
        AudioVector& out = (*output)[ch];
        out[i] = static_cast<int16_t>(
            (out[i] * external_mute_factors[ch] + 8192) >> 14);
        external_mute_factors[ch] = static_cast<int16_t>(
            std::min(external_mute_factors[ch] + increment, 16384));
      }
    }
  }
  // This is the total over all channels, not the count per channel.
  return static_cast<int>(length);
}

}  // namespace mav_webrtc
