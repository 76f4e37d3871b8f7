// VOIPModeManager: decides whether the audio unit runs in VOIP mode (the
// voice-processing unit with the platform's echo cancellation and the
// voice-chat session mode) or in media mode. Owned by the iOS audio device
// and changed on its work thread only; the device's status is read from
// other threads, so the fields are atomic.
#ifndef AUDIO_DEVICE_IOS_VOIP_MODE_MANAGER_H_
#define AUDIO_DEVICE_IOS_VOIP_MODE_MANAGER_H_

#include <stdint.h>

#include <atomic>

#include "common_audio/base/audio_types.h"
#include "common_audio/base/audio_value_texts.h"

namespace mavel {
namespace audio {

class VOIPModeManager {
 public:
  // `bad_hardware_3a`: the model's own echo cancellation cannot be used,
  // which forbids VOIP mode (the device's model check unless given).
  VOIPModeManager();
  explicit VOIPModeManager(bool bad_hardware_3a);
  VOIPModeManager(const VOIPModeManager&) = delete;
  VOIPModeManager& operator=(const VOIPModeManager&) = delete;

  bool ShouldEnableVoipMode(bool need_record, AudioRouteType route) const;
  // The same decision without the model check (it feeds the device
  // status).
  bool ShouldEnabledForSoft3A(bool need_record, AudioRouteType route) const;

  // kSystemVolumeTypeInvalid is ignored.
  void SetSystemVolumeType(AudioDeviceSystemVolumeType type);
  AudioDeviceSystemVolumeType system_volume_type() const {
    return system_volume_type_;
  }
  void SetHasRemotePlaySource(bool has);
  bool HasRemotePlaySource() const;
  // The volume type back to kAuto; the force value and the remote-source
  // flag stay.
  void ResetState();
  // 1: capture without a remote stream uses media mode.
  void ForceVoipWhenCaptureOnly(int value);

 private:
  bool ShouldEnabledInternal(bool need_record, AudioRouteType route) const;

  const bool bad_hardware_3a_;
  std::atomic<int32_t> force_when_capture_only_{0};
  std::atomic<bool> has_remote_play_source_{false};
  std::atomic<AudioDeviceSystemVolumeType> system_volume_type_{
      kSystemVolumeTypeAuto};
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_VOIP_MODE_MANAGER_H_
