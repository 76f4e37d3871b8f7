// AudioDspConfigManager: the engine's 3A control interface. It collects the
// app's and the server's 3A settings and the device's state, and answers the
// configuration that the 3A processor gets with every recorded frame. Owned
// by the audio engine; called from the engine's callers and the audio
// threads, so an implementation must be safe on any thread.
//
// This engine has only the inert implementation (Create): it keeps nothing
// and answers defaults.
#ifndef AUDIO_DSP_PROCESSING_AUDIO_DSP_CONFIG_MANAGER_H_
#define AUDIO_DSP_PROCESSING_AUDIO_DSP_CONFIG_MANAGER_H_

#include <stdint.h>

#include <memory>

#include "audio/dsp_processing/audio_3a_config.h"
#include "audio/dsp_processing/audio_device_status.h"
#include "common_audio/base/audio_value_texts.h"
#include "mavel_base/core/server_config.h"

namespace mavel {
namespace audio {

class AudioDspConfigManager {
 public:
  // The audio device's face for the manager.
  class DeviceStatusProvider {
   public:
    virtual ~DeviceStatusProvider() = default;
    virtual AudioDeviceStatus GetCurrentStatus() = 0;
    virtual bool CheckAndResetDspState() = 0;
    virtual int GetPlayerBufferLengthMs() = 0;
    virtual int GetRecorderBufferLengthMs() = 0;
  };

  // The inert manager.
  static std::unique_ptr<AudioDspConfigManager> Create();

  // Levels from the app: 0 off, 100 on, other values as given.
  virtual void SetAecEnabledByCustom(int level) = 0;
  virtual void SetAnsEnabledByCustom(int level) = 0;
  virtual void SetAgcEnabledByCustom(int level) = 0;
  virtual void SetVadEnabled(bool enabled) = 0;
  virtual void SetAecBeginningMuted(bool muted) = 0;
  virtual void SetAIDenoiseEnabled(bool enabled) = 0;
  // The app's 3A strategy pair (function addresses, 0 when none).
  virtual void SetCustomImplement(int64_t creator, int64_t destroyer) = 0;
  virtual void SetAIEnabledWithExpireTime(int64_t expire_time) = 0;

  virtual ~AudioDspConfigManager() = default;

  virtual void SetServerConfig(const ServerAudioConfig& config) = 0;
  virtual void SetAudioQuality(AudioQuality quality) = 0;
  // Not owned; the engine keeps the provider alive while it is set.
  virtual void SetDeviceStatusProvider(DeviceStatusProvider* provider) = 0;
  virtual void SetCustomAudioCaptureEnabled(bool enabled) = 0;
  virtual void SetCustomAudioRenderingEnabled(bool enabled) = 0;
  virtual Audio3aConfig GetConfig() = 0;
  virtual AudioDeviceStatus GetCurrentDeviceStatus() = 0;
  virtual int GetDataFeedingStrategy() = 0;
  virtual int GetPlayerBufferLengthMs() = 0;
  virtual int GetRecorderBufferLengthMs() = 0;
  // Bit 0 long silence, bit 1 boom, bit 2 sample lost.
  virtual void SetAudioAbnormalStats(uint32_t flags) = 0;
  virtual uint32_t GetAudioAbnormalStats() const = 0;
  virtual void Notify3AProcessOverloaded() = 0;
  virtual void Clean() = 0;
  virtual bool CheckAndResetDspState() = 0;
  virtual void Start(bool use_device_capture) = 0;
  virtual void Stop() = 0;
};

// The engine's own manager: every setting is accepted and forgotten.
class AudioDspConfigManagerDummy : public AudioDspConfigManager {
 public:
  AudioDspConfigManagerDummy();
  ~AudioDspConfigManagerDummy() override;

  void SetAecEnabledByCustom(int level) override;
  void SetAnsEnabledByCustom(int level) override;
  void SetAgcEnabledByCustom(int level) override;
  void SetVadEnabled(bool enabled) override;
  void SetAecBeginningMuted(bool muted) override;
  void SetAIDenoiseEnabled(bool enabled) override;
  void SetCustomImplement(int64_t creator, int64_t destroyer) override;
  void SetAIEnabledWithExpireTime(int64_t expire_time) override;
  void SetServerConfig(const ServerAudioConfig& config) override;
  void SetAudioQuality(AudioQuality quality) override;
  void SetDeviceStatusProvider(DeviceStatusProvider* provider) override;
  void SetCustomAudioCaptureEnabled(bool enabled) override;
  void SetCustomAudioRenderingEnabled(bool enabled) override;
  Audio3aConfig GetConfig() override;
  AudioDeviceStatus GetCurrentDeviceStatus() override;
  int GetDataFeedingStrategy() override;
  int GetPlayerBufferLengthMs() override;
  int GetRecorderBufferLengthMs() override;
  void SetAudioAbnormalStats(uint32_t flags) override;
  uint32_t GetAudioAbnormalStats() const override;
  void Notify3AProcessOverloaded() override;
  void Clean() override;
  bool CheckAndResetDspState() override;
  void Start(bool use_device_capture) override;
  void Stop() override;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DSP_PROCESSING_AUDIO_DSP_CONFIG_MANAGER_H_
