// SignalRoomState: the session state the signal manager's parts share
// (the room identity, join parameters and join progress, the servers of
// this join, the packet crypto's settings, the receive path's health
// marks, the users and the server's media controls, the room's settings,
// and the publishing requests held back). A plain struct owned by
// SignalManager; the parts behind a Host reach it through Host::state().
// Read and written on the manager's sequence only.
#ifndef VEXA_SIGNAL_MANAGER_SIGNAL_ROOM_STATE_H_
#define VEXA_SIGNAL_MANAGER_SIGNAL_ROOM_STATE_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "base/optional.h"
#include "base/time/time.h"
#include "net/base/ip_endpoint.h"
#include "vexa/common/transport_protocol.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/report_records.h"
#include "vexa/internal/room_records.h"
#include "vexa/internal/user_info.h"
#include "vexa/internal/vexa_init_params.h"
#include "vexa/qos/control_options.h"
#include "vexa/signal_manager_interface.h"

namespace vexa {

struct SignalRoomState {
  // Crypto. The packet key itself stays with the manager's crypto.
  int tag_length = 8;
  bool encryption_disabled = false;
  // The application encrypts its media itself.
  bool custom_encryption = false;
  bool access_query_used_token = false;

  uint64_t tinyid = 0;

  // Servers.
  mav_base::Optional<mav_net::IPEndPoint> answering_signal_server;
  mav_base::Optional<mav_net::IPEndPoint> access_server;
  uint32_t server_type = 1;
  TransportProtocol protocol = kTransportProtocolUdp;
  mav_base::Optional<TransportProtocol> entered_protocol;
  mav_base::Optional<uint32_t> entered_channel_id;
  mav_base::Optional<TransportProtocol> fixed_protocol;
  bool bgp = false;
  mav_base::Optional<internal::SignalRequestControl> signal_request_control;

  // Room: who joins where, and why this enter.
  VexaInitParams join_params;
  uint32_t room_id = 0;
  uint32_t room_index = 0;
  uint32_t location_id = 0;
  int32_t enter_room_reason = 1;
  uint32_t redirect_code = 0;
  bool first_user_list_reported = false;
  internal::PlatformSettings platform_settings;
  mav_net::IPEndPoint own_public_endpoint;
  uint32_t connection_state = 0;
  mav_base::TimeTicks join_start_time;
  bool leave_pending = false;
  bool first_join = false;
  bool switching_room = false;
  mav_base::TimeTicks first_reconnect_failure_time;
  bool left_room_callback_owed = false;
  int rtt_ms = 0;

  // Staying in the room. A generation number drops the posted tasks of a
  // stopped heartbeat or held leave.
  uint64_t leave_generation = 0;
  uint32_t expected_packets = 0;
  uint32_t received_packets = 0;
  internal::NetworkQualityIndicator quality;

  // Receive health.
  mav_base::TimeTicks last_packet_receive_time;
  mav_base::TimeTicks first_drop_time;
  mav_base::TimeTicks last_wrong_room_index_time;
  bool decrypt_failure_reported = false;

  // Users and media.
  std::vector<UserInfo> av_user_list;
  std::map<uint64_t, std::string> tinyid_to_user_id;
  uint32_t unlimited_gop_mask = 0;
  ControlOptions control_options;
  mav_base::Optional<VideoDecodeAbility> video_decode_ability;
  std::vector<internal::StreamSource> key_frame_sources;
  std::map<std::string, internal::AnchorNetInfo> anchor_net_info;
  std::vector<EventReport> pending_event_reports;

  // Settings.
  uint32_t qos_app_scene = 0;
  uint32_t explicit_qos_app_scene = 0;
  bool qos_scene_from_server = false;
  uint32_t performance_mode = 0;
  bool performance_entered_automatically = false;
  uint32_t log_upload_mode = 0;
  bool chorus = false;

  // Publishing and the requests held back until the room is joined as
  // anchor, with the callbacks owed for them.
  ThirdPartyCdnConfig third_party_cdn;
  mav_base::Optional<std::string> main_cdn_stream_id;
  mav_base::Optional<std::string> sub_cdn_stream_id;
  mav_base::Optional<internal::ServerStreamEncodeConfig> stream_encode_config;
  bool cdn_publishing_pending = false;
  bool third_party_cdn_pending = false;
  bool ability_change_pending = false;
  bool cdn_callback_owed = false;
  bool third_party_cdn_callback_owed = false;
};

// Seq, tinyid, room id, room index and location id; the app id.
template <typename Builder>
void SetSignalRequestHeader(const SignalRoomState& state,
                            Builder* builder,
                            uint32_t seq) {
  builder->sdk_app_id = state.join_params.sdk_app_id;
  builder->SetSeq(seq)
      .SetTinyId(state.tinyid)
      .SetRoomId(state.room_id)
      .SetRoomIndex(state.room_index)
      .SetLocationId(state.location_id);
}

}  // namespace vexa

#endif  // VEXA_SIGNAL_MANAGER_SIGNAL_ROOM_STATE_H_
