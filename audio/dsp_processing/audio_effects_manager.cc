/*
 * Supplies a voice effects stage with no state: the factory hands out the dummy, whose setters
 * drop their values and whose Process never reads the frame pointer, so samples, rate and channels
 * stay untouched.
 */
#include "audio/dsp_processing/audio_effects_manager.h"

namespace mavel {
namespace audio {

// static
std::unique_ptr<AudioEffectsManager> AudioEffectsManager::Create() {
  return std::make_unique<AudioEffectsManagerDummy>();
}

AudioEffectsManagerDummy::AudioEffectsManagerDummy() = default;
AudioEffectsManagerDummy::~AudioEffectsManagerDummy() = default;

void AudioEffectsManagerDummy::Reset() {}
void AudioEffectsManagerDummy::SetReverbType(AudioReverbType) {}
void AudioEffectsManagerDummy::SetChangerType(AudioChangerType) {}
void AudioEffectsManagerDummy::SetPitch(float) {}
void AudioEffectsManagerDummy::Process(AudioFrame*) {}

}  // namespace audio
}  // namespace mavel
