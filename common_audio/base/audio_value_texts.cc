/*
 * Maps three audio enumerations to fixed texts, one switch each, that are the enumerator names
 * without their type prefix: kAppSceneLive gives "kLive". The results point to string literals, so
 * they stay valid for the whole run and must not be freed.
 */
#include "common_audio/base/audio_value_texts.h"

namespace mavel {
namespace audio {

namespace {
constexpr const char kInvalid[] = "kInvalid";
}  // namespace

const char* AppSceneToString(AppScene scene) {
  switch (scene) {
    case kAppSceneVideoCall:
      return "kVideoCall";
    case kAppSceneLive:
      return "kLive";
    case kAppSceneAudioCall:
      return "kAudioCall";
    case kAppSceneVoiceChatRoom:
      return "kVoiceChatRoom";
  }
  return kInvalid;
}

const char* AudioQualityToString(AudioQuality quality) {
  switch (quality) {
    case kAudioQualityUnknown:
      return "kUnknown";
    case kAudioQualitySpeech:
      return "kSpeech";
    case kAudioQualityDefault:
      return "kDefault";
    case kAudioQualityMusic:
      return "kMusic";
  }
  return kInvalid;
}

const char* VolumeTypeToString(AudioDeviceSystemVolumeType type) {
  switch (type) {
    // Same text as an unlisted value, so a log cannot tell -1 from, say, 5.
    case kSystemVolumeTypeInvalid:
      return "kInvalid";
    case kSystemVolumeTypeAuto:
      return "kAuto";
    case kSystemVolumeTypeMedia:
      return "kMedia";
    case kSystemVolumeTypeVoip:
      return "kVoip";
  }
  return kInvalid;
}

}  // namespace audio
}  // namespace mavel
