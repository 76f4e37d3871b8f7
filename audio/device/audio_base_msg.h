// The texts of device events that the platform device puts into the
// AudioEventMsg it reports to its state observers. Plain functions.
#ifndef AUDIO_DEVICE_AUDIO_BASE_MSG_H_
#define AUDIO_DEVICE_AUDIO_BASE_MSG_H_

#include <stdint.h>

#include <string>

#include "audio/device/audio_device_utils.h"
#include "common_audio/base/audio_types.h"

namespace mavel {
namespace audio {

// Why the volume type switched; other values have an empty text.
enum VolumeTypeChangeReason : int32_t {
  kVolumeTypeChangeBySettingApi = 0,
  kVolumeTypeChangeByHeadsetPluggedIn = 1,
  kVolumeTypeChangeByHeadsetUnplugged = 2,
  kVolumeTypeChangeByHavingRemoteStream = 3,
  kVolumeTypeChangeByNoRemoteStream = 4,
};

// Why a device side restarted; other values have an empty text.
enum DeviceRestartReason : int32_t {
  kDeviceRestartBluetoothPluggedIn = 0,
  kDeviceRestartBluetoothUnplugged = 1,
  kDeviceRestartResumedFromInterruption = 2,
};

// What interrupted the audio; other values read "unknown reason".
enum AudioInterruptionReason : int32_t {
  kAudioInterruptedByOtherSession = 0,
  kAudioInterruptedBySystemSuspension = 1,
  kAudioInterruptedByBuiltInMicMuted = 2,
};

// "set hardware(system) playout volume to 60. "
std::string VolumeChangedToString(DeviceDirection direction, int volume);
// "audio route changed from kEarPhone to kSpeakerPhone. "
std::string RouteChangeToString(AudioRouteType from, AudioRouteType to);
// "switch to VOIP volume type because of setting by api. ", or when it
// failed "volume type switch failed to media because of ... . "
std::string VolumeTypeChangeToString(bool voip,
                                     bool failed,
                                     VolumeTypeChangeReason reason);
// "restart play device failed because of unplugging bluetooth. "
std::string RestartFailedToString(bool playout, DeviceRestartReason reason);
// "interrupted by another audio session"
std::string InterruptedToString(AudioInterruptionReason reason);

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_AUDIO_BASE_MSG_H_
