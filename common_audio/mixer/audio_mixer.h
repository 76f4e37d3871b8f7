// AudioMixer: sums the audio of every played track into the one block the
// device renders. The audio engine owns the mixer and adds and removes its
// tracks as sources; the playout chain asks for each block on the device's
// audio thread. Every operation may come from any thread (see
// AudioMixerImpl for the locking).
#ifndef COMMON_AUDIO_MIXER_AUDIO_MIXER_H_
#define COMMON_AUDIO_MIXER_AUDIO_MIXER_H_

#include <stdint.h>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioMixer {
 public:
  // What can be mixed: a played track. The mixer holds sources by plain
  // pointer and never owns them; a source outlives its membership.
  class Source {
   public:
    enum class AudioFrameInfo : int {
      kNormal = 0,  // The frame holds audio to mix.
      kMuted = 1,   // The frame carries nothing worth mixing.
      kError = 2,   // No frame this time.
    };

    // Fills `frame`, whose sample rate and channel count the mixer has set,
    // with `duration_ms` of audio. Called under the mixer's lock on the
    // mixing thread: it must not call back into the mixer.
    virtual AudioFrameInfo GetAudioFrameWithInfo(int sample_rate_hz,
                                                 int duration_ms,
                                                 AudioFrame* frame) = 0;

   protected:
    virtual ~Source() = default;
  };

  // False when `source` was already added.
  virtual bool AddSource(Source* source) = 0;
  // False when `source` was not there. Once it returns, the source is not
  // called again.
  virtual bool RemoveSource(Source* source) = 0;
  // Pulls every source for the given format and sums them into `out`,
  // loudest first, saturating. False when nothing contributed; `out` then
  // holds silence of the requested length.
  virtual bool Mix(uint32_t number_of_channels,
                   int sample_rate_hz,
                   int duration_ms,
                   AudioFrame* out) = 0;

  virtual ~AudioMixer() = default;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_MIXER_AUDIO_MIXER_H_
