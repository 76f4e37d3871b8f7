/*
 * Finds the pitch period of one channel and scores how alike two neighbouring periods are, then
 * hands both to a subclass that changes the length. Process downsamples to 4 kHz, AutoCorrelation
 * works on that result, and its peak gives the period at the full rate. SpeechDetection then
 * decides whether the score is computed here or set by the subclass. The steps pass data through
 * members, so their order matters.
 */
#include "common_audio/neteq/time_stretch.h"

#include <algorithm>
#include <vector>

#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/dsp_helper.h"
#include "common_audio/neteq/signal_processing_library.h"

namespace mav_webrtc {

TimeStretch::TimeStretch(int sample_rate_hz,
                         size_t num_channels,
                         const BackgroundNoise& background_noise)
    : sample_rate_hz_(sample_rate_hz),
      fs_mult_(std::max(sample_rate_hz / 8000, 1)),
      num_channels_(num_channels),
      background_noise_(background_noise),
      crossfade_(std::make_unique<AudioMultiVector>(num_channels)) {
  // A stretch takes at most 30 ms per channel; the cut at most 15 ms.
  const size_t max_samples = static_cast<size_t>(fs_mult_) * 240;
  signal_.reserve(max_samples);
  for (size_t ch = 0; ch < num_channels_; ++ch)
    (*crossfade_)[ch].Reserve(max_samples);
}

TimeStretch::~TimeStretch() = default;

TimeStretch::ReturnCodes TimeStretch::Process(const int16_t* input,
                                              size_t input_len,
                                              bool fast_mode,
                                              AudioMultiVector* output,
                                              size_t* length_change_samples) {
  const size_t fs_mult_120 = static_cast<size_t>(fs_mult_) * k15ms;
  const int16_t* signal = input;
  size_t signal_len = input_len;
  if (num_channels_ > 1) {
    signal_len = input_len / num_channels_;
    signal_.resize(signal_len);
    for (size_t i = 0, j = master_channel_; i < signal_len;
         ++i, j += num_channels_) {
      signal_[i] = input[j];
    }
    signal = signal_.data();
  }

  max_input_value_ = Mavel_WebRtcSpl_MaxAbsValueW16(signal, signal_len);
  DspHelper::DownsampleTo4kHz(signal, signal_len, kDownsampledLen,
                              sample_rate_hz_, true, downsampled_input_);
  AutoCorrelation();

  size_t peak_index = 0;
  int16_t peak_value = 0;
  DspHelper::PeakDetection(auto_correlation_, kCorrelationLen, 1, fs_mult_,
                           &peak_index, &peak_value);
  // The correlation lags start at kMinLag in the 4 kHz domain.
  peak_index += kMinLag * static_cast<size_t>(fs_mult_) * 2;
  // One 4 kHz lag is 2 * fs_mult_ samples, so the offset just added is 20 at 8 kHz. Without the
  // cap a longer period would make vec1 start before the input.
  peak_index = std::min(peak_index, fs_mult_120);

  // Makes room for a sum of peak_index squares in 32 bits. A maximum of 16384 squares to 2^28 with
  // norm 2, and a period of 100 has norm 24, so scaling is 31 - 2 - 24 = 5.
  const int scaling = std::max(
      0, 31 - Mavel_WebRtcSpl_NormW32(max_input_value_ * max_input_value_) -
             Mavel_WebRtcSpl_NormW32(static_cast<int32_t>(peak_index)));
  // One period ending at 15 ms, and the one starting there.
  const int16_t* vec1 = &signal[fs_mult_120 - peak_index];
  // Reads peak_index samples past the 15 ms point, so with the longest period a channel needs 30
  // ms of input.
  const int16_t* vec2 = &signal[fs_mult_120];
  const int32_t vec1_energy =
      Mavel_WebRtcSpl_DotProductWithScale(vec1, vec1, peak_index, scaling);
  const int32_t vec2_energy =
      Mavel_WebRtcSpl_DotProductWithScale(vec2, vec2, peak_index, scaling);
  int32_t cross_corr =
      Mavel_WebRtcSpl_DotProductWithScale(vec1, vec2, peak_index, scaling);

  const bool active_speech =
      SpeechDetection(vec1_energy, vec2_energy, peak_index, scaling);

  int16_t best_correlation = 0;
  if (!active_speech) {
    SetParametersForPassiveSpeech(signal_len, &best_correlation, &peak_index);
  } else {
    int energy1_scale = std::max(0, 16 - Mavel_WebRtcSpl_NormW32(vec1_energy));
    const int energy2_scale =
        std::max(0, 16 - Mavel_WebRtcSpl_NormW32(vec2_energy));
    // The square root below halves the combined shift, so the sum must be even: 6 and 5 become 7
    // and 5, and the root is down by 6 bits.
    if ((energy1_scale + energy2_scale) & 1)
      energy1_scale += 1;
    const int32_t vec1_energy_int16 =
        static_cast<int16_t>(vec1_energy >> energy1_scale);
    const int32_t vec2_energy_int16 =
        static_cast<int16_t>(vec2_energy >> energy2_scale);
    const int16_t sqrt_energy_prod = static_cast<int16_t>(
        Mavel_WebRtcSpl_SqrtFloor(vec1_energy_int16 * vec2_energy_int16));
    // Brings the quotient to Q14, allowing for the root's shift: with a combined shift of 12 the
    // correlation moves up 14 - 6 = 8 bits. A negative correlation then counts as 0, and 16384
    // stands for a perfect repeat.
    cross_corr =
        Mavel_WebRtcSpl_ShiftW32(cross_corr, 14 - (energy1_scale + energy2_scale) / 2);
    cross_corr = std::max(0, cross_corr);
    best_correlation = static_cast<int16_t>(std::min<int32_t>(
        16384, Mavel_WebRtcSpl_DivW32W16(cross_corr, sqrt_energy_prod)));
  }

  // The output may already hold audio, so only its growth is compared with the input. For 480
  // interleaved stereo samples, 240 per channel, an append of 180 gives a change of 60.
  const size_t size_before = output->Size();
  const ReturnCodes return_value =
      CheckCriteriaAndStretch(input, input_len, peak_index, best_correlation,
                              active_speech, fast_mode, output);
  // What was cut or inserted; in fast mode several periods.
  const size_t appended = output->Size() - size_before;
  const size_t per_channel = input_len / num_channels_;
  *length_change_samples =
      (return_value == kSuccess || return_value == kSuccessLowEnergy)
          ? (appended > per_channel ? appended - per_channel
                                    : per_channel - appended)
          : 0;
  return return_value;
}

// Correlates the last 50 of the 110 downsampled values with the stretches lying 10 to 59 values
// earlier, so entry i belongs to lag 10 + i.
void TimeStretch::AutoCorrelation() {
  int32_t auto_corr[kCorrelationLen];
  CrossCorrelationWithAutoShift(&downsampled_input_[kMaxLag],
                                &downsampled_input_[kMaxLag - kMinLag],
                                kCorrelationLen, kMaxLag - kMinLag, -1,
                                auto_corr);
  const int32_t max_corr =
      Mavel_WebRtcSpl_MaxAbsValueW32(auto_corr, kCorrelationLen);
  // Leaves the largest value below 2^14, so it fits 16 bits: 2^20 has norm 10 and is shifted by 7
  // to 8192.
  const int scaling = std::max(0, 17 - Mavel_WebRtcSpl_NormW32(max_corr));
  Mavel_WebRtcSpl_VectorBitShiftW32ToW16(auto_correlation_, kCorrelationLen,
                                         auto_corr, scaling);
}

bool TimeStretch::SpeechDetection(int32_t vec1_energy,
                                  int32_t vec2_energy,
                                  size_t peak_index,
                                  int scaling) const {
  // Active when the mean energy over both periods exceeds eight times the
  // noise: (e1 + e2) / 16 > peak_index * noise.
  int32_t left_side = static_cast<int32_t>(std::min<int64_t>(
      (static_cast<int64_t>(vec1_energy) + vec2_energy) / 16, INT32_MAX));
  int32_t right_side = background_noise_.initialized()
                           ? background_noise_.Energy(master_channel_)
                           : 75000;
  // Cuts the noise to 16 bits so that its product with the period fits 32, and shifts both sides
  // alike: 75000 has norm 14, so both lose 2 bits.
  const int right_scale =
      std::max(0, 16 - Mavel_WebRtcSpl_NormW32(right_side));
  left_side >>= right_scale;
  right_side =
      static_cast<int32_t>(peak_index) * (right_side >> right_scale);
  // The energies carry twice the sample scaling.
  const int left_norm = Mavel_WebRtcSpl_NormW32(left_side);
  // The shift of 2 * scaling is split when left_side lacks the headroom: with scaling 5 and a norm
  // of 7, the left goes up 7 and the right down 3. The limit of 31 keeps the shift defined.
  if (left_norm < 2 * scaling) {
    left_side = Mavel_WebRtcSpl_ShiftW32(left_side, left_norm);
    right_side >>= std::min(2 * scaling - left_norm, 31);
  } else {
    left_side = Mavel_WebRtcSpl_ShiftW32(left_side, 2 * scaling);
  }
  return left_side > right_side;
}

}  // namespace mav_webrtc
