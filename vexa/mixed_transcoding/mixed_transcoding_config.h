// The cloud-mixing request as the application makes it, one input of it,
// the mixing identity of the local user and the outcome codes of a request.
// Plain copyable values.
#ifndef VEXA_MIXED_TRANSCODING_MIXED_TRANSCODING_CONFIG_H_
#define VEXA_MIXED_TRANSCODING_MIXED_TRANSCODING_CONFIG_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace vexa {

enum MixedMode : uint32_t {
  kMixedModeUnknown = 0,
  kMixedModeManual = 1,
  kMixedModePureAudio = 2,
  kMixedModePreset = 3,
  kMixedModeScreenShare = 4,
};

enum MixedInputType : uint32_t {
  kMixedInputTypeAuto = 0,
  kMixedInputTypeAudioVideo = 1,
  kMixedInputTypePureVideo = 2,
  kMixedInputTypePureAudio = 3,
  kMixedInputTypeWaterMark = 4,
};

enum UserType : uint32_t {
  kUserTypeAuto = 0,
  kUserTypeLocal = 1,
  kUserTypeRemote = 2,
};

enum MixedTranscodingErrorCode : int32_t {
  kMixedTranscodingOk = 0,
  kMixedTranscodingNotInRoom = 1,
  kMixedTranscodingInvalidParams = 2,
  kMixedTranscodingNotAnchor = 3,
  kMixedTranscodingServerError = 4,
  kMixedTranscodingTimeout = 5,
};

const char* MixedModeToString(uint32_t mode);
const char* MixedInputTypeToString(uint32_t type);
const char* UserTypeToString(uint32_t type);
const char* AudioCodecToString(uint32_t codec);

struct MixedUserConfig {
  std::string room_id;
  std::string user_id;
  uint32_t user_type = kUserTypeAuto;
  uint32_t layer = 0;
  bool is_pure_audio = false;
  uint32_t input_type = kMixedInputTypeAuto;
  uint32_t stream_type = 2;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string input_stream;
  uint32_t render_mode = 0;
  uint32_t sound_level = 100;
  std::string image;
};

struct MixedTranscodingConfig {
  uint32_t mixed_mode = kMixedModeManual;
  uint32_t app_id = 0;
  uint32_t biz_id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t video_bitrate = 0;
  uint32_t framerate = 0;
  uint32_t gop = 0;
  uint32_t color = 0;
  std::string background_image;
  uint32_t sample_rate = 0;
  uint32_t audio_bitrate = 0;
  uint32_t channels = 0;
  uint32_t audio_codec = 0;
  std::string stream_id;
  std::string background_url;
  std::string extra;
  std::vector<MixedUserConfig> users;

  std::string ToString() const;
};

// Who asks for the mix. The signature and the key are secrets: never log
// them.
struct MixedTranscodingUserInfo {
  uint32_t app_id = 0;
  std::string room_id;
  std::string user_id;
  std::string user_sig;
  std::string private_map_key;
};

}  // namespace vexa

#endif  // VEXA_MIXED_TRANSCODING_MIXED_TRANSCODING_CONFIG_H_
