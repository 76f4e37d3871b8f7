/*
 * Fills gaps in audio by extending the most recently played signal, one pitch period per call. The
 * first Process call after construction or Reset analyses recent history into lags, period
 * vectors, an LPC noise model, a voicing mix and a muting speed; later calls reuse these while the
 * lag cycles and the level falls. Each block mixes a voiced and a filtered-noise part, mutes the
 * result and adds background noise, and Process may also rewrite the last samples of the sync
 * buffer to smooth the join. The SetParameters methods hold the level for a following block. Gains
 * are Q14, so 16384 means 1.0.
 */
#include "common_audio/neteq/expand.h"

#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common_audio/neteq/audio_multi_vector.h"
#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/dsp_helper.h"
#include "common_audio/neteq/random_vector.h"
#include "common_audio/neteq/signal_processing_library.h"
#include "common_audio/neteq/sync_buffer.h"

namespace mav_webrtc {

namespace {

// Clamps instead of wrapping: 30000 + 5000 gives 32767, where a plain cast of 35000 would turn
// negative and click.
int16_t SaturateW16(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767));
}

// Gives the position of the highest set bit, not the number of ones: 1000 gives 10, 32768 gives 16
// and 0 gives 0.
int BitCount(uint32_t value) {
  int bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

}  // namespace

// A new channel starts at full level (16384 in Q14) and fully unvoiced; AnalyzeSignal fills in the
// real values on the first Process call.
Expand::ChannelParameters::ChannelParameters()
    : mute_factor(16384),
      ar_filter{0},
      ar_filter_state{0},
      ar_gain(0),
      ar_gain_scale(0),
      voice_mix_factor(0),
      current_voice_mix_factor(0),
      onset(false),
      mute_slope(0) {}

// The three pointers are kept and used by later calls, so they must stay valid for as long as
// Process may run. At least one channel is needed, because the analysis and the noise sharing
// index channel 0. The overlap is 5 samples per 8 kHz of rate, which gives 5, 10, 20 and 30
// samples at 8, 16, 32 and 48 kHz; the window tables in Process depend on exactly these lengths.
Expand::Expand(BackgroundNoise* background_noise,
               SyncBuffer* sync_buffer,
               RandomVector* random_vector,
               int fs,
               size_t num_channels)
    : random_vector_(random_vector),
      sync_buffer_(sync_buffer),
      first_expand_(true),
      fs_hz_(fs),
      num_channels_(num_channels),
      consecutive_expands_(0),
      background_noise_(background_noise),
      overlap_length_(5 * static_cast<size_t>(fs / 8000)),
      max_lag_(0),
      expand_lags_{0, 0, 0},
      lag_index_direction_(0),
      current_lag_index_(0),
      stop_muting_(false),
      expand_duration_samples_(0),
      channel_parameters_(new ChannelParameters[num_channels]) {
  // The analysed history; no lag or overlap is longer.
  const size_t history = 256 * static_cast<size_t>(std::max(fs / 8000, 1));
  // Buffers get their largest size here so that the later assign and resize calls stay within
  // capacity and Process need not allocate them again.
  history_.reserve(history);
  temp_0_.reserve(history + overlap_length_);
  temp_1_.reserve(history + overlap_length_);
  for (size_t ch = 0; ch < num_channels_; ++ch) {
    channel_parameters_[ch].expand_vector0.Reserve(history);
    channel_parameters_[ch].expand_vector1.Reserve(history);
  }
  Reset();
}

Expand::~Expand() = default;

// Makes the next Process call analyse the sync buffer afresh. Lag index, muting flag and
// per-channel gains are left as they are, because InitializeForAnExpandPeriod sets them at the
// start of that analysis. Without this call a later gap would be filled from the old period
// vectors.
void Expand::Reset() {
  first_expand_ = true;
  consecutive_expands_ = 0;
  max_lag_ = 0;
  for (size_t ch = 0; ch < num_channels_; ++ch) {
    channel_parameters_[ch].expand_vector0.Clear();
    channel_parameters_[ch].expand_vector1.Clear();
  }
}

// Writes one block of current_lag samples per channel to output and returns 0. The block length
// therefore changes from call to call with the chosen lag. The filter memories, mix factor and
// mute factor are carried over per channel so that consecutive blocks join up.
int Expand::Process(AudioMultiVector* output) {
  int16_t random_vector[kMaxNoiseSamples] = {0};
  int16_t scaled_random_vector[kMaxNoiseSamples];
  int16_t voiced_vector_storage[kMaxLagSamples + kMaxNoiseSamples];
  int16_t mixed[kMaxNoiseSamples];
  // The slots in front of the samples hold the filter's past output, which an AR filter reads at
  // negative indices. The noise buffer below is laid out the same way.
  int16_t unvoiced_array_memory[kUnvoicedLpcOrder + kMaxNoiseSamples];
  int16_t noise_array_memory[BackgroundNoise::kMaxLpcOrder + kMaxNoiseSamples];
  int16_t* unvoiced_vector = unvoiced_array_memory + kUnvoicedLpcOrder;
  int16_t* noise_vector = noise_array_memory + BackgroundNoise::kMaxLpcOrder;
  int16_t unvoiced_state_first[kUnvoicedLpcOrder] = {0};

  const int fs_mult = std::max(fs_hz_ / 8000, 1);

  if (first_expand_) {
    // On this path the random samples come from AnalyzeSignal, which needs at least distortion_lag
    // of them. That is enough, since the first block uses lag index 0, and that entry is
    // distortion_lag.
    AnalyzeSignal(random_vector);
    first_expand_ = false;
    expand_duration_samples_ = 0;
  } else {
    // max_lag_ samples cover whichever of the three lags is picked below, since none of them is
    // longer.
    GenerateRandomVector(2, max_lag_, random_vector);
  }

  // Must run after the analysis, which sets the index to -1; this step brings it to 0 before it is
  // used to index the lags.
  UpdateLagIndex();
  const size_t current_lag = expand_lags_[current_lag_index_];
  const size_t expansion_vector_length = current_lag + overlap_length_;
  // Takes the tail of the stored vectors, so a shorter lag still ends on the newest sample. With
  // max_lag_ 100, lag 95 and overlap 5, copying starts at 5 and takes 100 of the 105 stored
  // samples.
  const size_t expansion_vector_position = max_lag_ - current_lag;

  for (size_t ch = 0; ch < num_channels_; ++ch) {
    ChannelParameters& parameters = channel_parameters_[ch];
    // The first `overlap_length_` samples go into the sync buffer's end,
    // the rest is this block's voiced part.
    if (current_lag_index_ == 0) {
      parameters.expand_vector0.CopyTo(expansion_vector_length,
                                       expansion_vector_position,
                                       voiced_vector_storage);
    } else {
      std::vector<int16_t>& temp_0 = temp_0_;
      std::vector<int16_t>& temp_1 = temp_1_;
      temp_0.resize(expansion_vector_length);
      temp_1.resize(expansion_vector_length);
      parameters.expand_vector0.CopyTo(expansion_vector_length,
                                       expansion_vector_position,
                                       temp_0.data());
      parameters.expand_vector1.CopyTo(expansion_vector_length,
                                       expansion_vector_position,
                                       temp_1.data());
      // Index 1 mixes the newest and the older period 3:1 and index 2 mixes them 1:1. As the index
      // moves 0, 1, 2, 1, 0, successive blocks differ a little, which avoids the buzz of an
      // exactly repeated period.
      if (current_lag_index_ == 1) {
        Mavel_WebRtcSpl_ScaleAndAddVectorsWithRound(
            temp_0.data(), 3, temp_1.data(), 1, 2, voiced_vector_storage,
            expansion_vector_length);
      } else {
        Mavel_WebRtcSpl_ScaleAndAddVectorsWithRound(
            temp_0.data(), 1, temp_1.data(), 1, 1, voiced_vector_storage,
            expansion_vector_length);
      }
    }
    const int16_t* voiced_vector = voiced_vector_storage + overlap_length_;

    // Smooth the join with what was played last.
    if (parameters.mute_factor > 819 &&
        parameters.current_voice_mix_factor > 8192) {
      // The join is smoothed just for channels that are still audible (above 819, about 5 %) and
      // more than half voiced. The two Q15 windows sum to 32768 at each step and are cut for
      // overlap_length_ samples: at 8 kHz the steps are 32768 / 6 = 5461, so the old audio is
      // weighted 27307, 21846, 16385, 10924, 5463. A change of overlap length needs new window
      // values.
      int muting_window, muting_window_increment;
      int unmuting_window, unmuting_window_increment;
      switch (fs_hz_) {
        case 8000:
          muting_window = 27307;
          muting_window_increment = -5461;
          unmuting_window = 5461;
          unmuting_window_increment = 5461;
          break;
        case 16000:
          muting_window = 29789;
          muting_window_increment = -2979;
          unmuting_window = 2979;
          unmuting_window_increment = 2979;
          break;
        case 32000:
          muting_window = 31208;
          muting_window_increment = -1560;
          unmuting_window = 1560;
          unmuting_window_increment = 1560;
          break;
        default:
          muting_window = 31711;
          muting_window_increment = -1057;
          unmuting_window = 1057;
          unmuting_window_increment = 1057;
          break;
      }
      AudioVector& history = (*sync_buffer_)[ch];
      const size_t overlap = std::min(overlap_length_, history.Size());
      const size_t start_ix = history.Size() - overlap;
      for (size_t i = 0; i < overlap; ++i) {
        // The voiced samples get the present mute factor first, so the tail fades towards the
        // level at which this block will start.
        const int32_t voiced =
            (parameters.mute_factor * voiced_vector_storage[i]) >> 14;
        // Changes the sync buffer in place; these samples are at the end of the stored signal and
        // are not part of output.
        history[start_ix + i] = static_cast<int16_t>(
            (history[start_ix + i] * muting_window +
             voiced * unmuting_window + 16384) >>
            15);
        muting_window += muting_window_increment;
        unmuting_window += unmuting_window_increment;
      }
    }

    // Unvoiced part: noise through the LPC model of the history. Channels
    // analysed alike share one noise source, so a channel whose model and
    // state match channel 0's gets the same samples; they are copied rather
    // than filtered again.
    const ChannelParameters& first = channel_parameters_[0];
    const bool same_as_first =
        ch > 0 && parameters.ar_gain == first.ar_gain &&
        parameters.ar_gain_scale == first.ar_gain_scale &&
        memcmp(parameters.ar_filter, first.ar_filter,
               sizeof(parameters.ar_filter)) == 0 &&
        memcmp(parameters.ar_filter_state, unvoiced_state_first,
               sizeof(parameters.ar_filter_state)) == 0;
    if (!same_as_first) {
      if (ch == 0) {
        memcpy(unvoiced_state_first, parameters.ar_filter_state,
               sizeof(unvoiced_state_first));
      }
      memcpy(unvoiced_array_memory, parameters.ar_filter_state,
             kUnvoicedLpcOrder * sizeof(int16_t));
      int32_t add_constant = 0;
      if (parameters.ar_gain_scale > 0)
        add_constant = int32_t{1} << (parameters.ar_gain_scale - 1);
      // The add constant is half of the divisor, so the shift rounds to nearest instead of down.
      // With a scale of 0 there is no shift and the constant stays 0.
      Mavel_WebRtcSpl_AffineTransformVector(
          scaled_random_vector, random_vector, parameters.ar_gain,
          add_constant, parameters.ar_gain_scale, current_lag);
      Mavel_WebRtcSpl_FilterARFastQ12(scaled_random_vector, unvoiced_vector,
                                      parameters.ar_filter,
                                      kUnvoicedLpcOrder + 1, current_lag);
    }
    // Saves the last unvoiced samples as filter memory, so that the next block continues the noise
    // without a jump. They are taken before mixing and muting, which are not part of the filter's
    // own signal.
    memcpy(parameters.ar_filter_state,
           &unvoiced_vector[current_lag - kUnvoicedLpcOrder],
           kUnvoicedLpcOrder * sizeof(int16_t));

    // Move from the voiced towards the target mix.
    int temp_shift =
        (31 - Mavel_WebRtcSpl_NormW32(static_cast<int32_t>(max_lag_))) - 5;
    // Longer periods get a smaller mix step per sample. A max_lag_ of 100 has 7 bits, so the shift
    // is 2 and the step 64; a max_lag_ of 720 has 10 bits, giving shift 5 and step 8.
    temp_shift = std::clamp(temp_shift, 0, 8);
    int16_t mix_factor_increment = static_cast<int16_t>(256 >> temp_shift);
    if (stop_muting_)
      mix_factor_increment = 0;
    const int mix_gap = std::max(
        0, parameters.current_voice_mix_factor - parameters.voice_mix_factor);
    // Divides the remaining gap by the step, since 256 >> shift equals 1 << (8 - shift). With step
    // 64 a gap of 8192 takes 128 samples; if the lag is shorter, the fade continues in the next
    // block.
    const size_t cross_fade_length =
        std::min(static_cast<size_t>(mix_gap >> (8 - temp_shift)), current_lag);
    DspHelper::CrossFade(voiced_vector, unvoiced_vector, cross_fade_length,
                         &parameters.current_voice_mix_factor,
                         mix_factor_increment, mixed);
    if (cross_fade_length < current_lag) {
      // The division above drops a remainder: a gap of 1000 at step 64 fades 15 samples, or 960.
      // Setting the target here takes up the last 40. With a zero step the mix is being held, so
      // it must not jump to the target.
      if (mix_factor_increment != 0)
        parameters.current_voice_mix_factor = parameters.voice_mix_factor;
      const int16_t temp_scale =
          static_cast<int16_t>(16384 - parameters.current_voice_mix_factor);
      Mavel_WebRtcSpl_ScaleAndAddVectorsWithRound(
          voiced_vector + cross_fade_length,
          parameters.current_voice_mix_factor,
          unvoiced_vector + cross_fade_length, temp_scale, 14,
          mixed + cross_fade_length, current_lag - cross_fade_length);
    }

    // Faster muting the longer the loss.
    if (consecutive_expands_ == 3) {
      // Mute slopes are per-sample steps in units of 2^-20. 1049 is about 0.001 at 8 kHz, and
      // dividing by fs_mult keeps the fade equally fast in time at higher rates. Taking the
      // maximum leaves a steeper slope from the analysis in force.
      parameters.mute_slope = std::max(parameters.mute_slope, 1049 / fs_mult);
    }
    if (consecutive_expands_ == 7) {
      parameters.mute_slope = std::max(parameters.mute_slope, 2097 / fs_mult);
    }

    // An onset's first block plays at full level.
    if (consecutive_expands_ != 0 || !parameters.onset) {
      // Applies the level reached by the previous block to all samples; the ramp below then
      // continues down from there.
      Mavel_WebRtcSpl_AffineTransformVector(mixed, mixed,
                                            parameters.mute_factor, 8192, 14,
                                            current_lag);
      if (!stop_muting_) {
        DspHelper::MuteSignal(mixed, parameters.mute_slope, current_lag);
        // A steep slope over a long lag ends at zero, never below it.
        const int64_t fall =
            (static_cast<int64_t>(current_lag) * parameters.mute_slope +
             8192) >>
            6;
        // The gain at the end of the ramp is folded into the factor for the next block. With lag
        // 80 and slope 1049 the fall is (83920 + 8192) >> 6 = 1439, so the gain is 14945, and a
        // factor of 16384 becomes 14945.
        const int32_t gain =
            static_cast<int32_t>(std::max<int64_t>(0, 16384 - fall));
        const int16_t new_factor =
            static_cast<int16_t>((gain * parameters.mute_factor + 8192) >> 14);
        // Rounding can stop the decay just above zero: with gain 14945 a factor of 5 rounds back
        // to 5. Later in a long loss such a stall is turned into 0, which Muted needs because it
        // tests for exactly zero.
        if (consecutive_expands_ > 3 && new_factor >= parameters.mute_factor) {
          parameters.mute_factor = 0;
        } else {
          parameters.mute_factor = new_factor;
        }
      }
    }

    // Runs after the muting step and gets the possibly raised slope, so background noise comes up
    // at the pace at which the speech part goes down.
    GenerateBackgroundNoise(random_vector, ch, parameters.mute_slope,
                            consecutive_expands_ >= kMaxConsecutiveExpands,
                            current_lag, noise_array_memory);
    for (size_t i = 0; i < current_lag; ++i)
      mixed[i] = SaturateW16(mixed[i] + noise_vector[i]);

    if (ch == 0) {
      // The size is settled once, on channel 0, before its samples are written, because output
      // holds all channels. Anything beyond current_lag is dropped, so output->Size() is the block
      // length when it is counted below.
      output->AssertSize(current_lag);
      if (output->Size() > current_lag)
        output->PopBack(output->Size() - current_lag);
    }
    (*output)[ch].OverwriteAt(mixed, current_lag, 0);
  }

  // Both counters saturate, so a very long loss cannot overflow them. The duration stops at two
  // seconds' worth of samples.
  consecutive_expands_ =
      std::min(consecutive_expands_ + 1, kMaxConsecutiveExpands);
  expand_duration_samples_ =
      std::min(expand_duration_samples_ + output->Size(),
               static_cast<size_t>(2 * fs_hz_));
  return 0;
}

// Prepares for a further block that returns to normal playback. Direction 0 keeps the next
// UpdateLagIndex at index 0, the unmixed newest period, and stop_muting_ holds the mute factor and
// voice mix where they are.
void Expand::SetParametersForNormalAfterExpand() {
  current_lag_index_ = 0;
  lag_index_direction_ = 0;
  stop_muting_ = true;
}

// The index of -1 steps to 0 on the next Process call, so that block also uses the first lag.
// Until then current_lag() returns 0.
void Expand::SetParametersForMergeAfterExpand() {
  current_lag_index_ = -1;
  lag_index_direction_ = 1;
  stop_muting_ = true;
}

size_t Expand::overlap_length() const {
  return overlap_length_;
}

// True once all channels have decayed to exactly zero. Before the first block the factors do not
// yet belong to the coming period, and while muting is stopped they no longer move, so both cases
// report false.
bool Expand::Muted() const {
  if (first_expand_ || stop_muting_)
    return false;
  for (size_t ch = 0; ch < num_channels_; ++ch) {
    if (channel_parameters_[ch].mute_factor != 0)
      return false;
  }
  return true;
}

int16_t Expand::MuteFactor(size_t channel) const {
  return channel_parameters_[channel].mute_factor;
}

// Guards against the index of -1, which is in place between starting a period or preparing a merge
// and the next UpdateLagIndex.
size_t Expand::current_lag() const {
  return current_lag_index_ >= 0 ? expand_lags_[current_lag_index_] : 0;
}

int16_t Expand::voice_mix_factor(size_t channel) const {
  return channel_parameters_[channel].voice_mix_factor;
}

int16_t Expand::ar_gain(size_t channel) const {
  return channel_parameters_[channel].ar_gain;
}

bool Expand::onset(size_t channel) const {
  return channel_parameters_[channel].onset;
}

// Starts each gap at full level and fully voiced, with background noise silent; the noise then
// fades in as the speech part is muted. It also clears stop_muting_, which the two SetParameters
// methods leave set.
void Expand::InitializeForAnExpandPeriod() {
  lag_index_direction_ = 1;
  current_lag_index_ = -1;
  stop_muting_ = false;
  random_vector_->set_seed_increment(1);
  consecutive_expands_ = 0;
  for (size_t ch = 0; ch < num_channels_; ++ch) {
    channel_parameters_[ch].current_voice_mix_factor = 16384;
    channel_parameters_[ch].mute_factor = 16384;
    background_noise_->SetMuteFactor(ch, 0);
  }
}

// Moves the index back and forth over the lags. From -1 with direction 1 it yields 0, 1, 2, 1, 0,
// 1 and so on, with the direction turned at either end before the next step.
void Expand::UpdateLagIndex() {
  current_lag_index_ += lag_index_direction_;
  if (current_lag_index_ <= 0)
    lag_index_direction_ = 1;
  if (current_lag_index_ >= static_cast<int>(kNumLags) - 1)
    lag_index_direction_ = -1;
  current_lag_index_ =
      std::clamp(current_lag_index_, 0, static_cast<int>(kNumLags) - 1);
}

// Fills the vector in pieces no longer than the random table. The seed increment is raised before
// each piece, so that consecutive pieces do not walk the table in the same way.
void Expand::GenerateRandomVector(int16_t seed_increment,
                                  size_t length,
                                  int16_t* random_vector) {
  size_t samples_generated = 0;
  while (samples_generated < length) {
    const size_t kTable = RandomVector::kRandomTableSize;
    const size_t rand_length = std::min(length - samples_generated, kTable);
    random_vector_->IncreaseSeedIncrement(seed_increment);
    random_vector_->Generate(rand_length, &random_vector[samples_generated]);
    samples_generated += rand_length;
  }
}

// Leaves its samples in buffer behind kNoiseLpcOrder slots of filter memory, where Process reads
// them as noise_vector. The mute factor is read from background_noise_ and stored back at the end,
// so fades continue across blocks.
void Expand::GenerateBackgroundNoise(int16_t* random_vector,
                                     size_t channel,
                                     int mute_slope,
                                     bool too_many_expands,
                                     size_t num_noise_samples,
                                     int16_t* buffer) {
  constexpr size_t kNoiseLpcOrder = BackgroundNoise::kMaxLpcOrder;
  int16_t* noise_samples = &buffer[kNoiseLpcOrder];
  if (!background_noise_->initialized()) {
    // With no noise estimate yet the whole buffer is zeroed, so Process adds nothing, and the
    // stored filter state and mute factor stay untouched.
    memset(buffer, 0, (num_noise_samples + kNoiseLpcOrder) * sizeof(int16_t));
    return;
  }
  int16_t scaled_random_vector[kMaxNoiseSamples];
  memcpy(buffer, background_noise_->FilterState(channel),
         kNoiseLpcOrder * sizeof(int16_t));
  const int scale_shift = background_noise_->ScaleShift(channel);
  int32_t dc_offset = 0;
  if (scale_shift > 1)
    dc_offset = int32_t{1} << (scale_shift - 1);
  Mavel_WebRtcSpl_AffineTransformVector(
      scaled_random_vector, random_vector, background_noise_->Scale(channel),
      dc_offset, scale_shift, num_noise_samples);
  Mavel_WebRtcSpl_FilterARFastQ12(scaled_random_vector, noise_samples,
                                  background_noise_->Filter(channel),
                                  kNoiseLpcOrder + 1, num_noise_samples);
  // The state is stored before any gain is applied. Saving faded samples would make the filter
  // continue from the wrong level in the next block.
  background_noise_->SetFilterState(
      channel, &noise_samples[num_noise_samples - kNoiseLpcOrder],
      kNoiseLpcOrder);

  int16_t bgn_mute_factor = background_noise_->MuteFactor(channel);
  const int mode = background_noise_->mode();
  const bool fading = mode == BackgroundNoise::kBgnFade && too_many_expands;
  if (fading && bgn_mute_factor > 0) {
    // Towards zero in about 2^18 / fs_hz blocks' worth of samples.
    int slope;
    // The slope shrinks as the rate grows, so the fade lasts about as long at each rate: 32 *
    // 8000, 16 * 16000 and 8 * 32000 are all 256000 steps per second, and 5 * 48000 is 240000.
    switch (fs_hz_) {
      case 8000:
        slope = -32;
        break;
      case 16000:
        slope = -16;
        break;
      case 32000:
        slope = -8;
        break;
      default:
        slope = -5;
        break;
    }
    DspHelper::UnmuteSignal(noise_samples, num_noise_samples, &bgn_mute_factor,
                            slope, noise_samples);
  } else if (bgn_mute_factor < 16384) {
    // Here the level is held, not raised. A finished fade has factor 0 and multiplies the noise to
    // silence, and with kBgnOff the factor set to 0 at the start of the period stays there. At
    // 16384 neither branch runs and the noise passes unscaled.
    if (fading || stop_muting_ || mode == BackgroundNoise::kBgnOff) {
      Mavel_WebRtcSpl_AffineTransformVector(noise_samples, noise_samples,
                                            bgn_mute_factor, 8192, 14,
                                            num_noise_samples);
    } else {
      DspHelper::UnmuteSignal(noise_samples, num_noise_samples,
                              &bgn_mute_factor, mute_slope, noise_samples);
    }
  }
  background_noise_->SetMuteFactor(channel, bgn_mute_factor);
}

// Finds rough pitch candidates cheaply by correlating at 4 kHz: each factor below is the sample
// rate divided by 4000. One output step thus equals 2 samples at 8 kHz and 12 at 48 kHz. If the
// input is too short, the downsampled signal stays zero and so does the correlation.
void Expand::Correlation(const int16_t* input,
                         size_t input_length,
                         int16_t* output) const {
  const int16_t* filter_coefficients;
  size_t num_coefficients;
  int downsampling_factor;
  switch (fs_hz_) {
    case 8000:
      num_coefficients = 3;
      downsampling_factor = 2;
      filter_coefficients = DspHelper::kDownsample8kHzTbl;
      break;
    case 16000:
      num_coefficients = 5;
      downsampling_factor = 4;
      filter_coefficients = DspHelper::kDownsample16kHzTbl;
      break;
    case 32000:
      num_coefficients = 7;
      downsampling_factor = 8;
      filter_coefficients = DspHelper::kDownsample32kHzTbl;
      break;
    default:
      num_coefficients = 7;
      downsampling_factor = 12;
      filter_coefficients = DspHelper::kDownsample48kHzTbl;
      break;
  }
  constexpr size_t kDownsampledLength = 124;
  constexpr size_t kCorrelationLength = 60;
  const size_t signal_length = kDownsampledLength * downsampling_factor;
  int16_t downsampled_input[kDownsampledLength] = {0};
  // The filter also reads the taps before the first sample, which the
  // history holds.
  if (input_length >= signal_length + num_coefficients - 1) {
    Mavel_WebRtcSpl_DownsampleFast(input + input_length - signal_length,
                                   signal_length, downsampled_input,
                                   kDownsampledLength, filter_coefficients,
                                   num_coefficients, downsampling_factor, 0);
  }
  const int16_t max_value =
      Mavel_WebRtcSpl_MaxAbsValueW16(downsampled_input, kDownsampledLength);
  // Scales the signal to use the full 16 bits; a negative value shifts left. A peak of 1000 gives
  // 16 - 21 = -5 and becomes 32000, while a peak near 32767 gives 0.
  const int16_t norm_shift =
      static_cast<int16_t>(16 - Mavel_WebRtcSpl_NormW32(max_value));
  Mavel_WebRtcSpl_VectorBitShiftW16(downsampled_input, kDownsampledLength,
                                    downsampled_input, norm_shift);

  int32_t correlation[kCorrelationLags];
  // Compares the newest 60 samples (15 ms) with windows that begin 10 samples (2.5 ms) earlier and
  // move back one sample per lag. The first window starts at index 54, so there is room for at
  // most 55 lags.
  CrossCorrelationWithAutoShift(
      &downsampled_input[kDownsampledLength - kCorrelationLength],
      &downsampled_input[kDownsampledLength - kCorrelationLength - 10],
      kCorrelationLength, kCorrelationLags, -1, correlation);
  const int32_t max_correlation =
      Mavel_WebRtcSpl_MaxAbsValueW32(correlation, kCorrelationLags);
  // Brings the largest value down to 13 bits so that the output fits in 16 bits. Smaller values
  // are not scaled up.
  const int norm_shift2 =
      std::max(18 - Mavel_WebRtcSpl_NormW32(max_correlation), 0);
  Mavel_WebRtcSpl_VectorBitShiftW32ToW16(output, kCorrelationLags,
                                         correlation, norm_shift2);
}

// Derives everything Process needs for one gap and fills random_vector for the first block. Pitch
// is found in stages: coarse peaks at 4 kHz, a distortion search around each peak, then a
// correlation over the lags between the two results.
void Expand::AnalyzeSignal(int16_t* random_vector) {
  const int fs_mult = std::max(fs_hz_ / 8000, 1);
  const size_t fs_mult_sz = static_cast<size_t>(fs_mult);
  const size_t signal_length = 256 * fs_mult_sz;

  // Channel 0's history, zero-padded in front when the buffer is shorter.
  std::vector<int16_t>& audio_history = history_;
  audio_history.assign(signal_length, 0);
  {
    const AudioVector& channel0 = (*sync_buffer_)[0];
    const size_t have = std::min(channel0.Size(), signal_length);
    channel0.CopyTo(have, channel0.Size() - have,
                    audio_history.data() + (signal_length - have));
  }
  const int16_t* history = audio_history.data();

  // Must come before the channel loop, as it resets the mute and mix factors that go with the
  // parameters computed there.
  InitializeForAnExpandPeriod();

  int16_t correlation_vector[kCorrelationLags];
  Correlation(history, signal_length, correlation_vector);

  size_t best_correlation_index[kNumCorrelationCandidates] = {0};
  int16_t best_correlation[kNumCorrelationCandidates] = {0};
  DspHelper::PeakDetection(correlation_vector, 51, kNumCorrelationCandidates,
                           fs_mult, best_correlation_index, best_correlation);
  // The correlation lags start at 2.5 ms.
  for (size_t i = 0; i < kNumCorrelationCandidates; ++i)
    best_correlation_index[i] += 20 * fs_mult_sz;

  // Refine each candidate by the smallest distortion near it.
  int32_t best_distortion_w32[kNumCorrelationCandidates];
  // The search covers 4 * fs_mult samples on either side of each peak, bounded to 20 * fs_mult up
  // to 120 * fs_mult - 1. At 16 kHz a peak at 100 is searched from 92 to 108. The comparison
  // before the subtraction keeps the unsigned value from wrapping for small indices.
  size_t best_distortion_index[kNumCorrelationCandidates];
  const size_t distortion_length = kDistortionLength * fs_mult_sz;
  for (size_t i = 0; i < kNumCorrelationCandidates; ++i) {
    const size_t min_index = std::max(
        20 * fs_mult_sz,
        best_correlation_index[i] > 4 * fs_mult_sz
            ? best_correlation_index[i] - 4 * fs_mult_sz
            : 0);
    const size_t max_index = std::min(120 * fs_mult_sz - 1,
                                      best_correlation_index[i] +
                                          4 * fs_mult_sz);
    best_distortion_index[i] = DspHelper::MinDistortion(
        &history[signal_length - distortion_length], min_index,
        std::max(min_index, max_index), distortion_length,
        &best_distortion_w32[i]);
  }
  int distortion_scale = 0;
  for (size_t i = 0; i < kNumCorrelationCandidates; ++i) {
    // One shift serves all candidates, so their distortions stay comparable after being cut to 16
    // bits.
    distortion_scale = std::max(
        distortion_scale, 16 - Mavel_WebRtcSpl_NormW32(best_distortion_w32[i]));
  }
  int16_t best_distortion[kNumCorrelationCandidates];
  Mavel_WebRtcSpl_VectorBitShiftW32ToW16(best_distortion,
                                         kNumCorrelationCandidates,
                                         best_distortion_w32, distortion_scale);

  // The winner has high correlation for little distortion. Zero distortion cannot be divided by:
  // it counts as the best possible ratio, or as 0 when the correlation is 0 too. Ties keep the
  // earlier candidate, so a silent history selects index 0.
  int32_t best_ratio = std::numeric_limits<int32_t>::min();
  size_t best_index = 0;
  for (size_t i = 0; i < kNumCorrelationCandidates; ++i) {
    int32_t ratio;
    if (best_distortion[i] > 0) {
      ratio = (best_correlation[i] * 65536) / best_distortion[i];
    } else if (best_correlation[i] == 0) {
      ratio = 0;
    } else {
      ratio = std::numeric_limits<int32_t>::max();
    }
    if (ratio > best_ratio) {
      best_index = i;
      best_ratio = ratio;
    }
  }

  const size_t distortion_lag = best_distortion_index[best_index];
  const size_t correlation_lag = best_correlation_index[best_index];
  max_lag_ = std::max(distortion_lag, correlation_lag);

  // Uses a little more than one period, within 60 to 120 samples per fs_mult. At 8 kHz a lag of 50
  // gives 60, a lag of 100 gives 110 and a lag of 115 gives 120.
  const size_t correlation_length =
      std::max(std::min(distortion_lag + 10, 120 * fs_mult_sz),
               60 * fs_mult_sz);
  // The correlation below tries each lag between the two estimates, ends included: 100 and 94 give
  // 7 lags starting at 94.
  const size_t start_index = std::min(distortion_lag, correlation_lag);
  const size_t correlation_lags =
      (distortion_lag > correlation_lag ? distortion_lag - correlation_lag
                                        : correlation_lag - distortion_lag) +
      1;

  for (size_t ch = 0; ch < num_channels_; ++ch) {
    ChannelParameters& parameters = channel_parameters_[ch];
    const int16_t signal_max = Mavel_WebRtcSpl_MaxAbsValueW16(
        &history[signal_length - correlation_length - start_index -
                 correlation_lags],
        correlation_length + start_index + correlation_lags - 1);
    // Adds the bits of the squared peak to the bits of the length and shifts away what exceeds 31.
    // A peak of 32767 has a 30-bit square and a length of 120 has 7 bits, so the shift is 6 and
    // the sum of products stays within 32 bits.
    const int correlation_scale = std::max(
        0, (31 - Mavel_WebRtcSpl_NormW32(signal_max * signal_max)) +
               (31 - Mavel_WebRtcSpl_NormW32(
                         static_cast<int32_t>(correlation_length))) -
               31);

    int32_t correlation_vector2[kMaxFsMult * 9 + 1];
    Mavel_WebRtcSpl_CrossCorrelation(
        correlation_vector2, &history[signal_length - correlation_length],
        &history[signal_length - correlation_length - start_index],
        correlation_length, correlation_lags, correlation_scale, -1);
    const size_t max_index =
        Mavel_WebRtcSpl_MaxIndexW32(correlation_vector2, correlation_lags);
    int32_t max_correlation = correlation_vector2[max_index];
    const size_t best_lag = max_index + start_index;

    const int32_t energy1 = Mavel_WebRtcSpl_DotProductWithScale(
        &history[signal_length - correlation_length],
        &history[signal_length - correlation_length], correlation_length,
        correlation_scale);
    const int32_t energy2 = Mavel_WebRtcSpl_DotProductWithScale(
        &history[signal_length - correlation_length - best_lag],
        &history[signal_length - correlation_length - best_lag],
        correlation_length, correlation_scale);

    int16_t corr_coefficient = 0;
    if (energy1 > 0 && energy2 > 0) {
      int energy1_scale = std::max(16 - Mavel_WebRtcSpl_NormW32(energy1), 0);
      const int energy2_scale =
          std::max(16 - Mavel_WebRtcSpl_NormW32(energy2), 0);
      // The square root halves the combined shift, so the sum has to be even. Shifts of 4 and 3
      // become 5 and 3, and half of 8 is then exact.
      if ((energy1_scale + energy2_scale) & 1)
        energy1_scale += 1;
      const int32_t scaled_energy1 =
          static_cast<int16_t>(energy1 >> energy1_scale);
      const int32_t scaled_energy2 =
          static_cast<int16_t>(energy2 >> energy2_scale);
      const int16_t sqrt_energy_product = static_cast<int16_t>(
          Mavel_WebRtcSpl_SqrtFloor(scaled_energy1 * scaled_energy2));
      // Undoes the energy shifts and moves the correlation to Q14 before the division. The cap at
      // 16384 is needed because truncated energies can push the quotient slightly above 1.0.
      max_correlation = Mavel_WebRtcSpl_ShiftW32(max_correlation,
                                 14 - (energy1_scale + energy2_scale) / 2);
      corr_coefficient = static_cast<int16_t>(std::min<int32_t>(
          16384, Mavel_WebRtcSpl_DivW32W16(max_correlation,
                                           sqrt_energy_product)));
    }

    // The two candidate periods and how their levels compare.
    const size_t expansion_length = max_lag_ + overlap_length_;
    // vector1 is the newest period plus overlap and vector2 the same span one distortion_lag
    // earlier. At 8 kHz, lags of 120 with an overlap of 5 reach 245 samples back, inside the 256
    // held.
    const int16_t* vector1 = &history[signal_length - expansion_length];
    const int16_t* vector2 = vector1 - distortion_lag;
    const int32_t e1 = Mavel_WebRtcSpl_DotProductWithScale(
        vector1, vector1, expansion_length, correlation_scale);
    const int32_t e2 = Mavel_WebRtcSpl_DotProductWithScale(
        vector2, vector2, expansion_length, correlation_scale);
    int16_t amplitude_ratio;
    parameters.expand_vector0.Clear();
    parameters.expand_vector1.Clear();
    // The periods are used together when their energies differ by less than a factor of 4, that
    // is, by less than 2 in amplitude.
    if (e1 / 4 < e2 && e2 / 4 < e1) {
      const int scale = std::max(16 - Mavel_WebRtcSpl_NormW32(e2), 0);
      const int32_t ratio = Mavel_WebRtcSpl_DivW32W16(
          Mavel_WebRtcSpl_ShiftW32(e1, 13 - scale), static_cast<int16_t>(e2 >> scale));
      // Square root of the energy ratio e1 / e2 in Q13, where 8192 means equal level. If e1 is
      // twice e2, the ratio is 16384 and its root after the shift is 11585, or 1.414. Scaling
      // vector2 by this brings it to the level of vector1, so that the mixes in Process do not
      // change loudness.
      amplitude_ratio = static_cast<int16_t>(
          Mavel_WebRtcSpl_SqrtFloor(Mavel_WebRtcSpl_ShiftW32(ratio, 13)));
      parameters.expand_vector0.PushBack(vector1, expansion_length);
      int16_t scaled[kMaxLagSamples + kMaxNoiseSamples];
      Mavel_WebRtcSpl_AffineTransformVector(scaled, vector2, amplitude_ratio,
                                            4096, 13, expansion_length);
      parameters.expand_vector1.PushBack(scaled, expansion_length);
    } else {
      parameters.expand_vector0.PushBack(vector1, expansion_length);
      // The older period is too different to blend in, so both vectors hold the newest one and the
      // mixes in Process have no effect on its shape.
      parameters.expand_vector1.PushBack(vector1, expansion_length);
      // Sets the ratio to its limit: 0.5 for a falling level, 2.0 for a rising one. A silent older
      // period also counts as 0.5 and so does not lead to an onset below.
      amplitude_ratio = (e1 / 4 < e2 || e2 == 0) ? 4096 : 16384;
    }

    // Entry 0 is the distortion lag, and the others lie halfway to the correlation lag, rounded
    // differently. Lags of 100 and 90 give 100, 95, 94. Changing the period slightly between
    // blocks makes the repetition less tonal.
    if (distortion_lag == correlation_lag) {
      expand_lags_[0] = expand_lags_[1] = expand_lags_[2] = distortion_lag;
    } else {
      expand_lags_[0] = distortion_lag;
      expand_lags_[1] = (distortion_lag + correlation_lag) / 2;
      expand_lags_[2] = distortion_lag > correlation_lag
                            ? (distortion_lag + correlation_lag - 1) / 2
                            : (distortion_lag + correlation_lag + 1) / 2;
    }

    // Unvoiced model: an order-6 LPC fit of the last 20 ms.
    const size_t lpc_length = kLpcAnalysisLength * fs_mult_sz;
    // The zeros in front are what the autocorrelation reads when it looks up to kUnvoicedLpcOrder
    // samples before the analysed signal.
    int16_t lpc_input[kUnvoicedLpcOrder + kLpcAnalysisLength * kMaxFsMult] =
        {0};
    memcpy(lpc_input + kUnvoicedLpcOrder, &history[signal_length - lpc_length],
           lpc_length * sizeof(int16_t));
    int32_t auto_correlation[kUnvoicedLpcOrder + 1];
    CrossCorrelationWithAutoShift(lpc_input + kUnvoicedLpcOrder,
                                  lpc_input + kUnvoicedLpcOrder, lpc_length,
                                  kUnvoicedLpcOrder + 1, -1, auto_correlation);
    // With no energy there is nothing to fit and the filter keeps its previous coefficients.
    if (auto_correlation[0] > 0) {
      int16_t reflection[kUnvoicedLpcOrder];
      if (Mavel_WebRtcSpl_LevinsonDurbin(auto_correlation, parameters.ar_filter,
                                         reflection, kUnvoicedLpcOrder) != 1) {
        // An unstable fit could make the noise grow without limit, so the filter falls back to
        // passing its input through: 4096 is 1.0 in Q12.
        parameters.ar_filter[0] = 4096;
        for (size_t i = 1; i <= kUnvoicedLpcOrder; ++i)
          parameters.ar_filter[i] = 0;
      }
    }

    if (ch == 0) {
      // Covers the first block with some to spare: a lag of 39 gives 108 samples, a lag of 100
      // gives 130. The start is copied straight from the table, and just what exceeds the table is
      // generated.
      const size_t noise_length = distortion_lag < 40
                                      ? 2 * distortion_lag + 30
                                      : distortion_lag + 30;
      if (noise_length <= RandomVector::kRandomTableSize) {
        memcpy(random_vector, RandomVector::kRandomTable,
               noise_length * sizeof(int16_t));
      } else {
        memcpy(random_vector, RandomVector::kRandomTable,
               RandomVector::kRandomTableSize * sizeof(int16_t));
        random_vector_->IncreaseSeedIncrement(2);
        random_vector_->Generate(noise_length - RandomVector::kRandomTableSize,
                                 &random_vector[RandomVector::kRandomTableSize]);
      }
    }

    // Gain of the unvoiced model from the residual of the history's end.
    memcpy(parameters.ar_filter_state, &history[signal_length - 6],
           kUnvoicedLpcOrder * sizeof(int16_t));
    int16_t residual[128];
    Mavel_WebRtcSpl_FilterMAFastQ12(&history[signal_length - 128], residual,
                                    parameters.ar_filter,
                                    kUnvoicedLpcOrder + 1, 128);
    // The absolute value of -32768 is reported as 32767, so that reading is taken as 32768. This
    // raises the bit count from 15 to 16 and the prescale from 6 to 8; 128 squares of 2^30 make
    // 2^37, which needs the larger shift to fit in 32 bits.
    int32_t residual_max = Mavel_WebRtcSpl_MaxAbsValueW16(residual, 128);
    if (residual_max == 32767)
      residual_max = 32768;
    const int prescale =
        std::max(0, 2 * BitCount(static_cast<uint32_t>(residual_max)) - 24);
    const int32_t residual_energy =
        Mavel_WebRtcSpl_DotProductWithScale(residual, residual, 128, prescale);
    int scale = Mavel_WebRtcSpl_NormW32(residual_energy) - 3;
    // Makes the scale odd. Together with the 7 for the 128 samples (2^7) and an even prescale, the
    // sum below is then even and halves without loss.
    scale += ((scale & 1) ^ 1);
    parameters.ar_gain = static_cast<int16_t>(
        Mavel_WebRtcSpl_SqrtFloor(Mavel_WebRtcSpl_ShiftW32(residual_energy, scale)));
    // Gain and scale together turn energy into a per-sample level. With a residual energy of 2^20
    // and no prescale, scale is 7, ar_gain is 11585 and ar_gain_scale is 20. A noise sample of
    // 8192 then becomes about 90.5, which is the RMS value sqrt(2^20 / 128).
    parameters.ar_gain_scale =
        static_cast<int16_t>(13 + (scale + 7 - prescale) / 2);

    // Voicing from the period correlation.
    if (corr_coefficient > 7875) {
      // A cubic in Q14 maps correlation to the voiced share. Just above the threshold, 7876 gives
      // 4994; full correlation, 16384, gives 16424 and is clamped to 16384. At or below the
      // threshold the target is pure noise.
      const int32_t x1 = corr_coefficient;
      const int32_t x2 = (x1 * x1) >> 14;
      const int32_t x3 = (x1 * x2) >> 14;
      int32_t sum = -5179 * 16384 + 19931 * x1 - 16422 * x2 + 5776 * x3;
      sum /= 4096;
      parameters.voice_mix_factor =
          static_cast<int16_t>(std::clamp<int32_t>(sum, 0, 16384));
    } else {
      parameters.voice_mix_factor = 0;
    }

    // Muting speed from how the level changed over the last period.
    const int32_t lag = static_cast<int32_t>(distortion_lag);
    // Above 1.5 in Q13 the level was rising, which is treated as an onset: the first block is then
    // played without muting.
    if (amplitude_ratio > 12288) {
      // Long low-pitched periods at 48 kHz would pass the 16-bit divisor.
      const int16_t denominator = static_cast<int16_t>(
          std::min<int32_t>((lag * amplitude_ratio) >> 8, 32767));
      // The relative rise per sample in units of 2^-20. A ratio of 16384 with lag 80 gives
      // 33554432 / 5120 = 6553, which is halved to 3277 for ratios above 1.8. Smaller rises use an
      // eighth.
      const int32_t temp_ratio = Mavel_WebRtcSpl_DivW32W16(
          (amplitude_ratio - 8192) << 12, denominator);
      if (amplitude_ratio > 14746) {
        parameters.mute_slope = (temp_ratio + 1) / 2;
      } else {
        parameters.mute_slope = (temp_ratio + 4) / 8;
      }
      parameters.onset = true;
    } else {
      // Continues the measured decay: a ratio of 4096 with lag 80 gives 524288 / 80 = 6553, the
      // slope that loses half the level in one period. A ratio above 8192 gives a negative value
      // here, which both branches below replace.
      parameters.mute_slope = Mavel_WebRtcSpl_DivW32W16(
          (8192 - amplitude_ratio) * 128, static_cast<int16_t>(lag));
      if (parameters.voice_mix_factor <= 13107) {
        // Weakly voiced sound is muted at least this fast, about 0.005 per sample at 8 kHz, or 25
        // ms to silence if the slope holds.
        parameters.mute_slope = std::max(5243 / fs_mult, parameters.mute_slope);
      } else if (amplitude_ratio > 8028) {
        // Strongly voiced sound at a nearly steady level (above 0.98) starts with no slope;
        // Process raises it once the loss has lasted a few blocks.
        parameters.mute_slope = 0;
      }
      parameters.onset = false;
    }
  }
}

// The caller owns the returned object. The pointers passed in must remain valid while it is in
// use.
Expand* ExpandFactory::Create(BackgroundNoise* background_noise,
                              SyncBuffer* sync_buffer,
                              RandomVector* random_vector,
                              int fs,
                              size_t num_channels) const {
  return new Expand(background_noise, sync_buffer, random_vector, fs,
                    num_channels);
}

}  // namespace mav_webrtc
