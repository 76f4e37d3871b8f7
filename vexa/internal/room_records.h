// The room engine's plain records that signalling, the pipeline and the
// facades pass between them: room switches, cross-room links, ability and
// QoS choices, remote users, quality and statistics bundles, speed tests,
// audio selection, key-path points and monitor events. Plain copyable
// values; each copy is used on one sequence at a time.
#ifndef VEXA_INTERNAL_ROOM_RECORDS_H_
#define VEXA_INTERNAL_ROOM_RECORDS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "base/optional.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/stats_report_records.h"
#include "vexa/internal/stream_type.h"

namespace vexa {

struct SwitchRoomParams {
  uint32_t room_id = 0;
  std::string str_room_id;
  // Replace the join's values when not empty.
  std::string user_sig;
  std::string private_map_key;
};

enum CrossRoomLinkType : uint32_t {
  kCrossRoomLinkUser = 1,
  kCrossRoomLinkRoom = 2,
};

// A link to a user in another room, or of this room to another one.
struct CrossRoomLinkMicParams {
  std::string origin_room_id;
  std::string destination_room_id;
  std::string user_id;
  std::string sign;
  bool numeric_room_id = true;
  uint32_t link_type = kCrossRoomLinkUser;
};

// A custom message of the application to the other users of the room.
struct CustomMessageParams {
  uint32_t stream_id = 0;
  std::string message;
  bool reliable = false;
  bool ordered = false;
};

// What a local video channel reports for the enter request's abilities.
struct VideoAbilityOptions {
  uint32_t rps = 1;
  uint32_t enc = 3;
  uint32_t adjust_res = 0;
  uint32_t support_codec = 3;
  uint32_t expect_codec = 1;
  uint32_t svc_enc = 0;
  uint32_t svc_dec = 7;
  mav_base::Optional<internal::VideoSettings> video_settings;
};

// What the local audio channel reports for the enter request's abilities:
// its limits and its current settings.
struct AudioAbilityOptions {
  internal::AudioLimits audio_limits{11, 48000, 20, 40000, 1};
  internal::AudioLimits audio_settings{11, 48000, 20, 50000, 1};
};

// The application's QoS choices.
struct QosConfigParams {
  uint32_t control_mode = 1;
  mav_base::Optional<uint32_t> preference;  // internal::VideoQosPreference
  mav_base::Optional<uint32_t> app_scene;   // internal::QosAppScene
};

struct RemoteUserInfo {
  RemoteUserInfo() = default;
  RemoteUserInfo(uint64_t tinyid, std::string user_id, uint32_t role)
      : tinyid(tinyid), user_id(std::move(user_id)), role(role) {}

  uint64_t tinyid = 0;
  std::string user_id;
  uint32_t role = 0;  // VexaRole
  // Only when the user left (room action 2).
  mav_base::Optional<uint32_t> leave_reason;
};

struct VexaQualityInfo {
  VexaQualityInfo() = default;
  VexaQualityInfo(std::string user_id, uint32_t quality)
      : user_id(std::move(user_id)), quality(quality) {}

  bool operator==(const std::string& id) const { return user_id == id; }

  // Empty: the local user.
  std::string user_id;
  uint32_t quality = 0;  // VexaNetQuality
};

struct VexaLocalStats {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_rate = 0;
  uint32_t video_bitrate = 0;  // kbps
  uint32_t audio_sample_rate = 0;
  uint32_t audio_bitrate = 0;  // kbps
  uint32_t channel_value = 0;
  uint32_t stream_type = kStreamTypeBigVideo;
  uint32_t audio_capture_flags = 0;
};

struct VexaRemoteStats {
  std::string user_id;
  uint32_t audio_packet_loss = 0;
  uint32_t video_packet_loss = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frame_rate = 0;
  uint32_t video_bitrate = 0;
  uint32_t audio_sample_rate = 0;
  uint32_t audio_bitrate = 0;
  uint32_t jitter_buffer_delay = 0;
  uint32_t point_to_point_delay = 0;
  uint32_t audio_total_block_time = 0;
  uint32_t audio_block_rate = 0;
  uint32_t video_total_block_time = 0;
  uint32_t video_block_rate = 0;
  uint32_t stream_type = kStreamTypeBigVideo;
  // Carried unchanged; not passed to the API.
  uint32_t value_1 = 0;
  uint32_t value_2 = 0;
  uint32_t remote_network_uplink_loss = 0;
  uint32_t remote_network_rtt = 0;
};

// The statistics bundle for the engine's client.
struct VexaStats {
  uint32_t app_cpu = 0;      // percent
  uint32_t system_cpu = 0;   // percent
  uint32_t up_loss = 0;      // percent
  uint32_t down_loss = 0;    // percent
  uint32_t rtt = 0;          // ms
  uint32_t gateway_rtt = 0;  // ms
  uint64_t sent_bytes = 0;
  uint64_t received_bytes = 0;
  std::string server_address;
  std::vector<VexaLocalStats> local_stats;
  std::vector<VexaRemoteStats> remote_stats;
  // The server reports of the same collection.
  mav_base::Optional<LocalChannelStatsReport> local_report;
  std::vector<RemoteChannelStatsReport> remote_reports;
};

struct SpeedTestParams {
  uint32_t sdk_app_id = 0;
  std::string user_id;
  std::string user_sig;
  // The form with expected bandwidths was used.
  bool has_expected_bandwidth = false;
  uint32_t expected_up_bandwidth = 0;
  uint32_t expected_down_bandwidth = 0;
};

struct SpeedInfo {
  bool success = false;
  std::string error_message;
  std::string ip;
  int32_t rtt = -1;
  float up_lost_rate = 0;
  float down_lost_rate = 0;
  int32_t available_up_bandwidth = -1;
  int32_t available_down_bandwidth = -1;
  uint32_t quality = 0;
};

struct RemoteAudioSelectorParams {
  // "max_count: N, default_selected_users: A,B, is_ignore_server_config
  // true|false".
  std::string ToString() const;

  uint32_t max_count = 0;
  std::vector<std::string> default_selected_users;
  bool ignore_server_config = false;
};

// A numbered milestone or failure of a session.
struct KeyPathPoint {
  explicit KeyPathPoint(uint32_t event) : event(event) {}
  KeyPathPoint(uint32_t event, uint64_t time_ms)
      : event(event), time_ms(time_ms) {}
  KeyPathPoint(uint32_t event, int64_t code, uint64_t time_ms)
      : event(event), code(code), time_ms(time_ms) {}
  KeyPathPoint(uint32_t event, int64_t code, std::string message)
      : event(event), code(code), message(std::move(message)) {}

  uint32_t event;  // KeyPathEvent
  int64_t code = 0;
  uint64_t tinyid = 0;
  std::string user_id;
  uint32_t stream_type = 0;
  uint64_t time_ms = 0;
  std::string message;
};

// A monitor event waiting for the next statistics report. Equal reports
// (time and extra aside) are kept once.
struct EventReport {
  explicit EventReport(uint32_t event_id = 0, uint64_t time_ms = 0)
      : event_id(event_id), time_ms(time_ms) {}

  bool operator==(const EventReport& other) const {
    return event_id == other.event_id && message == other.message &&
           value == other.value && param1 == other.param1 &&
           param2 == other.param2;
  }

  uint32_t event_id;  // EventID
  uint64_t time_ms;
  std::string message;
  int32_t value = 0;
  mav_base::Optional<uint32_t> param1;
  mav_base::Optional<uint32_t> param2;
  mav_base::Optional<std::string> extra;
};

struct EventReportHash {
  size_t operator()(const EventReport& report) const;
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_ROOM_RECORDS_H_
