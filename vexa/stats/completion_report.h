// The completion report, the re-entry report and the request that carries
// either of them to the quality-report service: plain value records of the
// room engine core, and the writers that put each into a protobuf field
// tree. The field numbers, wire types and presence rules are the service's;
// the member comments name the exceptions (a trailing number is the field
// number on the wire). Optional members are written only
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
  mav_base::Optional<std::string> user_id;  // 1
  mav_base::Optional<uint64_t> tinyid;      // 2
  mav_base::Optional<uint32_t> role;        // 3
};

// One exceptional task-queue record of the thread manager.
struct CompletionExceptionalThreadsInfo {
  mav_base::Optional<uint32_t> business_id;      // 1
  mav_base::Optional<uint32_t> watchdog_option;  // 2
  mav_base::Optional<uint32_t> value;            // 3
  mav_base::Optional<uint32_t> count;            // 4
};

// The local device and process; at most one per report.
struct CompletionBasicInfo {
  mav_base::Optional<std::string> sdk_version;         // 1
  mav_base::Optional<uint32_t> platform_number;        // 2
  mav_base::Optional<std::string> platform;            // 3
  mav_base::Optional<std::string> os_version;          // 4
  mav_base::Optional<std::string> package_name;        // 5
  mav_base::Optional<uint32_t> avg_app_cpu;            // 6
  mav_base::Optional<uint32_t> avg_sys_cpu;            // 7
  mav_base::Optional<uint32_t> avg_basic_3;            // 8
  mav_base::Optional<uint32_t> avg_memory;             // 9
  mav_base::Optional<uint32_t> avg_basic_5;            // 10
  mav_base::Optional<uint32_t> avg_basic_6;            // 11
  mav_base::Optional<uint32_t> network_number_1;       // 12
  mav_base::Optional<uint32_t> network_number_2;       // 25
  mav_base::Optional<uint32_t> scene;                  // 13
  mav_base::Optional<uint32_t> duration_ms;            // 14
  mav_base::Optional<uint32_t> capture_thread_health;  // 15
  mav_base::Optional<uint32_t> play_thread_health;     // 16
  mav_base::Optional<uint32_t> network_type;           // 17
  mav_base::Optional<uint32_t> avg_basic_11;           // 18
  mav_base::Optional<uint32_t> avg_basic_12;           // 19
  // Field 22 is highest - lowest, written only when both are present and
  // highest >= lowest.
  mav_base::Optional<uint32_t> basic_3_highest;
  mav_base::Optional<uint32_t> basic_3_lowest;
  // Kept for the remote-all statistics; never written.
  mav_base::Optional<uint32_t> device_play_delay;
  mav_base::Optional<uint32_t> main_thread_task_delay_us;             // 26
  mav_base::Optional<uint32_t> avg_thread_task_delay_us;              // 27
  mav_base::Optional<uint32_t> avg_thread_task_jitter_ms;             // 28
  mav_base::Optional<uint32_t> max_stuck_thread_num;                  // 29
  mav_base::Optional<uint32_t> is_memory_leak;                        // 30
  std::vector<CompletionExceptionalThreadsInfo> exceptional_threads;  // 31
};

// Milestones of joining, in engine milliseconds.
struct PathEnterRoom {
  mav_base::Optional<uint64_t> join_start;              // 1
  mav_base::Optional<uint64_t> mic_start_begin;         // 2
  mav_base::Optional<uint64_t> mic_start_end;           // 3
  mav_base::Optional<uint64_t> camera_init_begin;       // 4
  mav_base::Optional<uint64_t> camera_init_end;         // 5
  mav_base::Optional<uint64_t> access_request_start;    // 8
  mav_base::Optional<uint64_t> access_request_end;      // 9
  mav_base::Optional<uint64_t> enter_request_start;     // 10
  mav_base::Optional<uint64_t> enter_request_end;       // 11
  mav_base::Optional<uint64_t> first_video_frame_sent;  // 12
  mav_base::Optional<uint64_t> user_list_received;      // 13
  mav_base::Optional<uint64_t> join_end;                // 14
  mav_base::Optional<int32_t> mic_start_result;         // 15
  mav_base::Optional<int32_t> audio_api;                // 22
  mav_base::Optional<int32_t> access_result;            // 18
  mav_base::Optional<int32_t> enter_result;             // 19
  mav_base::Optional<int32_t> join_result;              // 20
  mav_base::Optional<uint32_t> abnormal_reenter_count;  // 21
  mav_base::Optional<int32_t> local_21;                 // 16
};

// Milestones of leaving.
struct PathExitRoom {
  mav_base::Optional<uint64_t> leave_start;         // 1
  mav_base::Optional<uint64_t> exit_request_start;  // 2
  mav_base::Optional<uint64_t> exit_request_end;    // 3
  mav_base::Optional<uint64_t> leave_end;           // 8
  mav_base::Optional<int32_t> exit_result;          // 11
  mav_base::Optional<int32_t> exit_failed;          // 12
};

// First-frame milestones of one received video stream.
struct PathRecvVideo {
  CompletionUserInfo user;  // 1
  // Written only when not 0.
  uint32_t stream_type = 0;                            // 8
  mav_base::Optional<uint64_t> first_packet;           // 2
  mav_base::Optional<uint64_t> first_frame_assembled;  // 3
  mav_base::Optional<uint64_t> first_frame_decoded;    // 4
  mav_base::Optional<uint64_t> first_frame_rendered;   // 5
  mav_base::Optional<uint64_t> wait_start_join;        // 6
  mav_base::Optional<uint64_t> wait_start_subscribe;   // 7
};

// First-frame milestones of one received audio stream.
struct PathRecvAudio {
  mav_base::Optional<CompletionUserInfo> user;  // 1
  mav_base::Optional<uint64_t> join_start;      // 2
  mav_base::Optional<uint64_t> first_packet;    // 3
  mav_base::Optional<uint64_t> first_played;    // 4
};

// Accumulated statistics of one received stream of one remote user
// (one entry per tinyid, role and stream type); members are named after
// their field numbers.
struct CompletionRemoteStatistics {
  mav_base::Optional<CompletionUserInfo> user;  // 1
  mav_base::Optional<uint32_t> field_2;         // 2
  mav_base::Optional<uint32_t> field_3;         // 3
  mav_base::Optional<uint32_t> field_4;         // 4
  mav_base::Optional<uint32_t> field_5;         // 5
  mav_base::Optional<uint32_t> field_6;         // 6
  mav_base::Optional<uint32_t> field_52;        // 52
  mav_base::Optional<uint32_t> field_7;         // 7
  mav_base::Optional<uint32_t> field_8;         // 8
  mav_base::Optional<uint32_t> field_9;         // 9
  mav_base::Optional<uint32_t> field_10;        // 10
  mav_base::Optional<uint32_t> field_15;        // 15
  mav_base::Optional<uint32_t> field_16;        // 16
  mav_base::Optional<uint32_t> field_17;        // 17
  mav_base::Optional<uint32_t> field_20;        // 20
  mav_base::Optional<uint32_t> field_21;        // 21
  mav_base::Optional<uint32_t> field_63;        // 63
  mav_base::Optional<uint32_t> field_26;        // 26
  mav_base::Optional<uint32_t> field_27;        // 27
  // Written divided by 1024.
  mav_base::Optional<uint32_t> field_28;  // 28
  // Written divided by 1024.
  mav_base::Optional<uint32_t> field_33;  // 33
  mav_base::Optional<uint32_t> field_42;  // 42
  mav_base::Optional<uint32_t> field_43;  // 43
  mav_base::Optional<uint32_t> field_44;  // 44
  // Never written.
  mav_base::Optional<uint32_t> after_44;
  mav_base::Optional<uint32_t> field_46;  // 46
  mav_base::Optional<uint32_t> field_47;  // 47
  mav_base::Optional<uint32_t> field_51;  // 51
  mav_base::Optional<uint32_t> field_53;  // 53
  mav_base::Optional<uint32_t> field_54;  // 54
  mav_base::Optional<uint32_t> field_56;  // 56
  mav_base::Optional<uint32_t> field_57;  // 57
  mav_base::Optional<uint32_t> field_55;  // 55
  mav_base::Optional<uint32_t> field_58;  // 58
  mav_base::Optional<double> field_59;    // 59
  mav_base::Optional<double> field_64;    // 64
  mav_base::Optional<uint32_t> field_60;  // 60
  mav_base::Optional<uint32_t> field_61;  // 61
  mav_base::Optional<uint32_t> field_62;  // 62
  mav_base::Optional<uint32_t> field_66;  // 66
  mav_base::Optional<uint32_t> field_67;  // 67
  std::set<int32_t> bad_net_events;       // 65
};

// Statistics of one local video stream (one entry per stream type).
struct CompletionLocalVideoExtra {
  mav_base::Optional<uint32_t> stream_type;              // 1
  mav_base::Optional<uint32_t> field_2;                  // 2
  mav_base::Optional<uint32_t> field_3;                  // 3
  mav_base::Optional<uint32_t> field_4;                  // 4
  mav_base::Optional<uint32_t> uplink_video_delay_ms;    // 5
  mav_base::Optional<uint32_t> uplink_video_final_loss;  // 6
  mav_base::Optional<double> field_7;                    // 7
  mav_base::Optional<double> fps_health;                 // 8
  mav_base::Optional<double> bitrate_health;             // 9
  mav_base::Optional<uint32_t> uplink_time_cost;         // 10
  mav_base::Optional<uint32_t> expected_packets;         // 12
  mav_base::Optional<uint32_t> received_packets;         // 13
  std::set<int32_t> bad_net_events;                      // 11
};

// One stretch of bad quality of a local video stream.
struct CompletionLocalQosBadcase {
  mav_base::Optional<uint32_t> stream_type;     // 1
  mav_base::Optional<uint32_t> start_s;         // 2
  mav_base::Optional<uint32_t> duration_s;      // 3
  mav_base::Optional<uint32_t> server_rtt_ms;   // 4
  mav_base::Optional<uint32_t> gateway_rtt_ms;  // 5
  mav_base::Optional<uint32_t> origin_loss;     // 6
  mav_base::Optional<uint32_t> bitrate_health;  // 7
  mav_base::Optional<bool> irresistible;        // 8
};

// The QoS score of the local video; written as field 37 of the local
// statistics.
struct CompletionLocalQosScore {
  mav_base::Optional<uint32_t> qos_score;           // 1
  mav_base::Optional<uint32_t> recovery_speed_s;    // 2
  std::vector<CompletionLocalQosBadcase> badcases;  // 3
};

// The local user's uplink and device statistics; members are named after
// their field numbers.
struct CompletionLocalStatistics {
  mav_base::Optional<uint32_t> field_1;   // 1
  mav_base::Optional<uint32_t> field_40;  // 40
  mav_base::Optional<uint32_t> field_2;   // 2
  mav_base::Optional<uint32_t> field_4;   // 4
  mav_base::Optional<uint32_t> field_5;   // 5
  // Written only when not 0.
  mav_base::Optional<uint32_t> field_6;   // 6
  mav_base::Optional<uint32_t> field_38;  // 38
  mav_base::Optional<uint32_t> field_7;   // 7
  mav_base::Optional<uint32_t> field_8;   // 8
  mav_base::Optional<uint32_t> field_9;   // 9
  // Written only when not 0.
  mav_base::Optional<uint32_t> field_10;                // 10
  mav_base::Optional<uint32_t> field_39;                // 39
  mav_base::Optional<uint32_t> field_11;                // 11
  mav_base::Optional<uint32_t> field_14;                // 14
  mav_base::Optional<uint32_t> field_25;                // 25
  mav_base::Optional<uint32_t> field_27;                // 27
  mav_base::Optional<uint32_t> field_28;                // 28
  std::vector<CompletionLocalVideoExtra> video_extras;  // 29
  mav_base::Optional<uint32_t> field_30;                // 30
  mav_base::Optional<uint32_t> field_31;                // 31
  mav_base::Optional<uint32_t> field_32;                // 32
  mav_base::Optional<uint32_t> field_33;                // 33
  // Never written.
  mav_base::Optional<uint32_t> camera_startup_ms;
  mav_base::Optional<int32_t> field_34;                   // 34
  mav_base::Optional<int32_t> field_35;                   // 35
  mav_base::Optional<int32_t> field_36;                   // 36
  mav_base::Optional<CompletionLocalQosScore> qos_score;  // 37
  mav_base::Optional<uint32_t> field_42;                  // 42
  mav_base::Optional<uint32_t> field_43;                  // 43
  std::set<int32_t> bad_net_events;                       // 41
};

// The downlink audio of all remote users together.
struct CompletionRemoteAllStatistics {
  mav_base::Optional<uint32_t> field_1;   // 1
  mav_base::Optional<uint32_t> field_2;   // 2
  mav_base::Optional<uint32_t> field_3;   // 3
  mav_base::Optional<uint32_t> field_4;   // 4
  mav_base::Optional<uint32_t> field_5;   // 5
  mav_base::Optional<uint32_t> field_6;   // 6
  mav_base::Optional<uint32_t> field_7;   // 7
  mav_base::Optional<uint32_t> field_8;   // 8
  mav_base::Optional<uint32_t> field_9;   // 9
  mav_base::Optional<uint32_t> field_10;  // 10
  mav_base::Optional<uint32_t> field_11;  // 11
  mav_base::Optional<int32_t> field_12;   // 12
  mav_base::Optional<int32_t> field_13;   // 13
  mav_base::Optional<uint32_t> field_14;  // 14
  // Largest number of participants seen; never written.
  uint32_t participants = 1;
};

// One relay of the room's stream to a content delivery network.
struct CompletionPublishCdnInfo {
  mav_base::Optional<uint32_t> field_1;  // 1
  mav_base::Optional<uint32_t> field_2;  // 2
  mav_base::Optional<uint64_t> field_3;  // 3
  mav_base::Optional<uint64_t> field_4;  // 4
  mav_base::Optional<int32_t> field_5;   // 5
};

// Success of one kind of background transfer.
struct PathSuccessRate {
  PathSuccessRate();
  PathSuccessRate(uint32_t expected, uint32_t successful);

  mav_base::Optional<uint32_t> expected;    // 1
  mav_base::Optional<uint32_t> successful;  // 2
};

// One room session, as the quality-report service receives it.
struct CompletionReport {
  mav_base::Optional<uint32_t> app_id;                             // 1
  mav_base::Optional<CompletionUserInfo> user;                     // 2
  mav_base::Optional<CompletionBasicInfo> basic;                   // 3
  mav_base::Optional<uint32_t> field_5;                            // 5
  mav_base::Optional<uint32_t> access_ip;                          // 4
  mav_base::Optional<uint32_t> access_port;                        // 6
  mav_base::Optional<uint64_t> report_time_ms;                     // 7
  mav_base::Optional<uint32_t> random;                             // 8
  mav_base::Optional<PathEnterRoom> enter_room;                    // 9
  mav_base::Optional<PathExitRoom> exit_room;                      // 10
  std::vector<PathRecvVideo> recv_videos;                          // 11
  std::vector<PathRecvAudio> recv_audios;                          // 15
  std::vector<CompletionRemoteStatistics> remote_stats;            // 12
  mav_base::Optional<std::string> room_id;                         // 13
  std::vector<CompletionPublishCdnInfo> publish_cdn;               // 14
  mav_base::Optional<uint32_t> client_ip;                          // 16
  std::vector<int32_t> error_codes;                                // 17
  mav_base::Optional<CompletionLocalStatistics> local_stats;       // 18
  std::vector<PathSuccessRate> success_rates;                      // 19
  std::vector<FunctionUsingMonitor::FunctionInfo> function_infos;  // 20
  // Only the second member of each pair is written, in order.
  std::vector<std::pair<FunctionRequestStatsEvent, FunctionRequestStats>>
      function_request_stats;                                    // 21
  mav_base::Optional<CompletionRemoteAllStatistics> remote_all;  // 22
};

// The payload of a report request (content type 1001 for completion
// and re-entry reports).
struct CompletionReportRequestContent {
  uint32_t content_type = 0;         // 1
  mavel::CopyOnWriteBuffer payload;  // 2
};

// The body of the SSO request around one serialized report.
struct CompletionReportRequest {
  uint32_t app_id = 0;                     // 1
  uint64_t tinyid = 0;                     // 2
  uint32_t time = 0;                       // 3
  uint32_t random = 0;                     // 4
  CompletionReportRequestContent content;  // 6
};

// One automatic re-entry into the room after a connection loss.
struct PathReenterRoom {
  mav_base::Optional<uint64_t> reenter_start;         // 1
  mav_base::Optional<uint64_t> access_request_start;  // 2
  mav_base::Optional<uint64_t> access_request_end;    // 3
  mav_base::Optional<uint64_t> enter_request_start;   // 4
  mav_base::Optional<uint64_t> enter_request_end;     // 5
  mav_base::Optional<uint64_t> reenter_end;           // 6
  mav_base::Optional<int32_t> access_result;          // 7
  mav_base::Optional<int32_t> enter_result;           // 8
  mav_base::Optional<int32_t> reenter_result;         // 9
  mav_base::Optional<uint32_t> reason;                // 10
  mav_base::Optional<uint32_t> field_11;              // 11
  mav_base::Optional<uint32_t> access_ip;             // 12
  mav_base::Optional<uint32_t> access_port;           // 13
};

// The report that carries finished re-entries.
struct PathReenterRoomReport {
  mav_base::Optional<uint32_t> app_id;            // 1
  mav_base::Optional<CompletionUserInfo> user;    // 2
  mav_base::Optional<CompletionBasicInfo> basic;  // 3
  mav_base::Optional<uint64_t> report_time_ms;    // 4
  mav_base::Optional<uint32_t> random;            // 5
  std::vector<PathReenterRoom> reenters;          // 6
  mav_base::Optional<std::string> room_id;        // 7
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
