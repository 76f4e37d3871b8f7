/*
 * Classifies a route by comparing it with the route constants and names a device side for
 * messages; a route that matches no constant fails every test, so callers need no separate check.
 */
#include "audio/device/audio_device_utils.h"

namespace mavel {
namespace audio {

bool IsDeviceHeadset(AudioRouteType route) {
  return route == kAudioRouteWiredHeadset ||
         route == kAudioRouteBluetoothHeadset;
}

bool IsDeviceBluetooth(AudioRouteType route) {
  return route == kAudioRouteBluetoothHeadset;
}

bool IsDeviceReceiver(AudioRouteType route) {
  return route == kAudioRouteEarPhone;
}

bool IsDeviceSpeaker(AudioRouteType route) {
  return route == kAudioRouteSpeakerPhone;
}

const char* DirectionToString(DeviceDirection direction) {
  return direction == kDeviceDirectionPlayout ? "playout " : "capture ";
}

}  // namespace audio
}  // namespace mavel
