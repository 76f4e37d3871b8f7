// AudioEffectsInterface: the voice effects of the captured audio as the
// engine offers them to the room (GetAudioEffectsInterface). Each setting is
// forwarded to the engine's effects stage; any thread.
#ifndef AUDIO_AUDIO_EFFECTS_INTERFACE_H_
#define AUDIO_AUDIO_EFFECTS_INTERFACE_H_

#include "audio/dsp_processing/audio_effect_types.h"

namespace mavel {
namespace audio {

class AudioEffectsInterface {
 public:
  virtual void SetReverbType(AudioReverbType type) = 0;
  virtual void SetPitch(float pitch) = 0;
  virtual void SetChangerType(AudioChangerType type) = 0;

  virtual ~AudioEffectsInterface() = default;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_AUDIO_EFFECTS_INTERFACE_H_
