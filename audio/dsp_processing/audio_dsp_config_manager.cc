/*
 * Provides a DSP configuration manager that keeps no settings: setters drop their arguments and
 * getters answer with fixed defaults. The 3A processor manager can therefore query it for every
 * recorded frame and gets the same configuration each time.
 */
#include "audio/dsp_processing/audio_dsp_config_manager.h"

namespace mavel {
namespace audio {

std::unique_ptr<AudioDspConfigManager> AudioDspConfigManager::Create() {
  return std::make_unique<AudioDspConfigManagerDummy>();
}

AudioDspConfigManagerDummy::AudioDspConfigManagerDummy() = default;
AudioDspConfigManagerDummy::~AudioDspConfigManagerDummy() = default;

void AudioDspConfigManagerDummy::SetAecEnabledByCustom(int) {}
void AudioDspConfigManagerDummy::SetAnsEnabledByCustom(int) {}
void AudioDspConfigManagerDummy::SetAgcEnabledByCustom(int) {}
void AudioDspConfigManagerDummy::SetVadEnabled(bool) {}
void AudioDspConfigManagerDummy::SetAecBeginningMuted(bool) {}
void AudioDspConfigManagerDummy::SetAIDenoiseEnabled(bool) {}
// The functions given here are not stored; the 3A processor manager runs the pair given to its own
// SetCustomImplement.
void AudioDspConfigManagerDummy::SetCustomImplement(int64_t, int64_t) {}
void AudioDspConfigManagerDummy::SetAIEnabledWithExpireTime(int64_t) {}
void AudioDspConfigManagerDummy::SetServerConfig(const ServerAudioConfig&) {}
void AudioDspConfigManagerDummy::SetAudioQuality(AudioQuality) {}
// The provider is neither kept nor called, so it need not outlive this object.
void AudioDspConfigManagerDummy::SetDeviceStatusProvider(
    DeviceStatusProvider*) {}
void AudioDspConfigManagerDummy::SetCustomAudioCaptureEnabled(bool) {}
void AudioDspConfigManagerDummy::SetCustomAudioRenderingEnabled(bool) {}

// Both modes are 0 here, not kAiModelMode, so the 3A processor manager's Start skips preparing
// model files.
Audio3aConfig AudioDspConfigManagerDummy::GetConfig() {
  return Audio3aConfig();
}

AudioDeviceStatus AudioDspConfigManagerDummy::GetCurrentDeviceStatus() {
  return AudioDeviceStatus();
}

// Matches the data_feeding_strategy default in Audio3aConfig; keep the two equal so that both ways
// of asking agree.
int AudioDspConfigManagerDummy::GetDataFeedingStrategy() {
  return 1;
}

int AudioDspConfigManagerDummy::GetPlayerBufferLengthMs() {
  return 0;
}

int AudioDspConfigManagerDummy::GetRecorderBufferLengthMs() {
  return 0;
}

void AudioDspConfigManagerDummy::SetAudioAbnormalStats(uint32_t) {}

// Stays 0 even after flags were set, as the setter above discards them.
uint32_t AudioDspConfigManagerDummy::GetAudioAbnormalStats() const {
  return 0;
}

void AudioDspConfigManagerDummy::Notify3AProcessOverloaded() {}
void AudioDspConfigManagerDummy::Clean() {}

bool AudioDspConfigManagerDummy::CheckAndResetDspState() {
  return false;
}

void AudioDspConfigManagerDummy::Start(bool) {}
void AudioDspConfigManagerDummy::Stop() {}

}  // namespace audio
}  // namespace mavel
