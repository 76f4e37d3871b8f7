// The completion report, the re-entry report and the request that carries
// either of them to the quality-report service: plain value records of the
// room engine core, and the writers that put each into a protobuf field
// tree. The field numbers, wire types and presence rules are the service's;
// the member comments name the exceptions. Optional members are written only
// when present (a present 0 is written). Copyable values; no locking.
#ifndef VEXA_STATS_COMPLETION_REPORT_H_
#define VEXA_STATS_COMPLETION_REPORT_H_

#include <stdint.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#include "mavel_base/core/pb_base.h"
#include "vexa/stats/function_request_stats.h"
#include "vexa/stats/function_using_monitor.h"

namespace vexa {

// One user of the session.
struct CompletionUserInfo {
  mav_base::Optional<std::string> user_id;
  mav_base::Optional<uint64_t> tinyid;
  mav_base::Optional<uint32_t> role;
};

// One exceptional task-queue record of the thread manager.
struct CompletionExceptionalThreadsInfo {
  mav_base::Optional<uint32_t> business_id;
  mav_base::Optional<uint32_t> watchdog_option;
  mav_base::Optional<uint32_t> value;
  mav_base::Optional<uint32_t> count;
};

// The local device and process; at most one per report.
struct CompletionBasicInfo {
  mav_base::Optional<std::string> sdk_version;
  mav_base::Optional<uint32_t> platform_number;
  mav_base::Optional<std::string> platform;
  mav_base::Optional<std::string> os_version;
  mav_base::Optional<std::string> package_name;
  mav_base::Optional<uint32_t> avg_app_cpu;
  mav_base::Optional<uint32_t> avg_sys_cpu;
  mav_base::Optional<uint32_t> avg_basic_3;
  mav_base::Optional<uint32_t> avg_memory;
  mav_base::Optional<uint32_t> avg_basic_5;
  mav_base::Optional<uint32_t> avg_basic_6;
  mav_base::Optional<uint32_t> network_number_1;
  mav_base::Optional<uint32_t> network_number_2;
  mav_base::Optional<uint32_t> scene;
  mav_base::Optional<uint32_t> duration_ms;
  mav_base::Optional<uint32_t> capture_thread_health;
  mav_base::Optional<uint32_t> play_thread_health;
  mav_base::Optional<uint32_t> network_type;
  mav_base::Optional<uint32_t> avg_basic_11;
  mav_base::Optional<uint32_t> avg_basic_12;
  // Field 22 is highest - lowest, written only when both are present and
  // highest >= lowest.
  mav_base::Optional<uint32_t> basic_3_highest;
  mav_base::Optional<uint32_t> basic_3_lowest;
  // Kept for the remote-all statistics; never written.
  mav_base::Optional<uint32_t> device_play_delay;
  mav_base::Optional<uint32_t> main_thread_task_delay_us;
  mav_base::Optional<uint32_t> avg_thread_task_delay_us;
  mav_base::Optional<uint32_t> avg_thread_task_jitter_ms;
  mav_base::Optional<uint32_t> max_stuck_thread_num;
  mav_base::Optional<uint32_t> is_memory_leak;
  std::vector<CompletionExceptionalThreadsInfo> exceptional_threads;
};

// Milestones of joining, in engine milliseconds.
struct PathEnterRoom {
  mav_base::Optional<uint64_t> join_start;
  mav_base::Optional<uint64_t> mic_start_begin;
  mav_base::Optional<uint64_t> mic_start_end;
  mav_base::Optional<uint64_t> camera_init_begin;
  mav_base::Optional<uint64_t> camera_init_end;
  mav_base::Optional<uint64_t> access_request_start;
  mav_base::Optional<uint64_t> access_request_end;
  mav_base::Optional<uint64_t> enter_request_start;
  mav_base::Optional<uint64_t> enter_request_end;
  mav_base::Optional<uint64_t> first_video_frame_sent;
  mav_base::Optional<uint64_t> user_list_received;
  mav_base::Optional<uint64_t> join_end;
  mav_base::Optional<int32_t> mic_start_result;
  mav_base::Optional<int32_t> audio_api;
  mav_base::Optional<int32_t> access_result;
  mav_base::Optional<int32_t> enter_result;
  mav_base::Optional<int32_t> join_result;
  mav_base::Optional<uint32_t> abnormal_reenter_count;
  mav_base::Optional<int32_t> local_21;
};

// Milestones of leaving.
struct PathExitRoom {
  mav_base::Optional<uint64_t> leave_start;
  mav_base::Optional<uint64_t> exit_request_start;
  mav_base::Optional<uint64_t> exit_request_end;
  mav_base::Optional<uint64_t> leave_end;
  mav_base::Optional<int32_t> exit_result;
  mav_base::Optional<int32_t> exit_failed;
};

// First-frame milestones of one received video stream.
struct PathRecvVideo {
  CompletionUserInfo user;
  // Written only when not 0.
  uint32_t stream_type = 0;
  mav_base::Optional<uint64_t> first_packet;
  mav_base::Optional<uint64_t> first_frame_assembled;
  mav_base::Optional<uint64_t> first_frame_decoded;
  mav_base::Optional<uint64_t> first_frame_rendered;
  mav_base::Optional<uint64_t> wait_start_join;
  mav_base::Optional<uint64_t> wait_start_subscribe;
};

// First-frame milestones of one received audio stream.
struct PathRecvAudio {
  mav_base::Optional<CompletionUserInfo> user;
  mav_base::Optional<uint64_t> join_start;
  mav_base::Optional<uint64_t> first_packet;
  mav_base::Optional<uint64_t> first_played;
};

// Accumulated statistics of one received stream of one remote user
// (one entry per tinyid, role and stream type); members are named after
// their field numbers.
struct CompletionRemoteStatistics {
  mav_base::Optional<CompletionUserInfo> user;
  mav_base::Optional<uint32_t> field_2;
  mav_base::Optional<uint32_t> field_3;
  mav_base::Optional<uint32_t> field_4;
  mav_base::Optional<uint32_t> field_5;
  mav_base::Optional<uint32_t> field_6;
  mav_base::Optional<uint32_t> field_52;
  mav_base::Optional<uint32_t> field_7;
  mav_base::Optional<uint32_t> field_8;
  mav_base::Optional<uint32_t> field_9;
  mav_base::Optional<uint32_t> field_10;
  mav_base::Optional<uint32_t> field_15;
  mav_base::Optional<uint32_t> field_16;
  mav_base::Optional<uint32_t> field_17;
  mav_base::Optional<uint32_t> field_20;
  mav_base::Optional<uint32_t> field_21;
  mav_base::Optional<uint32_t> field_63;
  mav_base::Optional<uint32_t> field_26;
  mav_base::Optional<uint32_t> field_27;
  // Written divided by 1024.
  mav_base::Optional<uint32_t> field_28;
  // Written divided by 1024.
  mav_base::Optional<uint32_t> field_33;
  mav_base::Optional<uint32_t> field_42;
  mav_base::Optional<uint32_t> field_43;
  mav_base::Optional<uint32_t> field_44;
  // Never written.
  mav_base::Optional<uint32_t> after_44;
  mav_base::Optional<uint32_t> field_46;
  mav_base::Optional<uint32_t> field_47;
  mav_base::Optional<uint32_t> field_51;
  mav_base::Optional<uint32_t> field_53;
  mav_base::Optional<uint32_t> field_54;
  mav_base::Optional<uint32_t> field_56;
  mav_base::Optional<uint32_t> field_57;
  mav_base::Optional<uint32_t> field_55;
  mav_base::Optional<uint32_t> field_58;
  mav_base::Optional<double> field_59;
  mav_base::Optional<double> field_64;
  mav_base::Optional<uint32_t> field_60;
  mav_base::Optional<uint32_t> field_61;
  mav_base::Optional<uint32_t> field_62;
  mav_base::Optional<uint32_t> field_66;
  mav_base::Optional<uint32_t> field_67;
  std::set<int32_t> bad_net_events;
};

// Statistics of one local video stream (one entry per stream type).
struct CompletionLocalVideoExtra {
  mav_base::Optional<uint32_t> stream_type;
  mav_base::Optional<uint32_t> field_2;
  mav_base::Optional<uint32_t> field_3;
  mav_base::Optional<uint32_t> field_4;
  mav_base::Optional<uint32_t> uplink_video_delay_ms;
  mav_base::Optional<uint32_t> uplink_video_final_loss;
  mav_base::Optional<double> field_7;
  mav_base::Optional<double> fps_health;
  mav_base::Optional<double> bitrate_health;
  mav_base::Optional<uint32_t> uplink_time_cost;
  mav_base::Optional<uint32_t> expected_packets;
  mav_base::Optional<uint32_t> received_packets;
  std::set<int32_t> bad_net_events;
};

// One stretch of bad quality of a local video stream.
struct CompletionLocalQosBadcase {
  mav_base::Optional<uint32_t> stream_type;
  mav_base::Optional<uint32_t> start_s;
  mav_base::Optional<uint32_t> duration_s;
  mav_base::Optional<uint32_t> server_rtt_ms;
  mav_base::Optional<uint32_t> gateway_rtt_ms;
  mav_base::Optional<uint32_t> origin_loss;
  mav_base::Optional<uint32_t> bitrate_health;
  mav_base::Optional<bool> irresistible;
};

// The QoS score of the local video; written as field 37 of the local
// statistics.
struct CompletionLocalQosScore {
  mav_base::Optional<uint32_t> qos_score;
  mav_base::Optional<uint32_t> recovery_speed_s;
  std::vector<CompletionLocalQosBadcase> badcases;
};

// The local user's uplink and device statistics; members are named after
// their field numbers.
struct CompletionLocalStatistics {
  mav_base::Optional<uint32_t> field_1;
  mav_base::Optional<uint32_t> field_40;
  mav_base::Optional<uint32_t> field_2;
  mav_base::Optional<uint32_t> field_4;
  mav_base::Optional<uint32_t> field_5;
  // Written only when not 0.
  mav_base::Optional<uint32_t> field_6;
  mav_base::Optional<uint32_t> field_38;
  mav_base::Optional<uint32_t> field_7;
  mav_base::Optional<uint32_t> field_8;
  mav_base::Optional<uint32_t> field_9;
  // Written only when not 0.
  mav_base::Optional<uint32_t> field_10;
  mav_base::Optional<uint32_t> field_39;
  mav_base::Optional<uint32_t> field_11;
  mav_base::Optional<uint32_t> field_14;
  mav_base::Optional<uint32_t> field_25;
  mav_base::Optional<uint32_t> field_27;
  mav_base::Optional<uint32_t> field_28;
  std::vector<CompletionLocalVideoExtra> video_extras;
  mav_base::Optional<uint32_t> field_30;
  mav_base::Optional<uint32_t> field_31;
  mav_base::Optional<uint32_t> field_32;
  mav_base::Optional<uint32_t> field_33;
  // Never written.
  mav_base::Optional<uint32_t> camera_startup_ms;
  mav_base::Optional<int32_t> field_34;
  mav_base::Optional<int32_t> field_35;
  mav_base::Optional<int32_t> field_36;
  mav_base::Optional<CompletionLocalQosScore> qos_score;
  mav_base::Optional<uint32_t> field_42;
  mav_base::Optional<uint32_t> field_43;
  std::set<int32_t> bad_net_events;
};

// The downlink audio of all remote users together.
struct CompletionRemoteAllStatistics {
  mav_base::Optional<uint32_t> field_1;
  mav_base::Optional<uint32_t> field_2;
  mav_base::Optional<uint32_t> field_3;
  mav_base::Optional<uint32_t> field_4;
  mav_base::Optional<uint32_t> field_5;
  mav_base::Optional<uint32_t> field_6;
  mav_base::Optional<uint32_t> field_7;
  mav_base::Optional<uint32_t> field_8;
  mav_base::Optional<uint32_t> field_9;
  mav_base::Optional<uint32_t> field_10;
  mav_base::Optional<uint32_t> field_11;
  mav_base::Optional<int32_t> field_12;
  mav_base::Optional<int32_t> field_13;
  mav_base::Optional<uint32_t> field_14;
  // Largest number of participants seen; never written.
  uint32_t participants = 1;
};

// One relay of the room's stream to a content delivery network.
struct CompletionPublishCdnInfo {
  mav_base::Optional<uint32_t> field_1;
  mav_base::Optional<uint32_t> field_2;
  mav_base::Optional<uint64_t> field_3;
  mav_base::Optional<uint64_t> field_4;
  mav_base::Optional<int32_t> field_5;
};

// Success of one kind of background transfer.
struct PathSuccessRate {
  PathSuccessRate();
  PathSuccessRate(uint32_t expected, uint32_t successful);

  mav_base::Optional<uint32_t> expected;
  mav_base::Optional<uint32_t> successful;
};

// One room session, as the quality-report service receives it.
struct CompletionReport {
  mav_base::Optional<uint32_t> app_id;
  mav_base::Optional<CompletionUserInfo> user;
  mav_base::Optional<CompletionBasicInfo> basic;
  mav_base::Optional<uint32_t> field_5;
  mav_base::Optional<uint32_t> access_ip;
  mav_base::Optional<uint32_t> access_port;
  mav_base::Optional<uint64_t> report_time_ms;
  mav_base::Optional<uint32_t> random;
  mav_base::Optional<PathEnterRoom> enter_room;
  mav_base::Optional<PathExitRoom> exit_room;
  std::vector<PathRecvVideo> recv_videos;
  std::vector<PathRecvAudio> recv_audios;
  std::vector<CompletionRemoteStatistics> remote_stats;
  mav_base::Optional<std::string> room_id;
  std::vector<CompletionPublishCdnInfo> publish_cdn;
  mav_base::Optional<uint32_t> client_ip;
  std::vector<int32_t> error_codes;
  mav_base::Optional<CompletionLocalStatistics> local_stats;
  std::vector<PathSuccessRate> success_rates;
  std::vector<FunctionUsingMonitor::FunctionInfo> function_infos;
  // Only the second member of each pair is written, in order.
  std::vector<std::pair<FunctionRequestStatsEvent, FunctionRequestStats>>
      function_request_stats;
  mav_base::Optional<CompletionRemoteAllStatistics> remote_all;
};

// The payload of a report request (content type 1001 for completion
// and re-entry reports).
struct CompletionReportRequestContent {
  uint32_t content_type = 0;
  mavel::CopyOnWriteBuffer payload;
};

// The body of the SSO request around one serialized report.
struct CompletionReportRequest {
  uint32_t app_id = 0;
  uint64_t tinyid = 0;
  uint32_t time = 0;
  uint32_t random = 0;
  CompletionReportRequestContent content;
};

// One automatic re-entry into the room after a connection loss.
struct PathReenterRoom {
  mav_base::Optional<uint64_t> reenter_start;
  mav_base::Optional<uint64_t> access_request_start;
  mav_base::Optional<uint64_t> access_request_end;
  mav_base::Optional<uint64_t> enter_request_start;
  mav_base::Optional<uint64_t> enter_request_end;
  mav_base::Optional<uint64_t> reenter_end;
  mav_base::Optional<int32_t> access_result;
  mav_base::Optional<int32_t> enter_result;
  mav_base::Optional<int32_t> reenter_result;
  mav_base::Optional<uint32_t> reason;
  mav_base::Optional<uint32_t> field_11;
  mav_base::Optional<uint32_t> access_ip;
  mav_base::Optional<uint32_t> access_port;
};

// The report that carries finished re-entries.
struct PathReenterRoomReport {
  mav_base::Optional<uint32_t> app_id;
  mav_base::Optional<CompletionUserInfo> user;
  mav_base::Optional<CompletionBasicInfo> basic;
  mav_base::Optional<uint64_t> report_time_ms;
  mav_base::Optional<uint32_t> random;
  std::vector<PathReenterRoom> reenters;
  mav_base::Optional<std::string> room_id;
};

// Each adds the record's fields to `message`; the caller owns the tree.
void Serialize(const CompletionUserInfo& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionExceptionalThreadsInfo& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionBasicInfo& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const PathEnterRoom& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const PathExitRoom& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const PathRecvVideo& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const PathRecvAudio& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionRemoteStatistics& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionLocalVideoExtra& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionLocalQosBadcase& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionLocalQosScore& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionLocalStatistics& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionRemoteAllStatistics& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionPublishCdnInfo& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const PathSuccessRate& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionReport& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionReportRequestContent& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const CompletionReportRequest& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const PathReenterRoom& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const PathReenterRoomReport& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const FunctionUsingMonitor::FunctionInfo& record,
               scoped_refptr<mavel::pb::PbBase> message);
void Serialize(const FunctionRequestStats& record,
               scoped_refptr<mavel::pb::PbBase> message);

}  // namespace vexa

#endif  // VEXA_STATS_COMPLETION_REPORT_H_
