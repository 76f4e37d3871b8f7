// AudioEffectsManager: the voice effects stage (reverb, voice changer,
// pitch) of the capture chain and of ear monitoring. Each owner (the audio
// engine, ear monitoring) has its own and calls it on its audio thread.
// This engine has only the inert implementation (Create): frames pass
// unchanged.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_EFFECTS_MANAGER_H_
#define AUDIO_DSP_PROCESSING_AUDIO_EFFECTS_MANAGER_H_

#include <memory>

#include "audio/dsp_processing/audio_effect_types.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioEffectsManager {
 public:
  static std::unique_ptr<AudioEffectsManager> Create();

  virtual ~AudioEffectsManager() = default;

  virtual void Reset() = 0;
  virtual void SetReverbType(AudioReverbType type) = 0;
  virtual void SetChangerType(AudioChangerType type) = 0;
  virtual void SetPitch(float pitch) = 0;
  // In place.
  virtual void Process(AudioFrame* frame) = 0;
};

class AudioEffectsManagerDummy : public AudioEffectsManager {
 public:
  AudioEffectsManagerDummy();
  ~AudioEffectsManagerDummy() override;

  void Reset() override;
  void SetReverbType(AudioReverbType type) override;
  void SetChangerType(AudioChangerType type) override;
  void SetPitch(float pitch) override;
  void Process(AudioFrame* frame) override;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_EFFECTS_MANAGER_H_
