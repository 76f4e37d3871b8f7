/*
 * Joins a block of newly decoded audio onto the concealment before it. Process builds an expanded
 * signal from the sync buffer's unplayed samples and repeated concealment blocks, then takes the
 * channels in turn: scale, align, ramp up, cross-fade. The alignment is found once, on channel 0,
 * from 4 kHz copies of both signals that Downsample leaves in member arrays for
 * CorrelateAndPeakSearch, so those two must run in that order. Positions count from the sync
 * buffer's next unplayed sample, which is why the first old_length output samples can be written
 * back there.
 */
#include "common_audio/neteq/merge.h"

#include <string.h>

#include <algorithm>
#include <limits>

#include "common_audio/neteq/dsp_helper.h"
#include "common_audio/neteq/expand.h"
#include "common_audio/neteq/signal_processing_library.h"
#include "common_audio/neteq/sync_buffer.h"

namespace mav_webrtc {

namespace {

// Picks the filter used before decimating to 4 kHz. Any rate other than 8, 16 or 32 kHz gets the
// 48 kHz table.
void DownsampleTables(int fs_hz,
                      const int16_t** coefficients,
                      size_t* num_coefficients) {
  switch (fs_hz) {
    case 8000:
      *coefficients = DspHelper::kDownsample8kHzTbl;
      *num_coefficients = 3;
      break;
    case 16000:
      *coefficients = DspHelper::kDownsample16kHzTbl;
      *num_coefficients = 5;
      break;
    case 32000:
      *coefficients = DspHelper::kDownsample32kHzTbl;
      *num_coefficients = 7;
      break;
    default:
      *coefficients = DspHelper::kDownsample48kHzTbl;
      *num_coefficients = 7;
      break;
  }
}

}  // namespace

// fs_mult_ is held at 1 or more because it is used as a divisor later, in the ramp step and in the
// conversion to 4 kHz positions.
Merge::Merge(int fs_hz,
             size_t num_channels,
             Expand* expand,
             SyncBuffer* sync_buffer)
    : fs_hz_(fs_hz),
      num_channels_(num_channels),
      fs_mult_(std::max(fs_hz / 8000, 1)),
      timestamps_per_call_(static_cast<size_t>(fs_hz / 100)),
      expand_(expand),
      sync_buffer_(sync_buffer),
      expanded_downsampled_{0},
      input_downsampled_{0},
      expanded_(num_channels),
      input_vector_(num_channels),
      expanded_temp_(num_channels) {
  // A merge takes a decoded block of up to 120 ms and an expanded signal
  // of 202 / 8 ms; the concealment period is at most 32 ms plus overlap.
  const size_t input = static_cast<size_t>(fs_mult_) * 960;
  const size_t expanded = static_cast<size_t>((120 + 80 + 2) * fs_mult_);
  for (size_t ch = 0; ch < num_channels; ++ch) {
    input_vector_[ch].Reserve(input);
    expanded_temp_[ch].Reserve(expanded);
    expanded_[ch].Reserve(expanded + kMaxOldLength);
  }
  input_channel_.reserve(input);
  expanded_channel_.reserve(expanded);
  temp_data_.reserve(input + expanded);
}

Merge::~Merge() = default;

size_t Merge::Process(int16_t* input,
                      size_t input_length,
                      int16_t* external_mute_factors,
                      AudioMultiVector* output) {
  // Output is cleared before the length check, so a rejected input leaves it empty, and the
  // expand, the sync buffer and the mute factors are not touched.
  output->Clear();
  if (input_length == 0 || input_length % num_channels_ != 0)
    return 0;

  size_t old_length;
  size_t expand_period;
  const size_t expanded_length = GetExpandedSignal(&old_length, &expand_period);

  AudioMultiVector& input_vector = input_vector_;
  input_vector.Clear();
  input_vector.PushBackInterleaved(input, input_length);
  const size_t input_length_per_channel = input_vector.Size();

  size_t best_correlation_index = 0;
  size_t output_length = 0;
  std::vector<int16_t>& input_channel = input_channel_;
  std::vector<int16_t>& expanded_channel = expanded_channel_;
  input_channel.resize(input_length_per_channel);
  expanded_channel.resize(expanded_length);
  for (size_t ch = 0; ch < num_channels_; ++ch) {
    input_vector[ch].CopyTo(input_length_per_channel, 0, input_channel.data());
    expanded_[ch].CopyTo(expanded_length, 0, expanded_channel.data());

    const int16_t new_mute_factor = SignalScaling(
        input_channel.data(), input_length_per_channel, expanded_channel.data());
    // Both factors are Q14, so the product is shifted back by 14: 16384 times 8192 gives 8192, one
    // half. The energy-based factor can only raise the result, and the cap of 16384 keeps it at
    // unity gain or below.
    int16_t* external_mute_factor = &external_mute_factors[ch];
    *external_mute_factor = static_cast<int16_t>(
        (*external_mute_factor * expand_->MuteFactor(ch)) >> 14);
    if (new_mute_factor > *external_mute_factor) {
      *external_mute_factor =
          std::min(new_mute_factor, static_cast<int16_t>(16384));
    }

    // Channel 0 decides the alignment for all channels; separate positions would shift them
    // against each other. It runs before the ramp below changes input_channel.
    if (ch == 0) {
      Downsample(input_channel.data(), input_length_per_channel,
                 expanded_channel.data(), expanded_length);
      best_correlation_index = CorrelateAndPeakSearch(
          old_length, input_length_per_channel, expand_period);
    }

    // A long unplayed part can push the alignment past the expanded
    // signal; nothing beyond it is read, and the gap stays silent.
    const size_t expanded_used =
        std::min(best_correlation_index, expanded_length);
    // The zero fill is what provides the silent gap. decoded_output points into temp_data_, so it
    // is taken only after assign, which may reallocate.
    temp_data_.assign(input_length_per_channel + best_correlation_index, 0);
    int16_t* decoded_output = temp_data_.data() + best_correlation_index;

    size_t interpolation_length = std::min(
        kMaxCorrelationLength * static_cast<size_t>(fs_mult_),
        expanded_length - expanded_used);
    // The fade can be no longer than what is left of the expanded signal or than the new block. It
    // is zero when the alignment lies at or past the end of the expanded signal.
    interpolation_length =
        std::min(interpolation_length, input_length_per_channel);

    // The step is divided by the rate multiple so that a ramp lasts equally long at each rate:
    // 4194 at 8 kHz, 699 at 48 kHz. The head is ramped in place because the cross-fade still has
    // to read it; the tail goes straight to the output, carrying on from the factor the head ended
    // with.
    if (*external_mute_factor < 16384) {
      const int increment = 4194 / fs_mult_;
      *external_mute_factor = static_cast<int16_t>(DspHelper::RampSignal(
          input_channel.data(), interpolation_length, *external_mute_factor,
          increment));
      DspHelper::UnmuteSignal(&input_channel[interpolation_length],
                              input_length_per_channel - interpolation_length,
                              external_mute_factor, increment,
                              &decoded_output[interpolation_length]);
    } else {
      memmove(&decoded_output[interpolation_length],
              &input_channel[interpolation_length],
              sizeof(int16_t) *
                  (input_length_per_channel - interpolation_length));
    }

    // The extra 1 in the divisor keeps a zero-length fade from dividing by zero and stops the
    // weight short of zero at the last sample. For 60 samples the step is 268, so the weight runs
    // from 16116 down to 304.
    const int16_t increment =
        static_cast<int16_t>(16384 / (interpolation_length + 1));
    int16_t mute_factor = static_cast<int16_t>(16384 - increment);
    memmove(temp_data_.data(), expanded_channel.data(),
            sizeof(int16_t) * expanded_used);
    DspHelper::CrossFade(&expanded_channel[expanded_used], input_channel.data(),
                         interpolation_length, &mute_factor, increment,
                         decoded_output);

    output_length = best_correlation_index + input_length_per_channel;
    if (ch == 0)
      output->AssertSize(output_length);
    (*output)[ch].OverwriteAt(temp_data_.data(), output_length, 0);
  }

  // The borrowed samples go back where they came from.
  sync_buffer_->ReplaceAtIndex(*output, old_length, sync_buffer_->next_index());
  // Those samples are still unplayed in the sync buffer, so leaving them in the output would play
  // them twice. The subtraction cannot wrap, because CorrelateAndPeakSearch returns a position
  // that makes the output at least old_length long.
  output->PopFront(old_length);
  return output_length - old_length;
}

// Counts 10 ms over all channels together, for example 960 samples for 48 kHz stereo.
size_t Merge::RequiredFutureSamples() {
  return static_cast<size_t>(fs_hz_ / 100) * num_channels_;
}

size_t Merge::GetExpandedSignal(size_t* old_length, size_t* expand_period) {
  *old_length = sync_buffer_->FutureLength();
  // Must come before Process below, so that the extra concealment block is made with the merge
  // settings.
  expand_->SetParametersForMergeAfterExpand();
  if (*old_length >= kMaxOldLength) {
    // Keep the start of the unplayed part; it is all concealment anyway.
    const size_t length_diff = *old_length - kMaxOldLength;
    sync_buffer_->InsertZerosAtIndex(length_diff, sync_buffer_->next_index());
    *old_length = kMaxOldLength;
  }
  AudioMultiVector& expanded_temp = expanded_temp_;
  expanded_temp.Clear();
  expand_->Process(&expanded_temp);
  *expand_period = expanded_temp.Size();

  // The unplayed samples go first, so index 0 here is the sync buffer's next_index. Copies of the
  // same block follow until the length is reached, and the surplus is cut from the end, also when
  // the unplayed part alone is longer.
  expanded_.Clear();
  expanded_.PushBackFromIndex(*sync_buffer_, sync_buffer_->next_index());
  // Downsample needs this much: 100 samples at 4 kHz take 200 per rate multiple, plus the filter's
  // history. At 8 kHz that is 202 - 2 = 200 inputs, exactly 100 outputs.
  const size_t required_length = static_cast<size_t>((120 + 80 + 2) * fs_mult_);
  while (expanded_.Size() < required_length)
    expanded_.PushBack(expanded_temp);
  expanded_.PopBack(expanded_.Size() - required_length);
  return required_length;
}

// Returns the Q14 gain that brings the new audio down to the level of the concealment, or 16384
// when it is not louder. Energies are compared over at most 64 samples per rate multiple, that is
// 8 ms.
int16_t Merge::SignalScaling(const int16_t* input,
                             size_t input_length,
                             const int16_t* expanded_signal) const {
  const size_t mod_input_length =
      std::min(static_cast<size_t>(64 * fs_mult_), input_length);
  if (mod_input_length == 0)
    return 16384;
  // The largest square each sample may add without the sum overflowing 32 bits. With 64 samples
  // and a peak of 16384, factor is 8 and the shift 4, so the worst sum of 2^34 becomes 2^30.
  const int32_t per_sample = std::numeric_limits<int32_t>::max() /
                             static_cast<int32_t>(mod_input_length);
  const int32_t expanded_max =
      Mavel_WebRtcSpl_MaxAbsValueW16(expanded_signal, mod_input_length);
  int32_t factor = (expanded_max * expanded_max) / per_sample;
  const int expanded_shift =
      factor == 0 ? 0 : 31 - Mavel_WebRtcSpl_NormW32(factor);
  int32_t energy_expanded = Mavel_WebRtcSpl_DotProductWithScale(
      expanded_signal, expanded_signal, mod_input_length, expanded_shift);

  const int32_t input_max =
      Mavel_WebRtcSpl_MaxAbsValueW16(input, mod_input_length);
  factor = (input_max * input_max) / per_sample;
  const int input_shift = factor == 0 ? 0 : 31 - Mavel_WebRtcSpl_NormW32(factor);
  int32_t energy_input = Mavel_WebRtcSpl_DotProductWithScale(
      input, input, mod_input_length, input_shift);

  // The two energies carry different shifts; the one shifted less is brought to the larger shift
  // so that they can be compared.
  if (input_shift > expanded_shift) {
    energy_expanded >>= (input_shift - expanded_shift);
  } else {
    energy_input >>= (expanded_shift - input_shift);
  }

  // The input energy is normalised to 14 bits and the expanded energy gets 14 bits more, so the
  // quotient is Q14. Shifting it by 14 again gives Q28, whose root is Q14. With four times the
  // energy in the input, the quotient is 4096 and the result 8192, a gain of one half. The input
  // energy is above zero here, so the division is defined.
  if (energy_input > energy_expanded) {
    const int temp_shift = Mavel_WebRtcSpl_NormW32(energy_input) - 17;
    energy_input = Mavel_WebRtcSpl_ShiftW32(energy_input, temp_shift);
    energy_expanded = Mavel_WebRtcSpl_ShiftW32(energy_expanded, temp_shift + 14);
    return static_cast<int16_t>(
        Mavel_WebRtcSpl_SqrtFloor(Mavel_WebRtcSpl_ShiftW32(energy_expanded / energy_input, 14)));
  }
  return 16384;
}

void Merge::Downsample(const int16_t* input,
                       size_t input_length,
                       const int16_t* expanded_signal,
                       size_t expanded_length) {
  const int16_t* filter_coefficients;
  size_t num_coefficients;
  DownsampleTables(fs_hz_, &filter_coefficients, &num_coefficients);
  const int decimation_factor = std::max(fs_hz_ / 4000, 1);
  const size_t length_limit = static_cast<size_t>(fs_hz_ / 100);
  // The filter reads earlier samples, so both signals start this far in to stay within their
  // buffers.
  const size_t signal_offset = num_coefficients - 1;
  Mavel_WebRtcSpl_DownsampleFast(
      &expanded_signal[signal_offset], expanded_length - signal_offset,
      expanded_downsampled_, kExpandDownsampLength, filter_coefficients,
      num_coefficients, decimation_factor, 0);
  if (input_length <= length_limit) {
    // Short input: as many 4 kHz samples as it gives, zeros after them.
    const size_t temp_len =
        input_length > signal_offset ? input_length - signal_offset : 0;
    // A 5 ms block at 48 kHz gives (240 - 6) / 12 = 19 samples, and the other 21 are zeroed so
    // that nothing from an earlier merge is correlated.
    const size_t downsamp_temp_len = std::min(
        temp_len / static_cast<size_t>(decimation_factor), kInputDownsampLength);
    if (downsamp_temp_len > 0) {
      Mavel_WebRtcSpl_DownsampleFast(&input[signal_offset], temp_len,
                                     input_downsampled_, downsamp_temp_len,
                                     filter_coefficients, num_coefficients,
                                     decimation_factor, 0);
    }
    memset(&input_downsampled_[downsamp_temp_len], 0,
           sizeof(int16_t) * (kInputDownsampLength - downsamp_temp_len));
  } else {
    Mavel_WebRtcSpl_DownsampleFast(
        &input[signal_offset], input_length - signal_offset,
        input_downsampled_, kInputDownsampLength, filter_coefficients,
        num_coefficients, decimation_factor, 0);
  }
}

size_t Merge::CorrelateAndPeakSearch(size_t start_position,
                                     size_t input_length,
                                     size_t expand_period) const {
  const size_t fs_mult2 = static_cast<size_t>(fs_mult_) * 2;
  // The largest lag converted to 4 kHz positions. The cap of 60 plus the 40 input samples just
  // fills the 100 entries of expanded_downsampled_.
  const size_t stop_position_downsamp =
      std::min(kMaxCorrelationLength, expand_->max_lag() / fs_mult2 + 1);
  int32_t correlation[kMaxCorrelationLength];
  CrossCorrelationWithAutoShift(input_downsampled_, expanded_downsampled_,
                                kInputDownsampLength, stop_position_downsamp,
                                1, correlation);

  // Zeros surround the correlation so that a search starting beyond the computed values still
  // reads inside the array; its size allows an overlap of up to 30 samples.
  const size_t pad_length = expand_->overlap_length() - 1;
  int16_t correlation16[2 * (5 * 6 - 1) + kMaxCorrelationLength] = {0};
  int16_t* correlation_ptr = &correlation16[pad_length];
  const int32_t max_correlation =
      Mavel_WebRtcSpl_MaxAbsValueW32(correlation, stop_position_downsamp);
  // Brings the largest value to at most 14 bits: 2^20 has a norm of 10, is shifted by 7 and
  // becomes 8192.
  const int norm_shift =
      std::max(0, 17 - Mavel_WebRtcSpl_NormW32(max_correlation));
  Mavel_WebRtcSpl_VectorBitShiftW32ToW16(correlation_ptr, stop_position_downsamp,
                                         correlation, norm_shift);

  // The output must cover 10 ms plus the overlap and the borrowed samples.
  size_t start_index = timestamps_per_call_ + expand_->overlap_length();
  start_index = std::max(start_position, start_index);
  // The earliest position that makes the output long enough. With 480 samples per 10 ms, an
  // overlap of 30 and 240 new samples it is 270, position 22 at 4 kHz.
  start_index = input_length > start_index ? 0 : start_index - input_length;
  const size_t start_index_downsamp = start_index / fs_mult2;
  const size_t searchable = kMaxCorrelationLength + pad_length;
  const size_t modified_stop_pos =
      start_index_downsamp < searchable
          ? std::min(stop_position_downsamp, searchable - start_index_downsamp)
          : 0;
  size_t best_correlation_index = 0;
  if (modified_stop_pos > 0) {
    int16_t best_correlation;
    DspHelper::PeakDetection(&correlation_ptr[start_index_downsamp],
                             modified_stop_pos, 1, fs_mult_,
                             &best_correlation_index, &best_correlation);
  }
  // The peak is relative to the start of the search. With no room to search it stays 0 and the
  // earliest allowed position is used.
  best_correlation_index += start_index;
  while (best_correlation_index + input_length <
             timestamps_per_call_ + expand_->overlap_length() ||
         best_correlation_index + input_length < start_position) {
    // Moving by whole concealment blocks keeps the place within the repeated block.
    best_correlation_index += expand_period;
  }
  return best_correlation_index;
}

}  // namespace mav_webrtc
