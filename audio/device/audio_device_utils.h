// Small tests and names device code shares: which kind of route a route
// is, and the direction of a device side. Plain functions.
#ifndef AUDIO_DEVICE_AUDIO_DEVICE_UTILS_H_
#define AUDIO_DEVICE_AUDIO_DEVICE_UTILS_H_

#include <stdint.h>

#include "common_audio/base/audio_types.h"

namespace mavel {
namespace audio {

// Wired or Bluetooth headset.
bool IsDeviceHeadset(AudioRouteType route);
bool IsDeviceBluetooth(AudioRouteType route);
bool IsDeviceReceiver(AudioRouteType route);
bool IsDeviceSpeaker(AudioRouteType route);

// 0 is playout; any other value is capture.
enum DeviceDirection : int32_t {
  kDeviceDirectionPlayout = 0,
  kDeviceDirectionCapture = 1,
};
// "playout " or "capture ", the trailing blank included.
const char* DirectionToString(DeviceDirection direction);

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_AUDIO_DEVICE_UTILS_H_
