// The fixed-point mono resampler of the SILK kind: 16-bit samples in and
// out, any input and output rate from 8000 to 192000 Hz. The path follows
// the rate pair: inputs above 48 kHz are first halved (or quartered),
// outputs above 48 kHz are doubled (or quadrupled) at the end; in between a
// plain copy, a 2x upsampler, a polyphase FIR decimator for the common
// ratios 3/4, 2/3, 1/2, 3/8, 1/3, 1/4 and 1/6, a pole-zero pre-filter
// ahead of the fractional interpolator for 44.1 kHz to 8, 12, 16, 24 and
// 32 kHz, and the fractional interpolator behind a 2x upsampler for the
// rest. Every stage is causal, so a call hands out exactly the samples the
// running total of input allows: after N input samples in all, N * out / in
// (rounded down) output samples in all. The filters are windowed-sinc and
// Butterworth designs computed at initialisation and stored in Q14.
//
// Design note: 44.1 kHz to 48 kHz runs the 2x half-band upsampler and the
// fractional interpolator, the hot pair. The upsampler works eight inputs
// at a time with the sums of neighbouring outputs side by side in vector
// lanes (nothing folded across lanes); the interpolator, whose outputs
// sit at only `den` offsets for a short cycle, interpolates each offset's
// row once at initialisation, so an output is one dot product, and folds
// four outputs' sums together. Both loops have an AVX2 form (sixteen
// inputs, eight outputs a step) compiled for that target alone and chosen
// once from the processor's feature level; the interpolator's one keeps
// eight output positions in vector lanes that step independently, so no
// output waits on the previous one's position. SILK cases of
// bench/audio_toolbox/ resample_cases.cc (beside swr_convert) and
// bench/music_decode_bench.cc guard the speed.
//
// A state belongs to one caller and its thread.
#ifndef COMMON_AUDIO_RESAMPLER_SILK_RESAMPLER_H_
#define COMMON_AUDIO_RESAMPLER_SILK_RESAMPLER_H_

#include <stdint.h>

#include <memory>

namespace mavel {
namespace audio {

namespace internal {
class SilkResamplerChain;
}  // namespace internal

constexpr int32_t kSilkResamplerMinRate = 8000;
constexpr int32_t kSilkResamplerMaxRate = 192000;

struct zy_SKP_Silk_resampler_state_struct {
  zy_SKP_Silk_resampler_state_struct();
  ~zy_SKP_Silk_resampler_state_struct();
  zy_SKP_Silk_resampler_state_struct(
      const zy_SKP_Silk_resampler_state_struct&) = delete;
  zy_SKP_Silk_resampler_state_struct& operator=(
      const zy_SKP_Silk_resampler_state_struct&) = delete;

  // Back to the never-initialised state.
  void Release();

  // Null until an initialisation succeeded.
  std::unique_ptr<internal::SilkResamplerChain> chain;
};

// Builds the path and its filters for the rate pair; -1 (and the state left
// uninitialised) for a rate outside 8000..192000 Hz.
int zy_SKP_Silk_resampler_init(zy_SKP_Silk_resampler_state_struct* S,
                               int32_t fs_in_hz,
                               int32_t fs_out_hz);

// Forgets the history (as after initialisation); the rates stay. -1 when
// never initialised.
int zy_SKP_Silk_resampler_clear(zy_SKP_Silk_resampler_state_struct* S);

// Resamples `in_len` samples into `out`, writing at most `out_capacity`
// samples (a caller that gives in_len * out / in + 1 never loses any).
// Returns the count written, or -1 when the state was never initialised.
int zy_SKP_Silk_resampler(zy_SKP_Silk_resampler_state_struct* S,
                          int16_t* out,
                          int32_t out_capacity,
                          const int16_t* in,
                          int32_t in_len);

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_RESAMPLER_SILK_RESAMPLER_H_
