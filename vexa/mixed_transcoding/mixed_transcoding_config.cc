/*
 * Turns mixing settings into text for log lines: small switch functions name the numeric codes,
 * and MixedTranscodingConfig::ToString joins those names with the raw numbers and strings of the
 * config and its inputs. The switch functions return string literals, which callers must not free,
 * and nothing here keeps state between calls. A code outside the values listed here still gives a
 * printable word.
 */
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"

#include <sstream>

#include "vexa/internal/stream_type.h"

namespace vexa {

// Takes a plain uint32_t, as the config stores it, so a number outside the enum can arrive; 7
// gives "unknown", the same as kMixedModeUnknown.
const char* MixedModeToString(uint32_t mode) {
  switch (mode) {
    case kMixedModeManual:
      return "manual";
    case kMixedModePureAudio:
      return "pure_audio";
    case kMixedModePreset:
      return "preset";
    case kMixedModeScreenShare:
      return "screen_share";
    default:
      return "unknown";
  }
}

const char* MixedInputTypeToString(uint32_t type) {
  switch (type) {
    case kMixedInputTypeAuto:
      return "auto";
    case kMixedInputTypeAudioVideo:
      return "audio_video";
    case kMixedInputTypePureVideo:
      return "pure_video";
    case kMixedInputTypePureAudio:
      return "pure_audio";
    case kMixedInputTypeWaterMark:
      return "water_mark";
    default:
      return "unknown";
  }
}

const char* UserTypeToString(uint32_t type) {
  switch (type) {
    case kUserTypeAuto:
      return "auto";
    case kUserTypeLocal:
      return "local";
    case kUserTypeRemote:
      return "remote";
    default:
      return "unknown";
  }
}

// The codecs have no enum, so the raw values 0 to 2 are matched directly; 3 and above give
// "Unknown".
const char* AudioCodecToString(uint32_t codec) {
  switch (codec) {
    case 0:
      return "LC-AAC";
    case 1:
      return "HE-AAC";
    case 2:
      return "HE-AACv2";
    default:
      return "Unknown";
  }
}

std::string MixedTranscodingConfig::ToString() const {
  std::ostringstream out;
  out << "{mixed_mode:" << MixedModeToString(mixed_mode) << " appid:" << app_id
      << " bizid:" << biz_id << " width" << width << " height:" << height
      << " video_bitrate:" << video_bitrate << " framerate:" << framerate
      << " gop:" << gop << " color:" << color
      << " background_image:" << background_image
      << " sample_rate:" << sample_rate << " audio_bitrate:" << audio_bitrate
      << " channels:" << channels
      << " audio_codec:" << AudioCodecToString(audio_codec)
      << " stream_id:" << stream_id << " background_url:" << background_url
      << " extra:" << extra << " users:";
  // Inputs follow one another in vector order without a separator: two give "users:{...}{...}",
  // and an empty list leaves "users:" right before the closing brace.
  for (const MixedUserConfig& u : users) {
    out << "{room_id:" << u.room_id << " user_id:" << u.user_id
        << " user_type:" << UserTypeToString(u.user_type)
        << " layer:" << u.layer << " input_stream:" << u.input_stream
        << " is_pure_audio:" << (u.is_pure_audio ? 1 : 0)
        << " input_type:" << MixedInputTypeToString(u.input_type)
        << " stream_type:" << StreamTypeToString(u.stream_type)
        << " x:" << u.x << " y:" << u.y << " width:" << u.width
        << " height:" << u.height << " sound_level:" << u.sound_level
        << " render_mode:" << u.render_mode << " image:" << u.image << "}";
  }
  out << "}";
  return out.str();
}

}  // namespace vexa
