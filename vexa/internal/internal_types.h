// The value records of the room engine core that signalling, the channel
// managers, the packet path and the reporting pass between them, with the
// name tables their logs use. Plain copyable values; each copy is used on one
// sequence at a time.
#ifndef VEXA_INTERNAL_INTERNAL_TYPES_H_
#define VEXA_INTERNAL_INTERNAL_TYPES_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/time/time.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "net/base/ip_endpoint.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/internal/stream_type.h"

namespace vexa {

struct TargetEncoderSetting {
  uint32_t bitrate = 0;  // bps
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_rate = 0;

  bool operator==(const TargetEncoderSetting& other) const = default;
};

// The local video channel's QoS snapshot for its encoder.
struct QosStatus {
  uint64_t pacing_send_rate = 0;
  uint64_t second_rate = 0;
  uint64_t delay_budget = 0;
  uint64_t delay_limit_ms = 600;
  uint64_t pacing_delay = 0;
  uint32_t values[3] = {};
  double bitrate_factor = 1.0;
  TargetEncoderSetting target{500000, 640, 480, 15};
};

namespace internal {

// The key of a media channel inside the engine. The user id rides along but
// does not take part in equality.
struct InnerChannelId {
  InnerChannelId() = default;
  InnerChannelId(uint64_t tinyid, uint32_t type)
      : stream_type(type), tinyid(tinyid) {}
  InnerChannelId(uint64_t tinyid, uint32_t type, std::string user_id)
      : user_id(std::move(user_id)), stream_type(type), tinyid(tinyid) {}

  bool operator==(const InnerChannelId& other) const {
    return tinyid == other.tinyid && stream_type == other.stream_type;
  }
  // "[uid:%s][type:%s|tinyid:%llu]".
  std::string ToString() const;

  std::string user_id;
  uint32_t stream_type = 0;
  uint64_t tinyid = 0;
};

// One piece of a signal packet the server split.
struct SubPacketInfo {
  uint32_t group_id = 0;
  uint32_t total_count = 0;
  uint32_t index = 0;
  std::string body;

  // Pieces of one group are told apart by index alone: a piece sent again
  // is the same piece, whatever body or count it carries.
  bool operator<(const SubPacketInfo& other) const {
    return index < other.index;
  }
  bool operator==(const SubPacketInfo& other) const {
    return index == other.index;
  }
};

// The key of a group being reassembled.
struct SubPacketKey {
  uint32_t group_id = 0;
  mav_net::IPEndPoint sender;

  bool operator<(const SubPacketKey& other) const {
    if (group_id != other.group_id)
      return group_id < other.group_id;
    return sender < other.sender;
  }
};

struct NetworkQualityIndicator {
  // Levels by loss (percent) and RTT (ms); -1 is unknown for both.
  int CalculateQualityInGeneralScene() const;
  int CalculateQualityInChorusScene() const;

  int rtt = -1;
  int loss = -1;
  int quality = 1;
};

// What the enter-room request reports of the platform.
struct PlatformSettings {
  PlatformSettings();
  // Platform name, system version and network type from the system.
  void InitPrivateSettings();

  uint32_t platform_type = 2;
  uint32_t sdk_type = 4;
  uint32_t sdk_version = 0;
  std::string platform_name = "Mac";
  std::string system_version = "10.15.4";
  uint32_t network_type = 1;
  uint32_t value_1 = 1;
  uint32_t value_2 = 1;
};

struct AudioLimits {
  uint32_t codec = 0;
  uint32_t sample_rate = 0;
  uint32_t frame_interval = 0;
  uint32_t encode_bitrate = 0;
  uint32_t channels = 0;
};

struct VideoSettings {
  uint32_t stream_type = 0;
  uint32_t encode_bitrate = 0;
  uint32_t min_bitrate = 0;
  uint32_t frame_rate = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

enum VideoQosPreference : uint32_t {
  kVideoQosPreferenceUnknown = 0,
  kVideoQosPreferenceSmooth = 1,
  kVideoQosPreferenceClear = 2,
};

enum QosAppScene : uint32_t {
  kQosAppSceneUnknown = 0,
  kQosAppSceneRtcAudioVideo = 1,
  kQosAppSceneRtcPureAudio = 2,
  kQosAppSceneOnlineChorus = 3,
  kQosAppSceneLive = 4,
  kQosAppSceneCloudRendering = 5,
  kQosAppSceneExtremeSmooth = 6,
};

// What the local side can send and decode.
struct AbilityOptionsSettings {
  std::vector<AudioLimits> audio_limits;
  uint32_t rps = 1;
  uint32_t enc = 3;
  uint32_t adjust_res = 0;
  uint32_t support_codec = 3;
  uint32_t expect_codec = 1;
  uint32_t svc_enc = 0;
  uint32_t svc_dec = 7;
  uint32_t qos_preference = kVideoQosPreferenceUnknown;
  uint32_t qos_app_scene = kQosAppSceneUnknown;
  uint32_t audio_codec = 11;
  uint32_t audio_sample_rate = 48000;
  uint32_t audio_frame_interval = 20;
  uint32_t audio_bitrate = 50000;
  uint32_t audio_channels = 1;
  std::vector<VideoSettings> video_settings;
  uint32_t extra_fec_ratio = 0;
};
std::string AbilityOptionsSettingsToString(const AbilityOptionsSettings& s);

// One SEI message waiting to be attached to outgoing video frames.
struct SeiMessage {
  mavel::CopyOnWriteBuffer payload;
  uint32_t start = 0;
  uint32_t frames_left = 0;
  uint32_t payload_type = 0;
  bool encoded = false;
};

struct RecvCustomMessage {
  uint32_t stream_id = 0;
  uint32_t seq = 0;
  std::string data;
  mav_base::TimeTicks recv_time;
  uint64_t tinyid = 0;
  std::string user_id;
  bool reliable = false;
  bool ordered = false;
  std::string extra;
  uint32_t missed_count = 0;
};

// The encoding the server uses for a stream it produces.
struct ServerStreamEncodeConfig {
  uint32_t video_encode_width = 640;
  uint32_t video_encode_height = 368;
  uint32_t video_encode_fps = 20;
  uint32_t video_encode_gop = 3;
  uint32_t video_encode_kbps = 600;
  uint32_t audio_encode_sample_rate = 48000;
  uint32_t audio_encode_channel_num = 1;
  uint32_t audio_encode_kbps = 50;
  uint32_t audio_encode_codec_type = 1;

  // The fields that differ from their defaults.
  std::string ToString() const;
};

// Server time and timing of the last heartbeat answer, for the next request.
struct RttRequest {
  uint64_t server_time = 0;
  uint32_t since_response_ms = 0;
  uint64_t send_time_ms = 0;
};

struct StreamSource {
  uint64_t tinyid = 0;
  uint32_t stream_type = 0;
};

// An access server candidate.
struct ServerInfo {
  ServerInfo(const mav_net::IPEndPoint& endpoint, TransportProtocol protocol)
      : endpoint(endpoint), protocol(protocol) {}

  mav_net::IPEndPoint endpoint;
  TransportProtocol protocol;
};

// Retry control of one command, from the access answer.
struct SignalControl {
  uint32_t cmd = 0;
  // 0xFFFFFFFF: no retries; 0: `interval_list` applies.
  uint32_t interval = 0;
  std::vector<uint32_t> interval_list;
};

struct SignalRequestControl {
  uint32_t default_interval = 0;
  std::vector<SignalControl> controls;
  uint32_t frequency_limit_interval = 0;
};

// The aux video seat the client asks for.
enum AuxVideoRequestType : int32_t {
  kAuxVideoRequestSending = 3,
  kAuxVideoRequestNotSending = 4,
};

struct ArqRequestData {
  uint64_t tinyid = 0;
  uint32_t stream_type = 0;
  std::vector<uint32_t> seqs;
};

struct ArqPacketState {
  uint32_t seq = 0;
  // 0: the server cannot resend the packet.
  uint32_t state = 0;
};

struct ArqResponseData {
  uint64_t tinyid = 0;
  uint32_t stream_type = 0;
  std::vector<ArqPacketState> states;
};

struct ServerArqRequestData {
  std::vector<ArqRequestData> requests;
  uint32_t seq = 0;
  uint64_t tinyid = 0;
};

struct ServerArqResponseData {
  std::vector<ArqResponseData> responses;
  uint32_t seq = 0;
  uint64_t tinyid = 0;
};

// A reference-picture acknowledgement, carried unchanged to the local video
// channel.
struct RpsAck {
  uint64_t value = 0;
  uint32_t stream_type = 0;
  uint32_t values[3] = {};
  uint16_t value_16 = 0;
};

// The kind of a queued publishing task.
enum PublishMediaStreamType : uint8_t {
  kPublishMediaStreamNone = 0,
  kPublishMediaStreamStart = 1,
  kPublishMediaStreamUpdate = 2,
  kPublishMediaStreamStop = 3,
};
const char* PublishMediaStreamTypeToString(uint32_t type);

// The room state machine of the signal manager.
enum RoomState : uint32_t {
  kRoomStateNone = 0,
  kRoomStateRequestingAccessInfo = 1,
  kRoomStateRequestingJoinRoom = 2,
  kRoomStateJoinedRoom = 3,
  kRoomStateRequestingLeaveRoom = 4,
  kRoomStateLeftRoom = 5,
  // A reconnect is scheduled (printed "None").
  kRoomStateReconnectScheduled = 6,
};

// Names for logs.
const char* QosAppSceneToString(uint32_t scene);
const char* RoomStateToString(uint32_t state);
// " Gateway", " Timeout", " WeakNetwork", " Iplist" in bit order; " None".
std::string PingFlagToString(uint32_t flags);

}  // namespace internal
}  // namespace vexa

#endif  // VEXA_INTERNAL_INTERNAL_TYPES_H_
