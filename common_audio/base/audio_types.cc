/*
 * Supplies the names of routes and IO sources and builds the text of system errors and device
 * events.
 */
#include "common_audio/base/audio_types.h"

namespace mavel {
namespace audio {

const char* AudioRouteTypeToString(AudioRouteType type) {
  switch (type) {
    case kAudioRouteUnknown:
      return "kUnknown";
    case kAudioRouteEarPhone:
      return "kEarPhone";
    case kAudioRouteSpeakerPhone:
      return "kSpeakerPhone";
    case kAudioRouteWiredHeadset:
      return "kWiredHeadset";
    case kAudioRouteBluetoothHeadset:
      return "kBluetoothHeadset";
  }
  // Reached by integers outside the enum. The switch has no default, so compilers can warn about
  // an enumerator without a case.
  return "InvalidType";
}

const char* IOSourceToString(IOSource source) {
  switch (source) {
    case kIOSourceRecorder:
      return "recorder ";
    case kIOSourceLoopbackRecorder:
      return "loopback recorder ";
    case kIOSourcePlayer:
      return "player ";
  }
  return "unknown source";
}

std::string SystemError::ToString() const {
  // Code 0 means success and gives an empty text even if a message is set.
  if (code == 0)
    return std::string();
  return message + " with system error" + std::to_string(code) + ". ";
}

std::string SystemError::CodeToString() const {
  if (code == 0)
    return std::string();
  return "system error:" + std::to_string(code) + ". ";
}

AudioEventMsg::AudioEventMsg(const std::string& text)
    : message("AudioDevice: " + text) {}

AudioEventMsg::AudioEventMsg(const std::string& text, const std::string& detail)
    : message("AudioDevice: " + text), detail(detail) {}

// The code goes into the message and the error's own text leads the detail. Nothing is put between
// `text` and the error, so "Start " with code -50 gives "AudioDevice: Start system error:-50. ".
AudioEventMsg::AudioEventMsg(const std::string& text,
                             const SystemError& error,
                             const std::string& detail)
    : message("AudioDevice: " + text + error.CodeToString()),
      detail(error.message + detail) {}

std::string AudioEventMsg::ToString() const {
  return detail.empty() ? message : message + detail;
}

}  // namespace audio
}  // namespace mavel
