/*
 * Grades network quality, fills in the platform record and turns records and enums into log text.
 * Both quality methods only hand a table of limits to one shared search, so the scenes differ by
 * numbers alone. The enum name functions take plain integers and have a fixed answer for values
 * without a name, so an unexpected number can still be logged.
 */
#include "vexa/internal/internal_types.h"

#include <inttypes.h>
#include <stdio.h>

#include "mavel_base/core/mav_base.h"
#include "mavel_base/system/system_info.h"
#include "vexa/internal/internal_utils.h"

namespace vexa {
namespace internal {

namespace {

struct QualityThresholds {
  int loss;
  int rtt;
};

// Levels 5 down to 2; first match wins.
int QualityLevel(int loss, int rtt, const QualityThresholds (&t)[4]) {
  // Rows must run from the worst limits to the mildest, because the first one exceeded returns. In
  // the general scene loss 25 and RTT 120 exceed nothing in rows 0 and 1, then 25 > 20 in row 2
  // gives 5 - 2 = 3.
  for (int i = 0; i < 4; ++i) {
    if (loss > t[i].loss || rtt > t[i].rtt)
      return 5 - i;
  }
  // Level 0 needs both values unknown. With only one at -1, that one exceeds no limit and the
  // other decides: loss -1 and RTT 80 give 1 in the general scene.
  if (loss < 0 && rtt < 0)
    return 0;
  return 1;
}

const char* PreferenceName(uint32_t preference) {
  switch (preference) {
    case kVideoQosPreferenceUnknown:
      return "Unknown";
    case kVideoQosPreferenceSmooth:
      return "Smooth";
    case kVideoQosPreferenceClear:
      return "Clear";
  }
  return "";
}

// Adds no separator of its own, so each label must bring its leading space or comma.
void Append(std::string* out, const char* label, uint32_t value) {
  out->append(label);
  out->append(std::to_string(value));
}

}  // namespace

std::string InnerChannelId::ToString() const {
  char text[96];
  // The user id stays out of the buffer, so its length cannot cut the text short. The fixed text
  // and a 20-digit tinyid take 36 characters, which leaves 59 for the type name before snprintf
  // truncates.
  snprintf(text, sizeof(text), "][type:%s|tinyid:%" PRIu64 "]",
           StreamTypeToString(stream_type), tinyid);
  return "[uid:" + user_id + text;
}

int NetworkQualityIndicator::CalculateQualityInGeneralScene() const {
  static constexpr QualityThresholds kGeneral[4] = {
      {50, 700}, {30, 500}, {20, 300}, {10, 100}};
  return QualityLevel(loss, rtt, kGeneral);
}

int NetworkQualityIndicator::CalculateQualityInChorusScene() const {
  // Stricter than the general table: loss 0 and RTT 200 give 3 here but 2 there.
  static constexpr QualityThresholds kChorus[4] = {
      {40, 350}, {24, 250}, {16, 150}, {8, 50}};
  return QualityLevel(loss, rtt, kChorus);
}

PlatformSettings::PlatformSettings()
    : sdk_version(static_cast<uint32_t>(mavel::GetSDKIntVersion())) {}

// Until this runs, the three fields hold the header's defaults. The network type can become 0,
// when the system reports one outside 1 to 6.
void PlatformSettings::InitPrivateSettings() {
  platform_name = mavel::SystemInfo::GetPlatformInfo();
  system_version = mavel::SystemInfo::GetSystemOSVersion();
  network_type = GetNetworkType();
}

std::string AbilityOptionsSettingsToString(const AbilityOptionsSettings& s) {
  std::string out = "Ability:";
  out.append(" Prefer:").append(PreferenceName(s.qos_preference));
  out.append(" Scene:").append(QosAppSceneToString(s.qos_app_scene));
  Append(&out, " ExtFEC:", s.extra_fec_ratio);
  for (const AudioLimits& limit : s.audio_limits) {
    out.append(" ALimit:(");
    Append(&out, " codec:", limit.codec);
    Append(&out, " sample:", limit.sample_rate);
    Append(&out, " interval:", limit.frame_interval);
    Append(&out, " enc_bps:", limit.encode_bitrate);
    Append(&out, " channel:", limit.channels);
    out.append(" )");
  }
  out.append(" ASettings:(");
  Append(&out, " codec:", s.audio_codec);
  Append(&out, " sample:", s.audio_sample_rate);
  Append(&out, " interval:", s.audio_frame_interval);
  Append(&out, " bits:", s.audio_bitrate);
  Append(&out, " channel:", s.audio_channels);
  out.append(" )");
  out.append(" VLimits:(");
  Append(&out, " rps:", s.rps);
  Append(&out, " enc:", s.enc);
  Append(&out, " adjustRes:", s.adjust_res);
  Append(&out, " supportCodec:", s.support_codec);
  Append(&out, " expectCodec:", s.expect_codec);
  Append(&out, " svcEnc: ", s.svc_enc);
  Append(&out, " svcDec: ", s.svc_dec);
  out.append(" )");
  for (const VideoSettings& v : s.video_settings) {
    out.append(" VSettings:(");
    Append(&out, " type:", v.stream_type);
    Append(&out, " enc_bps:", v.encode_bitrate);
    Append(&out, " fps:", v.frame_rate);
    Append(&out, " w:", v.width);
    Append(&out, " h:", v.height);
    Append(&out, " min_bps: ", v.min_bitrate);
    out.append(" )");
  }
  return out;
}

std::string ServerStreamEncodeConfig::ToString() const {
  // Comparing with a default-constructed record keeps the defaults in one place, the header: a
  // changed initializer needs no edit here.
  static const ServerStreamEncodeConfig kDefaults;
  // Pairs a label with a pointer to member, so one loop reads the same field from this record and
  // from the defaults. A new field appears in the text only once it has a row in the table.
  struct Field {
    const char* label;
    uint32_t ServerStreamEncodeConfig::*member;
  };
  static constexpr Field kFields[] = {
      {", video_encode_width:", &ServerStreamEncodeConfig::video_encode_width},
      {", video_encode_height:",
       &ServerStreamEncodeConfig::video_encode_height},
      {", video_encode_fps:", &ServerStreamEncodeConfig::video_encode_fps},
      {", video_encode_gop:", &ServerStreamEncodeConfig::video_encode_gop},
      {", video_encode_kbps:", &ServerStreamEncodeConfig::video_encode_kbps},
      {", audio_encode_sample_rate:",
       &ServerStreamEncodeConfig::audio_encode_sample_rate},
      {", audio_encode_channel_num:",
       &ServerStreamEncodeConfig::audio_encode_channel_num},
      {", audio_encode_kbps:", &ServerStreamEncodeConfig::audio_encode_kbps},
      {", audio_encode_codec_type:",
       &ServerStreamEncodeConfig::audio_encode_codec_type},
  };
  std::string out = "StreamEncodeConfig: { ";
  for (const Field& f : kFields) {
    if (this->*f.member != kDefaults.*f.member)
      Append(&out, f.label, this->*f.member);
  }
  out.append(" }");
  return out;
}

const char* PublishMediaStreamTypeToString(uint32_t type) {
  switch (type) {
    case kPublishMediaStreamStart:
      return "StartPublishMediaStream";
    case kPublishMediaStreamUpdate:
      return "UpdatePublishMediaStream";
    case kPublishMediaStreamStop:
      return "StopPublishMediaStream";
  }
  return "None";
}

const char* QosAppSceneToString(uint32_t scene) {
  switch (scene) {
    case kQosAppSceneRtcAudioVideo:
      return "rtc_audio_video";
    case kQosAppSceneRtcPureAudio:
      return "rtc_pure_audio";
    case kQosAppSceneOnlineChorus:
      return "online_chorus";
    case kQosAppSceneLive:
      return "live";
    case kQosAppSceneCloudRendering:
      return "cloud_rendering";
    case kQosAppSceneExtremeSmooth:
      return "extreme_smooth";
  }
  return "Unknown";
}

const char* RoomStateToString(uint32_t state) {
  static constexpr const char* kNames[] = {
      "None",       "RequestingAccessInfo", "RequestingJoinRoom",
      "JoinedRoom", "RequestingLeaveRoom",  "LeftRoom"};
  // The names follow the numeric order of RoomState, and the bound of 6 must match the table's
  // length, since a larger index would read past its end.
  return state < 6 ? kNames[state] : "None";
}

std::string PingFlagToString(uint32_t flags) {
  static constexpr const char* kNames[] = {" Gateway", " Timeout",
                                           " WeakNetwork", " Iplist"};
  std::string out;
  // Flags 5 has bits 0 and 2 set and gives " Gateway WeakNetwork".
  for (int bit = 0; bit < 4; ++bit) {
    if (flags & (1u << bit))
      out.append(kNames[bit]);
  }
  // The test is on the flags, not on the text: a value with only higher bits set, such as 16,
  // gives an empty text.
  return flags == 0 ? " None" : out;
}

}  // namespace internal
}  // namespace vexa
