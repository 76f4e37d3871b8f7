/*
 * Answers whether VOIP mode applies, from the volume type, the recording need, the route and the
 * remote-source flag. Both public queries share one chain of rules, and ShouldEnableVoipMode puts
 * the hardware veto in front of it. The setters only store values, so a change counts from the
 * next query.
 */
#include "audio/device/ios/voip_mode_manager.h"

#include "audio/device/ios/audio_device_model.h"

namespace mavel {
namespace audio {

VOIPModeManager::VOIPModeManager() : VOIPModeManager(IsBadHardware3ADevice()) {}

VOIPModeManager::VOIPModeManager(bool bad_hardware_3a)
    : bad_hardware_3a_(bad_hardware_3a) {}

bool VOIPModeManager::ShouldEnableVoipMode(bool need_record,
                                           AudioRouteType route) const {
  if (bad_hardware_3a_)
    return false;
  return ShouldEnabledInternal(need_record, route);
}

bool VOIPModeManager::ShouldEnabledForSoft3A(bool need_record,
                                             AudioRouteType route) const {
  return ShouldEnabledInternal(need_record, route);
}

bool VOIPModeManager::ShouldEnabledInternal(bool need_record,
                                            AudioRouteType route) const {
  // Read once so that both comparisons see the same type even if another thread stores a new one
  // between them.
  const AudioDeviceSystemVolumeType type = system_volume_type_.load();
  if (type == kSystemVolumeTypeVoip)
    return true;
  if (type != kSystemVolumeTypeAuto)
    return false;
  if (route == kAudioRouteWiredHeadset || route == kAudioRouteBluetoothHeadset)
    return false;
  if (!need_record)
    return false;
  if (has_remote_play_source_)
    return true;
  // Reached for recording without a remote source. Only 1 selects media mode; the default 0, or a
  // 2, gives VOIP.
  return force_when_capture_only_ != 1;
}

void VOIPModeManager::SetSystemVolumeType(AudioDeviceSystemVolumeType type) {
  if (type == kSystemVolumeTypeInvalid)
    return;
  system_volume_type_ = type;
}

void VOIPModeManager::SetHasRemotePlaySource(bool has) {
  has_remote_play_source_ = has;
}

bool VOIPModeManager::HasRemotePlaySource() const {
  return has_remote_play_source_;
}

void VOIPModeManager::ResetState() {
  system_volume_type_ = kSystemVolumeTypeAuto;
}

void VOIPModeManager::ForceVoipWhenCaptureOnly(int value) {
  force_when_capture_only_ = value;
}

}  // namespace audio
}  // namespace mavel
