/*
 * Scales, mixes, searches and decimates 16-bit audio in integer arithmetic. Gains are Q14 with
 * 16384 as 1.0; the ramps step them in Q20 to allow slopes finer than one Q14 unit, and 8192 is
 * added before each shift by 14 to round. PeakDetection finds maxima in 4 kHz data and lets
 * ParabolicFit place them at the full rate with the coefficient table. Where a gain is returned or
 * written back, the caller can carry it into the next block.
 */
#include "common_audio/neteq/dsp_helper.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>

#include "common_audio/neteq/signal_processing_library.h"

namespace mav_webrtc {

// Each set is symmetric and sums to about 4096, 1.0 in Q12, so that the filters keep the signal
// level.
const int16_t DspHelper::kDownsample8kHzTbl[3] = {1229, 1638, 1229};
const int16_t DspHelper::kDownsample16kHzTbl[5] = {614, 819, 1229, 819, 614};
const int16_t DspHelper::kDownsample32kHzTbl[7] = {584, 512, 625, 667,
                                                   625, 512, 584};
const int16_t DspHelper::kDownsample48kHzTbl[7] = {1019, 390, 427, 440,
                                                   427,  390, 1019};

// Position 240 is the middle of the three points; 120 and 360 lie half a 4 kHz sample to either
// side. With x = position / 240 the coefficients are 128 x² and 128 x, rounded: 180 gives 72 and
// 96.
const int16_t DspHelper::kParabolaCoefficients[17][3] = {
    {120, 32, 64},   {140, 44, 75},   {150, 50, 80},   {160, 57, 85},
    {180, 72, 96},   {200, 89, 107},  {210, 98, 112},  {220, 108, 117},
    {240, 128, 128}, {260, 150, 139}, {270, 162, 144}, {280, 174, 149},
    {300, 200, 160}, {320, 228, 171}, {330, 242, 176}, {340, 257, 181},
    {360, 288, 192}};

int DspHelper::RampSignal(const int16_t* input,
                          size_t length,
                          int factor,
                          int increment,
                          int16_t* output) {
  // The added 32 is half a Q14 unit, so that the later shift by 6 rounds.
  int factor_q20 = (factor << 6) + 32;
  for (size_t i = 0; i < length; ++i) {
    // The sample uses the factor from before the step. From 0 with an increment of 16384, the
    // first sample is scaled by 0 and the second by 256.
    output[i] = static_cast<int16_t>((factor * input[i] + 8192) >> 14);
    factor_q20 = std::max(factor_q20 + increment, 0);
    factor = std::min(factor_q20 >> 6, 16384);
  }
  return factor;
}

int DspHelper::RampSignal(int16_t* signal,
                          size_t length,
                          int factor,
                          int increment) {
  // Working in place is possible because each sample is read before its own position is written.
  return RampSignal(signal, length, factor, increment, signal);
}

void DspHelper::UnmuteSignal(const int16_t* input,
                             size_t length,
                             int16_t* factor,
                             int increment,
                             int16_t* output) {
  // The bits are read as unsigned, so a stored factor is never taken as negative.
  int f = static_cast<uint16_t>(*factor);
  int factor_q20 = (f << 6) + 32;
  for (size_t i = 0; i < length; ++i) {
    output[i] = static_cast<int16_t>((f * input[i] + 8192) >> 14);
    factor_q20 = std::max(factor_q20 + increment, 0);
    f = std::min(16384, factor_q20 >> 6);
  }
  *factor = static_cast<int16_t>(f);
}

// Starts at full gain and has no floor at zero, so the caller has to keep mute_slope times length
// within 1.0 in Q20, 1048576. A slope of 4096 reaches silence after 256 samples.
void DspHelper::MuteSignal(int16_t* signal, int mute_slope, size_t length) {
  int32_t factor = (16384 << 6) + 32;
  for (size_t i = 0; i < length; ++i) {
    signal[i] = static_cast<int16_t>(((factor >> 6) * signal[i] + 8192) >> 14);
    factor -= mute_slope;
  }
}

void DspHelper::CrossFade(const int16_t* input1,
                          const int16_t* input2,
                          size_t length,
                          int16_t* mix_factor,
                          int16_t factor_decrement,
                          int16_t* output) {
  int factor = *mix_factor;
  // The two weights move in opposite steps and so keep adding up to 16384. Neither is clamped: a
  // decrement of 256 takes a factor of 16384 to 0 in 64 samples, and a longer block would go
  // below.
  int complement = 16384 - factor;
  for (size_t i = 0; i < length; ++i) {
    output[i] = static_cast<int16_t>(
        (factor * input1[i] + complement * input2[i] + 8192) >> 14);
    factor -= factor_decrement;
    complement += factor_decrement;
  }
  *mix_factor = static_cast<int16_t>(factor);
}

// Reads up to max_lag samples before signal, which the caller must provide. An empty lag range
// returns 0 with the largest int32_t as distortion.
size_t DspHelper::MinDistortion(const int16_t* signal,
                                size_t min_lag,
                                size_t max_lag,
                                size_t length,
                                int32_t* distortion_value) {
  size_t best_index = 0;
  int32_t min_distortion = std::numeric_limits<int32_t>::max();
  for (size_t lag = min_lag; lag <= max_lag; ++lag) {
    int64_t sum_diff = 0;
    const int16_t* lagged = signal - lag;
    for (size_t j = 0; j < length; ++j)
      sum_diff += abs(signal[j] - lagged[j]);
    // Summed in 64 bits and then saturated, so a long block cannot wrap round to a small value and
    // win.
    const int32_t sum = static_cast<int32_t>(
        std::min<int64_t>(sum_diff, std::numeric_limits<int32_t>::max()));
    // The strict comparison keeps the smallest lag among equals.
    if (sum < min_distortion) {
      min_distortion = sum;
      best_index = lag;
    }
  }
  *distortion_value = min_distortion;
  return best_index;
}

void DspHelper::PeakDetection(int16_t* data,
                              size_t data_length,
                              size_t num_peaks,
                              int fs_mult,
                              size_t* peak_index,
                              int16_t* peak_value) {
  if (data_length == 0)
    return;
  // One peak searches the whole vector, several leave out the last value.
  const size_t search_length = num_peaks > 1 ? data_length - 1 : data_length;
  if (search_length == 0)
    return;
  const size_t last = search_length - 1;
  for (size_t i = 0; i < num_peaks; ++i) {
    size_t index = Mavel_WebRtcSpl_MaxIndexW16(data, search_length);
    size_t min_index = 0;
    size_t max_index = 0;
    // The window must be fixed before the fit, which changes index to the full rate. A peak at 10
    // clears 8 to 12, so the next search finds another. max_index may equal search_length, still a
    // valid element because a search for several peaks leaves out the last value.
    if (i != num_peaks - 1) {
      min_index = index > 2 ? index - 2 : 0;
      max_index = std::min(search_length, index + 2);
    }
    // The first value has no left neighbour, so it is taken without a fit.
    if (index == 0) {
      peak_value[i] = data[0];
      peak_index[i] = 0;
    } else if (index != last) {
      ParabolicFit(&data[index - 1], fs_mult, &index, &peak_value[i]);
      peak_index[i] = index;
    } else {
      // At the end of the vector the value after the peak is taken as 0
      // (what a zero-padded buffer holds) instead of being read.
      const int16_t next = index + 1 < data_length ? data[index + 1] : 0;
      if (data[index] > next) {
        int16_t points[3] = {data[index - 1], data[index], next};
        ParabolicFit(points, fs_mult, &index, &peak_value[i]);
        peak_index[i] = index;
      } else {
        // The signal does not fall after this value, so the peak is put halfway to the next one:
        // index 9 with fs_mult 2 gives 19 * 2 = 38.
        peak_value[i] = static_cast<int16_t>((data[index] + next) >> 1);
        peak_index[i] = (index * 2 + 1) * static_cast<size_t>(fs_mult);
      }
    }
    if (i != num_peaks - 1)
      memset(&data[min_index], 0,
             sizeof(data[0]) * (max_index - min_index + 1));
  }
}

void DspHelper::ParabolicFit(int16_t* signal_points,
                             int fs_mult,
                             size_t* peak_index,
                             int16_t* peak_value) {
  // Table rows to try per rate multiple. For 1, 2, 4 and 6 the middle row, 8, sits at index
  // fs_mult, with fs_mult candidates on either side.
  static const uint16_t kFit1[] = {0, 8, 16};
  static const uint16_t kFit2[] = {0, 4, 8, 12, 16};
  static const uint16_t kFit4[] = {0, 2, 4, 6, 8, 10, 12, 14, 16};
  static const uint16_t kFit6[] = {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16};
  // Other multiples have no table; the middle point is returned unrefined.
  if (fs_mult < 1 || fs_mult > 6) {
    *peak_value = signal_points[1];
    *peak_index = *peak_index * 2 * static_cast<size_t>(fs_mult > 0 ? fs_mult : 1);
    return;
  }
  const uint16_t* fit = fs_mult == 1   ? kFit1
                        : fs_mult == 2 ? kFit2
                        : fs_mult == 4 ? kFit4
                                       : kFit6;
  const int32_t p0 = signal_points[0];
  const int32_t p1 = signal_points[1];
  const int32_t p2 = signal_points[2];
  // The parabola through the points at x = 0, 1, 2 is p0 + num / 2 * x + den / 2 * x². Its top
  // lies at position -120 * num / den, and comparing temp with -den * position avoids the
  // division, den being negative at a peak.
  const int32_t num = p0 * -3 + p1 * 4 - p2;
  const int32_t den = p0 + p1 * -2 + p2;
  const int32_t temp = num * 120;
  // stp is the spacing of candidate positions and strt the border halfway below the middle one.
  // For fs_mult 2 these are 60 and 210, so the middle holds from 210 to 270.
  const int32_t stp = kParabolaCoefficients[fit[fs_mult]][0] -
                      kParabolaCoefficients[fit[fs_mult - 1]][0];
  const int32_t strt = (kParabolaCoefficients[fit[fs_mult]][0] +
                        kParabolaCoefficients[fit[fs_mult - 1]][0]) /
                       2;
  const size_t base = *peak_index * 2 * static_cast<size_t>(fs_mult);
  auto value_at = [&](int row) {
    return static_cast<int16_t>((den * kParabolaCoefficients[row][1] +
                                 num * kParabolaCoefficients[row][2] +
                                 p0 * 256) /
                                256);
  };
  // Points 900, 1000, 700 give num 600, den -400 and a top at 180. With fs_mult 2 that is below
  // 210 and above 150, so k = 1: the value is 1012 and the index base - 1. Reaching k == fs_mult
  // stops the walk at the table's edge.
  if (temp < -den * strt) {
    int32_t lmt = strt - stp;
    for (int k = 1;; ++k) {
      if (k == fs_mult || temp > -den * lmt) {
        *peak_value = value_at(fit[fs_mult - k]);
        *peak_index = base - static_cast<size_t>(k);
        return;
      }
      lmt -= stp;
    }
  } else if (temp > -den * (strt + stp)) {
    int32_t lmt = strt + 2 * stp;
    for (int k = 1;; ++k) {
      if (k == fs_mult || temp < -den * lmt) {
        *peak_value = value_at(fit[fs_mult + k]);
        *peak_index = base + static_cast<size_t>(k);
        return;
      }
      lmt += stp;
    }
  } else {
    *peak_value = signal_points[1];
    *peak_index = base;
  }
}

int DspHelper::DownsampleTo4kHz(const int16_t* input,
                                size_t input_length,
                                size_t output_length,
                                int input_rate_hz,
                                bool compensate_delay,
                                int16_t* output) {
  const int16_t* taps;
  size_t taps_length;
  int factor;
  size_t delay;
  // The decimation factor is the input rate over 4000, and the delay is half the filter order plus
  // one: 7 taps give 3 + 1 = 4.
  switch (input_rate_hz) {
    case 8000:
      taps = kDownsample8kHzTbl;
      taps_length = 3;
      factor = 2;
      delay = 2;
      break;
    case 16000:
      taps = kDownsample16kHzTbl;
      taps_length = 5;
      factor = 4;
      delay = 3;
      break;
    case 32000:
      taps = kDownsample32kHzTbl;
      taps_length = 7;
      factor = 8;
      delay = 4;
      break;
    case 48000:
      taps = kDownsample48kHzTbl;
      taps_length = 7;
      factor = 12;
      delay = 4;
      break;
    default:
      return -1;
  }
  if (!compensate_delay)
    delay = 0;
  // Shorter than the filter: nothing to read.
  if (input_length < taps_length)
    return -1;
  // Starts taps_length - 1 samples in, so that the first output has its full filter history inside
  // the input.
  return Mavel_WebRtcSpl_DownsampleFast(
      &input[taps_length - 1], input_length - taps_length + 1, output,
      output_length, taps, taps_length, factor, delay);
}

int CrossCorrelationWithAutoShift(const int16_t* sequence_1,
                                  const int16_t* sequence_2,
                                  size_t sequence_1_length,
                                  size_t cross_correlation_length,
                                  int cross_correlation_step,
                                  int32_t* cross_correlation) {
  const int32_t max_1 =
      Mavel_WebRtcSpl_MaxAbsValueW16(sequence_1, sequence_1_length);
  // A negative step walks backwards from sequence_2, so the range checked for its maximum has to
  // begin at the furthest lag: 60 lags of step -1 start 59 samples earlier.
  const int shift_2 = cross_correlation_step *
                      (static_cast<int>(cross_correlation_length) - 1);
  const int16_t* start_2 = shift_2 >= 0 ? sequence_2 : sequence_2 + shift_2;
  const size_t length_2 =
      sequence_1_length + static_cast<size_t>(abs(shift_2));
  const int32_t max_2 = Mavel_WebRtcSpl_MaxAbsValueW16(start_2, length_2);
  int32_t factor = 0;
  if (sequence_1_length > 0) {
    // Compares the largest possible product with the share of the 32-bit range each sample may
    // use. Peaks of 10000 over 160 samples give 100000000 / 13421772 = 7, which has 3 bits, so the
    // shift is 3 and the sum stays below 2^31.
    const int32_t per_sample =
        0x7FFFFFFF / static_cast<int32_t>(sequence_1_length);
    factor = per_sample > 0 ? (max_1 * max_2) / per_sample : 0;
  }
  // Zero is handled apart: the sum fits without a shift.
  const int scaling = factor == 0 ? 0 : 31 - Mavel_WebRtcSpl_NormW32(factor);
  Mavel_WebRtcSpl_CrossCorrelation(cross_correlation, sequence_1, sequence_2,
                                   sequence_1_length, cross_correlation_length,
                                   scaling, cross_correlation_step);
  return scaling;
}

}  // namespace mav_webrtc
