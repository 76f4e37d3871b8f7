// Log texts of the audio enumerations that the room's audio managers, the
// device and the pipeline write. Values outside the lists give "kInvalid".
#ifndef COMMON_AUDIO_BASE_AUDIO_VALUE_TEXTS_H_
#define COMMON_AUDIO_BASE_AUDIO_VALUE_TEXTS_H_

#include <stdint.h>

namespace mavel {
namespace audio {

enum AppScene : int32_t {
  kAppSceneVideoCall = 0,
  kAppSceneLive = 1,
  kAppSceneAudioCall = 2,
  kAppSceneVoiceChatRoom = 3,
};

enum AudioQuality : int32_t {
  kAudioQualityUnknown = 0,
  kAudioQualitySpeech = 1,
  kAudioQualityDefault = 2,
  kAudioQualityMusic = 3,
};

enum AudioDeviceSystemVolumeType : int32_t {
  kSystemVolumeTypeInvalid = -1,
  kSystemVolumeTypeAuto = 0,
  kSystemVolumeTypeMedia = 1,
  kSystemVolumeTypeVoip = 2,
};

const char* AppSceneToString(AppScene scene);
const char* AudioQualityToString(AudioQuality quality);
const char* VolumeTypeToString(AudioDeviceSystemVolumeType type);

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_AUDIO_VALUE_TEXTS_H_
