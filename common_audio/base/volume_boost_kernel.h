// VolumeBoostKernel: the per-block work of the digital volume boost, tuned.
//
// Design note. What: a block in passes that the compiler vectorises where
// the stages allow it: the scaling and each frame's magnitude in dB (a
// polynomial log2 instead of log10f for magnitudes above full scale), the
// gain curve and 10^(x / 20) (a polynomial instead of powf), and the
// output; the two recurrences, the held level and the smoothed gain, stay
// scalar loops of their own. Why: the plain form (a pass per stage with
// log10f and powf per frame) took about 35 times the plain Q16
// multiply-and-clamp loop on 20 ms of 48 kHz stereo; this one about 16
// times (target 6: the recurrences are serial per frame and bound it).
// Guarded by BM_VolumeControllerProcess/150 in bench/audio_toolbox_bench.cc.
// The polynomials agree with log10f and powf to a few units in the last
// place of a float; everything else rounds as the plain form does, which
// the tests compare against sample by sample.
//
// Owned by a VolumeDigitalProcessor; its buffers only grow. One thread.
#ifndef COMMON_AUDIO_BASE_VOLUME_BOOST_KERNEL_H_
#define COMMON_AUDIO_BASE_VOLUME_BOOST_KERNEL_H_

#include <stddef.h>
#include <stdint.h>

#include "mavel_base/core/buffer.h"

namespace mavel {
namespace audio {

class VolumeBoostKernel {
 public:
  static constexpr int kMaxSegments = 5;

  // The compressor's curve and time constants, per sample (mono) or frame
  // (stereo).
  struct Curve {
    int segments = 1;
    // Segment j (j < segments - 1) ends at knee_inputs[j] dB.
    float knee_inputs[kMaxSegments - 1] = {};
    float slope[kMaxSegments] = {};
    float offset[kMaxSegments] = {};
    bool limit = false;  // levels above limit_level get gain -level
    float limit_level = 0.0f;
    float decay_db = 0.0f;
    float attack_coeff = 0.0f;
    float release_coeff = 0.0f;
  };

  // The state carried from block to block.
  struct State {
    float level_db = -150.0f;
    float gain = 1.0f;
  };

  VolumeBoostKernel();
  VolumeBoostKernel(const VolumeBoostKernel&) = delete;
  VolumeBoostKernel& operator=(const VolumeBoostKernel&) = delete;
  ~VolumeBoostKernel();

  // Boosts `frames` frames of interleaved 16-bit PCM at `pcm` in place;
  // `channels` is 1 or 2. `db_table` (entries 1..32768, whole dB) is null
  // until it is built.
  void Process(uint8_t* pcm,
               size_t frames,
               int channels,
               float factor,
               const Curve& curve,
               const int16_t* db_table,
               State* state);

  // 20 * log10(amplitude / 32768) for amplitude >= 1 by the polynomial.
  static float MagnitudeToDb(int32_t amplitude);
  // 10^(db / 20) by the polynomial.
  static float DbToGain(float db);

 private:
  template <int kChannels>
  void ProcessChannels(uint8_t* pcm,
                       size_t frames,
                       float factor,
                       const Curve& curve,
                       const int16_t* db_table,
                       State* state);

  BufferT<int32_t> scaled_;      // per sample
  BufferT<int32_t> magnitudes_;  // per frame
  BufferT<float> per_frame_;
  BufferT<float> gains_;  // per sample
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_VOLUME_BOOST_KERNEL_H_
