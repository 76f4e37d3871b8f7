/*
 * Builds the English texts for device events from enum values, flags and numbers. File-local
 * switches turn a reason into a phrase, and the public functions set that phrase into fixed
 * wording. A reason outside its enum still yields a text, with an empty or "unknown reason" phrase
 * in it.
 */
#include "audio/device/audio_base_msg.h"

namespace mavel {
namespace audio {

namespace {

const char* VolumeTypeReasonText(VolumeTypeChangeReason reason) {
  // There is no default label, so a compiler that checks enum switches can point out a reason
  // added without a phrase.
  switch (reason) {
    case kVolumeTypeChangeBySettingApi:
      return "setting by api";
    case kVolumeTypeChangeByHeadsetPluggedIn:
      return "plugging in headset";
    case kVolumeTypeChangeByHeadsetUnplugged:
      return "unplugging headset";
    case kVolumeTypeChangeByHavingRemoteStream:
      return "having remote stream";
    case kVolumeTypeChangeByNoRemoteStream:
      return "none remote stream";
  }
  // Reached by a number outside the enum, which a cast can produce; the sentence then ends in
  // "because of . ".
  return "";
}

const char* RestartReasonText(DeviceRestartReason reason) {
  switch (reason) {
    case kDeviceRestartBluetoothPluggedIn:
      return "plugging in bluetooth";
    case kDeviceRestartBluetoothUnplugged:
      return "unplugging bluetooth";
    case kDeviceRestartResumedFromInterruption:
      return "resuming from interruption";
  }
  return "";
}

const char* InterruptionReasonText(AudioInterruptionReason reason) {
  switch (reason) {
    case kAudioInterruptedByOtherSession:
      return "another audio session";
    case kAudioInterruptedBySystemSuspension:
      return "system suspension";
    case kAudioInterruptedByBuiltInMicMuted:
      return "built-in microphone muted";
  }
  return "unknown reason";
}

}  // namespace

std::string VolumeChangedToString(DeviceDirection direction, int volume) {
  return std::string("set hardware(system) ") + DirectionToString(direction) +
         "volume to " + std::to_string(volume) + ". ";
}

std::string RouteChangeToString(AudioRouteType from, AudioRouteType to) {
  return std::string("audio route changed from ") +
         AudioRouteTypeToString(from) + " to " + AudioRouteTypeToString(to) +
         ". ";
}

std::string VolumeTypeChangeToString(bool voip,
                                     bool failed,
                                     VolumeTypeChangeReason reason) {
  const char* type = voip ? "VOIP" : "media";
  const char* why = VolumeTypeReasonText(reason);
  // The failure text names the type that was not reached: voip false with
  // kVolumeTypeChangeByNoRemoteStream gives "volume type switch failed to media because of none
  // remote stream. ".
  if (failed) {
    return std::string("volume type switch failed to ") + type +
           " because of " + why + ". ";
  }
  return std::string("switch to ") + type + " volume type " + "because of " +
         why + ". ";
}

std::string RestartFailedToString(bool playout, DeviceRestartReason reason) {
  return std::string("restart ") + (playout ? "play" : "capture") +
         " device failed " + "because of " + RestartReasonText(reason) + ". ";
}

std::string InterruptedToString(AudioInterruptionReason reason) {
  // No closing ". " is added here, so a caller that appends more text has to supply the separator.
  return std::string("interrupted by ") + InterruptionReasonText(reason);
}

}  // namespace audio
}  // namespace mavel
