// Normal: turns decoded audio into output for a normal decision, fading in
// from a fresh concealment block after an expand and ramping the level up
// from the concealment's mute factor. Owned by its jitter buffer, which
// serialises all calls; the background noise and expand are the owner's.
#ifndef COMMON_AUDIO_NETEQ_NORMAL_H_
#define COMMON_AUDIO_NETEQ_NORMAL_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "common_audio/neteq/decision_logic.h"

namespace mav_webrtc {

class AudioMultiVector;
class BackgroundNoise;
class Expand;

class Normal {
 public:
  Normal(int fs_hz, const BackgroundNoise& background_noise, Expand* expand);
  Normal(const Normal&) = delete;
  Normal& operator=(const Normal&) = delete;
  virtual ~Normal();

  // Pushes `length` interleaved samples into the empty `output` and shapes
  // them; `external_mute_factors` holds one Q14 factor per channel. Returns
  // `length`, or 0 (with `output` cleared) for an empty input or one that
  // does not split into whole samples per channel.
  int Process(const int16_t* input,
              size_t length,
              Modes last_mode,
              int16_t* external_mute_factors,
              AudioMultiVector* output);

 private:
  const int fs_hz_;
  const BackgroundNoise& background_noise_;
  Expand* const expand_;
  const size_t samples_per_ms_;
  const int16_t default_win_slope_q14_;
  // Kept from call to call, so that the fade-in after a concealment
  // allocates nothing on the playout path.
  const std::unique_ptr<AudioMultiVector> expanded_;
  std::vector<int16_t> signal_;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_NORMAL_H_
