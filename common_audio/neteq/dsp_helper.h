// DspHelper: fixed-point ramps, fades, peak search with parabolic
// refinement, minimum-distortion lag search and 4 kHz downsampling, shared
// by the jitter-buffer core's signal operations. Static functions over
// caller buffers; no state.
#ifndef COMMON_AUDIO_NETEQ_DSP_HELPER_H_
#define COMMON_AUDIO_NETEQ_DSP_HELPER_H_

#include <stddef.h>
#include <stdint.h>

namespace mav_webrtc {

class DspHelper {
 public:
  // Q12 low-pass taps of DownsampleTo4kHz per input rate.
  static const int16_t kDownsample8kHzTbl[3];
  static const int16_t kDownsample16kHzTbl[5];
  static const int16_t kDownsample32kHzTbl[7];
  static const int16_t kDownsample48kHzTbl[7];
  // Rows of position, den coefficient, num coefficient.
  static const int16_t kParabolaCoefficients[17][3];

  // Scales by `factor` (Q14), which moves by `increment` (Q20) per sample;
  // returns the last factor.
  static int RampSignal(const int16_t* input,
                        size_t length,
                        int factor,
                        int increment,
                        int16_t* output);
  static int RampSignal(int16_t* signal,
                        size_t length,
                        int factor,
                        int increment);
  static void UnmuteSignal(const int16_t* input,
                           size_t length,
                           int16_t* factor,
                           int increment,
                           int16_t* output);
  static void MuteSignal(int16_t* signal, int mute_slope, size_t length);
  // `*mix_factor` (Q14) of input1 falls by `factor_decrement` per sample.
  static void CrossFade(const int16_t* input1,
                        const int16_t* input2,
                        size_t length,
                        int16_t* mix_factor,
                        int16_t factor_decrement,
                        int16_t* output);
  // The lag in min_lag .. max_lag with the smallest sum of absolute
  // differences between `signal` and `signal - lag` over `length` samples.
  static size_t MinDistortion(const int16_t* signal,
                              size_t min_lag,
                              size_t max_lag,
                              size_t length,
                              int32_t* distortion_value);
  // Finds `num_peaks` peaks of 4 kHz data; indices at the full rate.
  // Overwrites the neighbourhood of each peak but the last with zeros.
  static void PeakDetection(int16_t* data,
                            size_t data_length,
                            size_t num_peaks,
                            int fs_mult,
                            size_t* peak_index,
                            int16_t* peak_value);
  // Refines the peak at signal_points[1] of three 4 kHz points.
  static void ParabolicFit(int16_t* signal_points,
                           int fs_mult,
                           size_t* peak_index,
                           int16_t* peak_value);
  // Low-pass and decimate to 4 kHz: 0, or -1 for another rate or too little
  // input.
  static int DownsampleTo4kHz(const int16_t* input,
                              size_t input_length,
                              size_t output_length,
                              int input_rate_hz,
                              bool compensate_delay,
                              int16_t* output);
};

// Cross-correlation of seq1 with seq2 at `cross_correlation_length` lags of
// `cross_correlation_step`, shifted just enough not to overflow; returns the
// shift.
int CrossCorrelationWithAutoShift(const int16_t* sequence_1,
                                  const int16_t* sequence_2,
                                  size_t sequence_1_length,
                                  size_t cross_correlation_length,
                                  int cross_correlation_step,
                                  int32_t* cross_correlation);

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_DSP_HELPER_H_
