// FrameCombiner: the mixer's last step, adding the pulled frames into the
// output block with 16-bit saturation. No state of its own; used by
// AudioMixerImpl under its lock on the mixing thread.
//
// Design note: the add is the mixer's inner loop, once per source and
// block. The plain per-sample form (util::MixAudioData) compiles to scalar
// code at -O2 and left Mix at about 1.75x a naive add loop with 4 and 16
// sources; where SSE2 is there the combiner adds eight samples at a time
// with the processor's saturating add and leaves only the tail to
// MixAudioData. Same results either way; the Mix cases of
// audio_toolbox_bench guard it (target: at most 1.5x the naive loop).
#ifndef COMMON_AUDIO_MIXER_FRAME_COMBINER_H_
#define COMMON_AUDIO_MIXER_FRAME_COMBINER_H_

#include <stddef.h>
#include <stdint.h>

#include <span>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class FrameCombiner {
 public:
  // Bytes of a block of `duration_ms` at the given format.
  static size_t BlockBytes(size_t channels,
                           int sample_rate_hz,
                           int duration_ms);

  // Brings every frame to `channels` in place, then: no frame gives a block
  // of silence; one frame is copied as it is (its own length); two or more
  // are added in the given order into a zeroed block of the requested
  // length, each frame adding at most that length.
  void Combine(std::span<AudioFrame* const> frames,
               size_t channels,
               int sample_rate_hz,
               int duration_ms,
               AudioFrame* out) const;

  // dst += src per 16-bit sample, saturated (see the design note); nothing
  // for null input. Also the music mixer's add.
  static void AddSaturating(const uint8_t* src, size_t bytes, uint8_t* dst);
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_MIXER_FRAME_COMBINER_H_
