// ZyCAudioPortType: sorts the platform session's port types into the
// engine's route types (speaker, receiver, Bluetooth, anything else counts
// as a wired headset). Stateless; every call may be made from any thread.
#ifndef AUDIO_DEVICE_IOS_ZYC_AUDIO_PORT_TYPE_H_
#define AUDIO_DEVICE_IOS_ZYC_AUDIO_PORT_TYPE_H_

#include <string>

#include "common_audio/base/audio_types.h"
#include "shims/avfoundation/av_audio_session.h"

namespace mavel {
namespace audio {

class ZyCAudioPortType {
 public:
  ZyCAudioPortType() = delete;

  // "unknown": the port type of a missing port.
  static std::string unknownPortType();
  // The port type of the route's first output / input; unknown for a null
  // route or an empty list.
  static std::string getOutputPortType(
      const zy_shim::AVAudioSessionRouteDescription* route);
  static std::string getInputPortType(
      const zy_shim::AVAudioSessionRouteDescription* route);
  // The first output of the platform's current route.
  static std::string getInUseOutputPortType();

  static AudioRouteType getOutputDeviceType(const std::string& port_type);
  static AudioRouteType getInputDeviceType(const std::string& port_type);
  // The same from a UTF-8 C string; null is unknown.
  static AudioRouteType getOutputDeviceTypeWithPortString(const char* port);
  static AudioRouteType getInputDeviceTypeWithPortString(const char* port);

  // A wired or Bluetooth headset.
  static bool isInputHeadset(const std::string& port_type);
  static bool isOutputHeadset(const std::string& port_type);

  // The route type of the current route's first output.
  static AudioRouteType getInUsePlayDeviceType();
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_IOS_ZYC_AUDIO_PORT_TYPE_H_
