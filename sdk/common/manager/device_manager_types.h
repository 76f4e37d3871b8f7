// The device manager's value types that the pipeline passes on to the room
// API faces. Plain values; any thread.
#ifndef SDK_COMMON_MANAGER_DEVICE_MANAGER_TYPES_H_
#define SDK_COMMON_MANAGER_DEVICE_MANAGER_TYPES_H_

#include <stdint.h>

#include <string>

#include "common_audio/base/audio_types.h"

namespace mavel {
namespace manager {
namespace internal {

// The audio output route as the faces report it: the earpiece, or any other
// route as the speakerphone.
enum AudioRoute : int32_t {
  kAudioRouteSpeakerphone = 0,
  kAudioRouteEarpiece = 1,
};
// "Speakerphone", "Earpiece"; empty for any other value.
const char* AudioRouteToString(int32_t route);
// The earphone is the earpiece; every other route the speakerphone.
AudioRoute AudioRouteTypeToAudioRoute(audio::AudioRouteType type);

// The system volume type an app asks for.
enum SystemVolumeType : int32_t {
  kSystemVolumeTypeAuto = 0,
  kSystemVolumeTypeMedia = 1,
  kSystemVolumeTypeVoip = 2,
};
// "Auto", "Media", "Voip"; empty for any other value.
const char* SystemVolumeTypeToString(int32_t type);

enum MediaDeviceType : int32_t {
  kMediaDeviceTypeCamera = 2,
};
enum MediaDeviceState : int32_t {
  kMediaDeviceStateAdded = 0,
  kMediaDeviceStateRemoved = 1,
};

// Hears of cameras coming and going, on the platform dispatcher's thread.
class DeviceManagerClient {
 public:
  virtual void OnDeviceChanged(const std::string& device,
                               MediaDeviceType type,
                               MediaDeviceState state) = 0;
  virtual ~DeviceManagerClient() = default;
};

}  // namespace internal
}  // namespace manager
}  // namespace mavel

#endif  // SDK_COMMON_MANAGER_DEVICE_MANAGER_TYPES_H_
