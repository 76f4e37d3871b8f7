#include "sdk/vexa/internal/vexa_api_types.h"

#include <string>

#include "vexa/internal/stream_type.h"

namespace mavel {
namespace vexa {
namespace internal {

namespace {

// Builds "a=1 b=2" one field at a time.
class FieldWriter {
 public:
  FieldWriter& Add(const char* name, const std::string& value) {
    if (!text_.empty())
      text_ += ' ';
    text_ += name;
    text_ += '=';
    text_ += value;
    return *this;
  }
  FieldWriter& Add(const char* name, int64_t value) {
    return Add(name, std::to_string(value));
  }
  FieldWriter& Add(const char* name, uint64_t value) {
    return Add(name, std::to_string(value));
  }
  FieldWriter& Add(const char* name, int32_t value) {
    return Add(name, static_cast<int64_t>(value));
  }
  FieldWriter& Add(const char* name, uint32_t value) {
    return Add(name, static_cast<uint64_t>(value));
  }
  template <typename T>
  FieldWriter& Add(const char* name, const mav_base::Optional<T>& value) {
    if (!value.has_value())
      return Add(name, std::string("-"));
    return Add(name, static_cast<int64_t>(value.value()));
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct ResolutionSize {
  int32_t code;
  uint16_t width;
  uint16_t height;
};

constexpr ResolutionSize kResolutionSizes[] = {
    {1, 128, 128},   {3, 160, 160},   {5, 272, 272},    {7, 480, 480},
    {50, 176, 128},  {52, 256, 192},  {54, 288, 224},   {56, 320, 240},
    {58, 400, 304},  {60, 480, 360},  {62, 640, 480},   {64, 960, 720},
    {100, 176, 96},  {102, 256, 144}, {104, 336, 192},  {106, 480, 270},
    {108, 640, 360}, {110, 960, 540}, {112, 1280, 720}, {114, 1920, 1080},
};
constexpr ResolutionSize kFallbackSize = {108, 640, 360};

}  // namespace

std::string RoleTypeToString(VexaRoleType role) {
  switch (role) {
    case kVexaRoleAnchor:
      return "Anchor";
    case kVexaRoleAudience:
      return "Audience";
  }
  return std::string();
}

std::string SceneTypeToString(VexaAppScene scene) {
  switch (scene) {
    case kVexaAppSceneVideoCall:
      return "VideoCall";
    case kVexaAppSceneLive:
      return "LIVE";
    case kVexaAppSceneAudioCall:
      return "AudioCall";
    case kVexaAppSceneVoiceChatRoom:
      return "VoiceChatRoom";
  }
  return std::string();
}

std::string AudioQualityToString(VexaAudioQuality quality) {
  switch (quality) {
    case kVexaAudioQualitySpeech:
      return "Speech";
    case kVexaAudioQualityDefault:
      return "Default";
    case kVexaAudioQualityMusic:
      return "Music";
  }
  return std::string();
}

std::string VideoStreamTypeToString(VexaVideoStreamType type) {
  // The engine keeps the names of its video streams; the custom-data stream
  // has none here.
  switch (type) {
    case kVexaVideoStreamTypeBig:
      return ::vexa::StreamTypeToString(::vexa::kStreamTypeBigVideo);
    case kVexaVideoStreamTypeSmall:
      return ::vexa::StreamTypeToString(::vexa::kStreamTypeSmallVideo);
    case kVexaVideoStreamTypeSub:
      return ::vexa::StreamTypeToString(::vexa::kStreamTypeSubVideo);
    case kVexaVideoStreamTypeCustom:
      break;
  }
  return std::string();
}

std::string VexaQosControlModeToString(VexaQosControlMode mode) {
  switch (mode) {
    case kVexaQosControlModeClient:
      return "kClient";
    case kVexaQosControlModeServer:
      return "kServer";
  }
  return std::string();
}

std::string VexaVideoQosPreferenceToString(VexaVideoQosPreference preference) {
  switch (preference) {
    case kVexaVideoQosPreferenceSmooth:
      return "kSmooth";
    case kVexaVideoQosPreferenceClear:
      return "kClear";
  }
  return std::string();
}

std::string VideoResolutionModeToString(VexaVideoResolutionMode mode) {
  switch (mode) {
    case kVexaVideoResolutionModeLandscape:
      return "Landscape";
    case kVexaVideoResolutionModePortrait:
      return "Portrait";
    case kVexaVideoResolutionModeLandscapeWithoutRotation:
      return "kLandscapeWithoutRotation";
  }
  return std::string();
}

std::string AudiencePlayTypeToString(VexaAudiencePlayType type) {
  switch (type) {
    case kVexaAudiencePlayTypeNormal:
      return "Normal";
    case kVexaAudiencePlayTypeLowDelay:
      return "LowDelay";
  }
  return std::string();
}

bool IsValidStreamType(VexaVideoStreamType type) {
  return static_cast<uint32_t>(type) <=
         static_cast<uint32_t>(kVexaVideoStreamTypeSub);
}

VexaVideoSize VexaVideoResolutionToSize(VexaVideoResolution resolution,
                                        VexaVideoResolutionMode mode) {
  ResolutionSize size = kFallbackSize;
  for (const ResolutionSize& entry : kResolutionSizes) {
    if (entry.code == resolution) {
      size = entry;
      break;
    }
  }
  VexaVideoSize result;
  if (mode == kVexaVideoResolutionModePortrait) {
    result.width = size.height;
    result.height = size.width;
  } else {
    result.width = size.width;
    result.height = size.height;
  }
  return result;
}

VexaParams::VexaParams() = default;
VexaParams::VexaParams(const VexaParams& other) = default;
VexaParams& VexaParams::operator=(const VexaParams& other) = default;
VexaParams::~VexaParams() = default;

std::string VexaParams::ToDebugString() const {
  return FieldWriter()
      .Add("sdk_app_id", sdk_app_id)
      .Add("user_id", user_id)
      .Add("user_sig", user_sig)
      .Add("room_id", room_id)
      .Add("str_room_id", str_room_id)
      .Add("role", static_cast<int32_t>(role))
      .Add("stream_id", stream_id)
      .Add("user_define_record_id", user_define_record_id)
      .Add("private_map_key", private_map_key)
      .Add("business_info", business_info)
      .text();
}

VexaSwitchRoomConfig::VexaSwitchRoomConfig() = default;
VexaSwitchRoomConfig::VexaSwitchRoomConfig(const VexaSwitchRoomConfig& other) =
    default;
VexaSwitchRoomConfig& VexaSwitchRoomConfig::operator=(
    const VexaSwitchRoomConfig& other) = default;
VexaSwitchRoomConfig::~VexaSwitchRoomConfig() = default;

std::string VexaSwitchRoomConfig::ToDebugString() const {
  return FieldWriter()
      .Add("room_id", room_id)
      .Add("str_room_id", str_room_id)
      .Add("user_sig", user_sig)
      .Add("private_map_key", private_map_key)
      .text();
}

VexaNetworkQosParam::VexaNetworkQosParam() = default;
VexaNetworkQosParam::VexaNetworkQosParam(const VexaNetworkQosParam& other) =
    default;
VexaNetworkQosParam& VexaNetworkQosParam::operator=(
    const VexaNetworkQosParam& other) = default;
VexaNetworkQosParam::~VexaNetworkQosParam() = default;

std::string VexaNetworkQosParam::ToDebugString() const {
  return FieldWriter()
      .Add("preference", static_cast<int32_t>(preference))
      .Add("control_mode", static_cast<int32_t>(control_mode))
      .text();
}

VexaVideoEncParams::VexaVideoEncParams() = default;
VexaVideoEncParams::VexaVideoEncParams(const VexaVideoEncParams& other) =
    default;
VexaVideoEncParams& VexaVideoEncParams::operator=(
    const VexaVideoEncParams& other) = default;
VexaVideoEncParams::~VexaVideoEncParams() = default;

std::string VexaVideoEncParams::ToDebugString() const {
  return FieldWriter()
      .Add("video_resolution", video_resolution)
      .Add("res_mode", res_mode)
      .Add("video_fps", video_fps)
      .Add("video_bitrate", video_bitrate)
      .Add("min_video_bitrate", min_video_bitrate)
      .Add("enable_adjust_resolution", enable_adjust_resolution)
      .Add("video_width", video_width)
      .Add("video_height", video_height)
      .Add("rc_method", rc_method)
      .Add("gop", gop)
      .Add("min_qp", min_qp)
      .Add("max_qp", max_qp)
      .Add("strategy", strategy)
      .Add("thread_number", thread_number)
      .Add("complexity", complexity)
      .text();
}

VexaQualityInfo::VexaQualityInfo() = default;
VexaQualityInfo::VexaQualityInfo(const VexaQualityInfo& other) = default;
VexaQualityInfo& VexaQualityInfo::operator=(const VexaQualityInfo& other) =
    default;
VexaQualityInfo::~VexaQualityInfo() = default;

std::string VexaQualityInfo::ToDebugString() const {
  return FieldWriter().Add("user_id", user_id).Add("quality", quality).text();
}

VexaVolumeInfo::VexaVolumeInfo() = default;
VexaVolumeInfo::VexaVolumeInfo(const VexaVolumeInfo& other) = default;
VexaVolumeInfo& VexaVolumeInfo::operator=(const VexaVolumeInfo& other) =
    default;
VexaVolumeInfo::~VexaVolumeInfo() = default;

std::string VexaVolumeInfo::ToDebugString() const {
  return FieldWriter()
      .Add("user_id", user_id)
      .Add("volume", volume)
      .Add("vad", vad)
      .Add("spectrum_data", static_cast<uint64_t>(spectrum_data.size()))
      .text();
}

VexaLocalStatistics::VexaLocalStatistics() = default;
VexaLocalStatistics::VexaLocalStatistics(const VexaLocalStatistics& other) =
    default;
VexaLocalStatistics& VexaLocalStatistics::operator=(
    const VexaLocalStatistics& other) = default;
VexaLocalStatistics::~VexaLocalStatistics() = default;

std::string VexaLocalStatistics::ToDebugString() const {
  return FieldWriter()
      .Add("width", width)
      .Add("height", height)
      .Add("frame_rate", frame_rate)
      .Add("video_bitrate", video_bitrate)
      .Add("audio_sample_rate", audio_sample_rate)
      .Add("audio_bitrate", audio_bitrate)
      .Add("stream_type", static_cast<int32_t>(stream_type))
      .Add("audio_capture_state", audio_capture_state)
      .text();
}

VexaRemoteStatistics::VexaRemoteStatistics() = default;
VexaRemoteStatistics::VexaRemoteStatistics(const VexaRemoteStatistics& other) =
    default;
VexaRemoteStatistics& VexaRemoteStatistics::operator=(
    const VexaRemoteStatistics& other) = default;
VexaRemoteStatistics::~VexaRemoteStatistics() = default;

std::string VexaRemoteStatistics::ToDebugString() const {
  return FieldWriter()
      .Add("user_id", user_id)
      .Add("audio_packet_loss", audio_packet_loss)
      .Add("video_packet_loss", video_packet_loss)
      .Add("width", width)
      .Add("height", height)
      .Add("frame_rate", frame_rate)
      .Add("video_bitrate", video_bitrate)
      .Add("audio_sample_rate", audio_sample_rate)
      .Add("audio_bitrate", audio_bitrate)
      .Add("jitter_buffer_delay", jitter_buffer_delay)
      .Add("point2point_delay", point2point_delay)
      .Add("audio_total_block_time", audio_total_block_time)
      .Add("audio_block_rate", audio_block_rate)
      .Add("video_total_block_time", video_total_block_time)
      .Add("video_block_rate", video_block_rate)
      .Add("remote_network_uplink_loss", remote_network_uplink_loss)
      .Add("remote_network_rtt", remote_network_rtt)
      .Add("stream_type", static_cast<int32_t>(stream_type))
      .text();
}

VexaStatistics::VexaStatistics() = default;
VexaStatistics::VexaStatistics(const VexaStatistics& other) = default;
VexaStatistics& VexaStatistics::operator=(const VexaStatistics& other) =
    default;
VexaStatistics::~VexaStatistics() = default;

std::string VexaStatistics::ToDebugString() const {
  return FieldWriter()
      .Add("up_loss", up_loss)
      .Add("down_loss", down_loss)
      .Add("app_cpu", app_cpu)
      .Add("system_cpu", system_cpu)
      .Add("rtt", rtt)
      .Add("gateway_rtt", gateway_rtt)
      .Add("received_bytes", received_bytes)
      .Add("sent_bytes", sent_bytes)
      .Add("local_statistics", static_cast<uint64_t>(local_statistics.size()))
      .Add("remote_statistics", static_cast<uint64_t>(remote_statistics.size()))
      .text();
}

VexaAudioRecordingParams::VexaAudioRecordingParams() = default;
VexaAudioRecordingParams::VexaAudioRecordingParams(
    const VexaAudioRecordingParams& other) = default;
VexaAudioRecordingParams& VexaAudioRecordingParams::operator=(
    const VexaAudioRecordingParams& other) = default;
VexaAudioRecordingParams::~VexaAudioRecordingParams() = default;

std::string VexaAudioRecordingParams::ToDebugString() const {
  return FieldWriter()
      .Add("file_path", file_path)
      .Add("recording_content", recording_content)
      .text();
}

VexaLocalRecordingParams::VexaLocalRecordingParams() = default;
VexaLocalRecordingParams::VexaLocalRecordingParams(
    const VexaLocalRecordingParams& other) = default;
VexaLocalRecordingParams& VexaLocalRecordingParams::operator=(
    const VexaLocalRecordingParams& other) = default;
VexaLocalRecordingParams::~VexaLocalRecordingParams() = default;

std::string VexaLocalRecordingParams::ToDebugString() const {
  return FieldWriter()
      .Add("file_path", file_path)
      .Add("record_type", record_type)
      .Add("interval", interval)
      .text();
}

VexaImageBuffer::VexaImageBuffer() = default;
VexaImageBuffer::VexaImageBuffer(const VexaImageBuffer& other) = default;
VexaImageBuffer& VexaImageBuffer::operator=(const VexaImageBuffer& other) =
    default;
VexaImageBuffer::~VexaImageBuffer() = default;

std::string VexaImageBuffer::ToDebugString() const {
  return FieldWriter()
      .Add("buffer", static_cast<uint64_t>(buffer.size()))
      .Add("width", width)
      .Add("height", height)
      .text();
}

}  // namespace internal
}  // namespace vexa
}  // namespace mavel
