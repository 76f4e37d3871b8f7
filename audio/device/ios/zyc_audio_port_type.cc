/*
 * Maps the platform's port names to route types, separately for outputs and inputs. The first port
 * of a route stands for the whole route, and a missing or empty route yields a fixed unknown name
 * that the mappings turn into kAudioRouteUnknown. The headset checks build on these mappings and
 * so inherit their fallbacks.
 */
#include "audio/device/ios/zyc_audio_port_type.h"

namespace mavel {
namespace audio {

namespace {

constexpr char kUnknownPortType[] = "unknown";

bool IsHeadset(AudioRouteType type) {
  return type == kAudioRouteWiredHeadset || type == kAudioRouteBluetoothHeadset;
}

}  // namespace

// static
std::string ZyCAudioPortType::unknownPortType() {
  return kUnknownPortType;
}

// static
std::string ZyCAudioPortType::getOutputPortType(
    const zy_shim::AVAudioSessionRouteDescription* route) {
  // front() on an empty list is undefined, so this check has to come first.
  if (!route || route->outputs.empty())
    return kUnknownPortType;
  return route->outputs.front();
}

// static
std::string ZyCAudioPortType::getInputPortType(
    const zy_shim::AVAudioSessionRouteDescription* route) {
  if (!route || route->inputs.empty())
    return kUnknownPortType;
  return route->inputs.front();
}

// static
std::string ZyCAudioPortType::getInUseOutputPortType() {
  // Kept in a local so that the pointer passed on stays valid during the lookup.
  const zy_shim::AVAudioSessionRouteDescription route =
      zy_shim::AVAudioSession::sharedInstance()->currentRoute();
  return getOutputPortType(&route);
}

// static
AudioRouteType ZyCAudioPortType::getOutputDeviceType(
    const std::string& port_type) {
  if (port_type == kUnknownPortType)
    return kAudioRouteUnknown;
  if (port_type == zy_shim::AVAudioSessionPortBuiltInSpeaker)
    return kAudioRouteSpeakerPhone;
  if (port_type == zy_shim::AVAudioSessionPortBuiltInReceiver)
    return kAudioRouteEarPhone;
  if (port_type == zy_shim::AVAudioSessionPortBluetoothA2DP ||
      port_type == zy_shim::AVAudioSessionPortBluetoothLE ||
      port_type == zy_shim::AVAudioSessionPortBluetoothHFP) {
    return kAudioRouteBluetoothHeadset;
  }
  // Any name not matched above counts as a wired headset, so isOutputHeadset() is true for it as
  // well.
  return kAudioRouteWiredHeadset;
}

// static
AudioRouteType ZyCAudioPortType::getInputDeviceType(
    const std::string& port_type) {
  if (port_type == kUnknownPortType)
    return kAudioRouteUnknown;
  if (port_type == zy_shim::AVAudioSessionPortBuiltInMic)
    return kAudioRouteSpeakerPhone;
  // Narrower than the output mapping: AVAudioSessionPortBluetoothLE is a Bluetooth headset as an
  // output but a wired one as an input.
  if (port_type == zy_shim::AVAudioSessionPortBluetoothHFP)
    return kAudioRouteBluetoothHeadset;
  return kAudioRouteWiredHeadset;
}

// static
AudioRouteType ZyCAudioPortType::getOutputDeviceTypeWithPortString(
    const char* port) {
  // Null is replaced before the conversion to std::string, which must not be given a null pointer.
  return getOutputDeviceType(port ? port : kUnknownPortType);
}

// static
AudioRouteType ZyCAudioPortType::getInputDeviceTypeWithPortString(
    const char* port) {
  return getInputDeviceType(port ? port : kUnknownPortType);
}

// static
bool ZyCAudioPortType::isInputHeadset(const std::string& port_type) {
  return IsHeadset(getInputDeviceType(port_type));
}

// static
bool ZyCAudioPortType::isOutputHeadset(const std::string& port_type) {
  return IsHeadset(getOutputDeviceType(port_type));
}

// static
AudioRouteType ZyCAudioPortType::getInUsePlayDeviceType() {
  return getOutputDeviceType(getInUseOutputPortType());
}

}  // namespace audio
}  // namespace mavel
