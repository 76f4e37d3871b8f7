#include "vexa/stats/completion_report.h"

#include <math.h>

namespace vexa {

namespace {

// A double goes out as its millionths, truncated toward zero, low 32 bits.
// NaN gives 0 and values beyond 64 bits saturate, so no conversion is
// undefined.
uint32_t DoubleToWire(double value) {
  const double scaled = value * 1000000.0;
  int64_t whole;
  if (isnan(scaled))
    whole = 0;
  else if (scaled >= 9223372036854775808.0)
    whole = INT64_MAX;
  else if (scaled < -9223372036854775808.0)
    whole = INT64_MIN;
  else
    whole = static_cast<int64_t>(scaled);
  return static_cast<uint32_t>(static_cast<uint64_t>(whole));
}

// Signed division, as the service reads these fields.
uint32_t DividedBy1024(uint32_t value) {
  return static_cast<uint32_t>(static_cast<int32_t>(value) / 1024);
}

}  // namespace

PathSuccessRate::PathSuccessRate() = default;

PathSuccessRate::PathSuccessRate(uint32_t expected, uint32_t successful)
    : expected(expected), successful(successful) {}

void Serialize(const CompletionUserInfo& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.user_id)
    message->SetString(1, *record.user_id);
  if (record.tinyid)
    message->SetUInt64(2, *record.tinyid);
  if (record.role)
    message->SetUInt32(3, *record.role);
}

void Serialize(const CompletionExceptionalThreadsInfo& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.business_id)
    message->SetUInt32(1, *record.business_id);
  if (record.watchdog_option)
    message->SetUInt32(2, *record.watchdog_option);
  if (record.value)
    message->SetUInt32(3, *record.value);
  if (record.count)
    message->SetUInt32(4, *record.count);
}

void Serialize(const CompletionBasicInfo& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.sdk_version)
    message->SetString(1, *record.sdk_version);
  if (record.platform_number)
    message->SetUInt32(2, *record.platform_number);
  if (record.platform)
    message->SetString(3, *record.platform);
  if (record.os_version)
    message->SetString(4, *record.os_version);
  if (record.package_name)
    message->SetString(5, *record.package_name);
  if (record.avg_app_cpu)
    message->SetUInt32(6, *record.avg_app_cpu);
  if (record.avg_sys_cpu)
    message->SetUInt32(7, *record.avg_sys_cpu);
  if (record.avg_basic_3)
    message->SetUInt32(8, *record.avg_basic_3);
  if (record.avg_memory)
    message->SetUInt32(9, *record.avg_memory);
  if (record.avg_basic_5)
    message->SetUInt32(10, *record.avg_basic_5);
  if (record.avg_basic_6)
    message->SetUInt32(11, *record.avg_basic_6);
  if (record.network_number_1)
    message->SetUInt32(12, *record.network_number_1);
  if (record.network_number_2)
    message->SetUInt32(25, *record.network_number_2);
  if (record.scene)
    message->SetUInt32(13, *record.scene);
  if (record.duration_ms)
    message->SetUInt32(14, *record.duration_ms);
  if (record.capture_thread_health)
    message->SetUInt32(15, *record.capture_thread_health);
  if (record.play_thread_health)
    message->SetUInt32(16, *record.play_thread_health);
  if (record.network_type)
    message->SetUInt32(17, *record.network_type);
  if (record.avg_basic_11)
    message->SetUInt32(18, *record.avg_basic_11);
  if (record.avg_basic_12)
    message->SetUInt32(19, *record.avg_basic_12);
  if (record.basic_3_highest && record.basic_3_lowest &&
      *record.basic_3_highest >= *record.basic_3_lowest) {
    message->SetUInt32(22, *record.basic_3_highest - *record.basic_3_lowest);
  }
  if (record.main_thread_task_delay_us)
    message->SetUInt32(26, *record.main_thread_task_delay_us);
  if (record.avg_thread_task_delay_us)
    message->SetUInt32(27, *record.avg_thread_task_delay_us);
  if (record.avg_thread_task_jitter_ms)
    message->SetUInt32(28, *record.avg_thread_task_jitter_ms);
  if (record.max_stuck_thread_num)
    message->SetUInt32(29, *record.max_stuck_thread_num);
  if (record.is_memory_leak)
    message->SetUInt32(30, *record.is_memory_leak);
  for (const auto& item : record.exceptional_threads)
    Serialize(item, message->SetMessage(31));
}

void Serialize(const PathEnterRoom& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.join_start)
    message->SetUInt64(1, *record.join_start);
  if (record.mic_start_begin)
    message->SetUInt64(2, *record.mic_start_begin);
  if (record.mic_start_end)
    message->SetUInt64(3, *record.mic_start_end);
  if (record.camera_init_begin)
    message->SetUInt64(4, *record.camera_init_begin);
  if (record.camera_init_end)
    message->SetUInt64(5, *record.camera_init_end);
  if (record.access_request_start)
    message->SetUInt64(8, *record.access_request_start);
  if (record.access_request_end)
    message->SetUInt64(9, *record.access_request_end);
  if (record.enter_request_start)
    message->SetUInt64(10, *record.enter_request_start);
  if (record.enter_request_end)
    message->SetUInt64(11, *record.enter_request_end);
  if (record.first_video_frame_sent)
    message->SetUInt64(12, *record.first_video_frame_sent);
  if (record.user_list_received)
    message->SetUInt64(13, *record.user_list_received);
  if (record.join_end)
    message->SetUInt64(14, *record.join_end);
  if (record.mic_start_result)
    message->SetInt32(15, *record.mic_start_result);
  if (record.audio_api)
    message->SetInt32(22, *record.audio_api);
  if (record.access_result)
    message->SetInt32(18, *record.access_result);
  if (record.enter_result)
    message->SetInt32(19, *record.enter_result);
  if (record.join_result)
    message->SetInt32(20, *record.join_result);
  if (record.abnormal_reenter_count)
    message->SetUInt32(21, *record.abnormal_reenter_count);
  if (record.local_21)
    message->SetInt32(16, *record.local_21);
}

void Serialize(const PathExitRoom& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.leave_start)
    message->SetUInt64(1, *record.leave_start);
  if (record.exit_request_start)
    message->SetUInt64(2, *record.exit_request_start);
  if (record.exit_request_end)
    message->SetUInt64(3, *record.exit_request_end);
  if (record.leave_end)
    message->SetUInt64(8, *record.leave_end);
  if (record.exit_result)
    message->SetInt32(11, *record.exit_result);
  if (record.exit_failed)
    message->SetInt32(12, *record.exit_failed);
}

void Serialize(const PathRecvVideo& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  Serialize(record.user, message->SetMessage(1));
  if (record.stream_type != 0)
    message->SetUInt32(8, record.stream_type);
  if (record.first_packet)
    message->SetUInt64(2, *record.first_packet);
  if (record.first_frame_assembled)
    message->SetUInt64(3, *record.first_frame_assembled);
  if (record.first_frame_decoded)
    message->SetUInt64(4, *record.first_frame_decoded);
  if (record.first_frame_rendered)
    message->SetUInt64(5, *record.first_frame_rendered);
  if (record.wait_start_join)
    message->SetUInt64(6, *record.wait_start_join);
  if (record.wait_start_subscribe)
    message->SetUInt64(7, *record.wait_start_subscribe);
}

void Serialize(const PathRecvAudio& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.user)
    Serialize(*record.user, message->SetMessage(1));
  if (record.join_start)
    message->SetUInt64(2, *record.join_start);
  if (record.first_packet)
    message->SetUInt64(3, *record.first_packet);
  if (record.first_played)
    message->SetUInt64(4, *record.first_played);
}

void Serialize(const CompletionRemoteStatistics& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.user)
    Serialize(*record.user, message->SetMessage(1));
  if (record.field_2)
    message->SetUInt32(2, *record.field_2);
  if (record.field_3)
    message->SetUInt32(3, *record.field_3);
  if (record.field_4)
    message->SetUInt32(4, *record.field_4);
  if (record.field_5)
    message->SetUInt32(5, *record.field_5);
  if (record.field_6)
    message->SetUInt32(6, *record.field_6);
  if (record.field_52)
    message->SetUInt32(52, *record.field_52);
  if (record.field_7)
    message->SetUInt32(7, *record.field_7);
  if (record.field_8)
    message->SetUInt32(8, *record.field_8);
  if (record.field_9)
    message->SetUInt32(9, *record.field_9);
  if (record.field_10)
    message->SetUInt32(10, *record.field_10);
  if (record.field_15)
    message->SetUInt32(15, *record.field_15);
  if (record.field_16)
    message->SetUInt32(16, *record.field_16);
  if (record.field_17)
    message->SetUInt32(17, *record.field_17);
  if (record.field_20)
    message->SetUInt32(20, *record.field_20);
  if (record.field_21)
    message->SetUInt32(21, *record.field_21);
  if (record.field_63)
    message->SetUInt32(63, *record.field_63);
  if (record.field_26)
    message->SetUInt32(26, *record.field_26);
  if (record.field_27)
    message->SetUInt32(27, *record.field_27);
  if (record.field_28)
    message->SetUInt32(28, DividedBy1024(*record.field_28));
  if (record.field_33)
    message->SetUInt32(33, DividedBy1024(*record.field_33));
  if (record.field_42)
    message->SetUInt32(42, *record.field_42);
  if (record.field_43)
    message->SetUInt32(43, *record.field_43);
  if (record.field_44)
    message->SetUInt32(44, *record.field_44);
  if (record.field_46)
    message->SetUInt32(46, *record.field_46);
  if (record.field_47)
    message->SetUInt32(47, *record.field_47);
  if (record.field_51)
    message->SetUInt32(51, *record.field_51);
  if (record.field_53)
    message->SetUInt32(53, *record.field_53);
  if (record.field_54)
    message->SetUInt32(54, *record.field_54);
  if (record.field_56)
    message->SetUInt32(56, *record.field_56);
  if (record.field_57)
    message->SetUInt32(57, *record.field_57);
  if (record.field_55)
    message->SetUInt32(55, *record.field_55);
  if (record.field_58)
    message->SetUInt32(58, *record.field_58);
  if (record.field_59)
    message->SetUInt32(59, DoubleToWire(*record.field_59));
  if (record.field_64)
    message->SetUInt32(64, DoubleToWire(*record.field_64));
  if (record.field_60)
    message->SetUInt32(60, *record.field_60);
  if (record.field_61)
    message->SetUInt32(61, *record.field_61);
  if (record.field_62)
    message->SetUInt32(62, *record.field_62);
  if (record.field_66)
    message->SetUInt32(66, *record.field_66);
  if (record.field_67)
    message->SetUInt32(67, *record.field_67);
  for (int32_t item : record.bad_net_events)
    message->SetInt32(65, item);
}

void Serialize(const CompletionLocalVideoExtra& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.stream_type)
    message->SetUInt32(1, *record.stream_type);
  if (record.field_2)
    message->SetUInt32(2, *record.field_2);
  if (record.field_3)
    message->SetUInt32(3, *record.field_3);
  if (record.field_4)
    message->SetUInt32(4, *record.field_4);
  if (record.uplink_video_delay_ms)
    message->SetUInt32(5, *record.uplink_video_delay_ms);
  if (record.uplink_video_final_loss)
    message->SetUInt32(6, *record.uplink_video_final_loss);
  if (record.field_7)
    message->SetUInt32(7, DoubleToWire(*record.field_7));
  if (record.fps_health)
    message->SetUInt32(8, DoubleToWire(*record.fps_health));
  if (record.bitrate_health)
    message->SetUInt32(9, DoubleToWire(*record.bitrate_health));
  if (record.uplink_time_cost)
    message->SetUInt32(10, *record.uplink_time_cost);
  if (record.expected_packets)
    message->SetUInt32(12, *record.expected_packets);
  if (record.received_packets)
    message->SetUInt32(13, *record.received_packets);
  for (int32_t item : record.bad_net_events)
    message->SetInt32(11, item);
}

void Serialize(const CompletionLocalQosBadcase& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.stream_type)
    message->SetUInt32(1, *record.stream_type);
  if (record.start_s)
    message->SetUInt32(2, *record.start_s);
  if (record.duration_s)
    message->SetUInt32(3, *record.duration_s);
  if (record.server_rtt_ms)
    message->SetUInt32(4, *record.server_rtt_ms);
  if (record.gateway_rtt_ms)
    message->SetUInt32(5, *record.gateway_rtt_ms);
  if (record.origin_loss)
    message->SetUInt32(6, *record.origin_loss);
  if (record.bitrate_health)
    message->SetUInt32(7, *record.bitrate_health);
  if (record.irresistible)
    message->SetBool(8, *record.irresistible);
}

void Serialize(const CompletionLocalQosScore& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.qos_score)
    message->SetUInt32(1, *record.qos_score);
  if (record.recovery_speed_s)
    message->SetUInt32(2, *record.recovery_speed_s);
  for (const auto& item : record.badcases)
    Serialize(item, message->SetMessage(3));
}

void Serialize(const CompletionLocalStatistics& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.field_1)
    message->SetUInt32(1, *record.field_1);
  if (record.field_40)
    message->SetUInt32(40, *record.field_40);
  if (record.field_2)
    message->SetUInt32(2, *record.field_2);
  if (record.field_4)
    message->SetUInt32(4, *record.field_4);
  if (record.field_5)
    message->SetUInt32(5, *record.field_5);
  if (record.field_6 && *record.field_6 != 0)
    message->SetUInt32(6, *record.field_6);
  if (record.field_38)
    message->SetUInt32(38, *record.field_38);
  if (record.field_7)
    message->SetUInt32(7, *record.field_7);
  if (record.field_8)
    message->SetUInt32(8, *record.field_8);
  if (record.field_9)
    message->SetUInt32(9, *record.field_9);
  if (record.field_10 && *record.field_10 != 0)
    message->SetUInt32(10, *record.field_10);
  if (record.field_39)
    message->SetUInt32(39, *record.field_39);
  if (record.field_11)
    message->SetUInt32(11, *record.field_11);
  if (record.field_14)
    message->SetUInt32(14, *record.field_14);
  if (record.field_25)
    message->SetUInt32(25, *record.field_25);
  if (record.field_27)
    message->SetUInt32(27, *record.field_27);
  if (record.field_28)
    message->SetUInt32(28, *record.field_28);
  for (const auto& item : record.video_extras)
    Serialize(item, message->SetMessage(29));
  if (record.field_30)
    message->SetUInt32(30, *record.field_30);
  if (record.field_31)
    message->SetUInt32(31, *record.field_31);
  if (record.field_32)
    message->SetUInt32(32, *record.field_32);
  if (record.field_33)
    message->SetUInt32(33, *record.field_33);
  if (record.field_34)
    message->SetUInt32(34, static_cast<uint32_t>(*record.field_34));
  if (record.field_35)
    message->SetInt32(35, *record.field_35);
  if (record.field_36)
    message->SetUInt32(36, static_cast<uint32_t>(*record.field_36));
  if (record.qos_score)
    Serialize(*record.qos_score, message->SetMessage(37));
  if (record.field_42)
    message->SetUInt32(42, *record.field_42);
  if (record.field_43)
    message->SetUInt32(43, *record.field_43);
  for (int32_t item : record.bad_net_events)
    message->SetInt32(41, item);
}

void Serialize(const CompletionRemoteAllStatistics& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.field_1)
    message->SetUInt32(1, *record.field_1);
  if (record.field_2)
    message->SetUInt32(2, *record.field_2);
  if (record.field_3)
    message->SetUInt32(3, *record.field_3);
  if (record.field_4)
    message->SetUInt32(4, *record.field_4);
  if (record.field_5)
    message->SetUInt32(5, *record.field_5);
  if (record.field_6)
    message->SetUInt32(6, *record.field_6);
  if (record.field_7)
    message->SetUInt32(7, *record.field_7);
  if (record.field_8)
    message->SetUInt32(8, *record.field_8);
  if (record.field_9)
    message->SetUInt32(9, *record.field_9);
  if (record.field_10)
    message->SetUInt32(10, *record.field_10);
  if (record.field_11)
    message->SetUInt32(11, *record.field_11);
  if (record.field_12)
    message->SetInt32(12, *record.field_12);
  if (record.field_13)
    message->SetUInt32(13, static_cast<uint32_t>(*record.field_13));
  if (record.field_14)
    message->SetUInt32(14, *record.field_14);
}

void Serialize(const CompletionPublishCdnInfo& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.field_1)
    message->SetUInt32(1, *record.field_1);
  if (record.field_2)
    message->SetUInt32(2, *record.field_2);
  if (record.field_3)
    message->SetUInt64(3, *record.field_3);
  if (record.field_4)
    message->SetUInt64(4, *record.field_4);
  if (record.field_5)
    message->SetInt32(5, *record.field_5);
}

void Serialize(const PathSuccessRate& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.expected)
    message->SetUInt32(1, *record.expected);
  if (record.successful)
    message->SetUInt32(2, *record.successful);
}

void Serialize(const CompletionReport& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.app_id)
    message->SetUInt32(1, *record.app_id);
  if (record.user)
    Serialize(*record.user, message->SetMessage(2));
  if (record.basic)
    Serialize(*record.basic, message->SetMessage(3));
  if (record.field_5)
    message->SetUInt32(5, *record.field_5);
  if (record.access_ip)
    message->SetUInt32(4, *record.access_ip);
  if (record.access_port)
    message->SetUInt32(6, *record.access_port);
  if (record.report_time_ms)
    message->SetUInt64(7, *record.report_time_ms);
  if (record.random)
    message->SetUInt32(8, *record.random);
  if (record.enter_room)
    Serialize(*record.enter_room, message->SetMessage(9));
  if (record.exit_room)
    Serialize(*record.exit_room, message->SetMessage(10));
  for (const auto& item : record.recv_videos)
    Serialize(item, message->SetMessage(11));
  for (const auto& item : record.recv_audios)
    Serialize(item, message->SetMessage(15));
  for (const auto& item : record.remote_stats)
    Serialize(item, message->SetMessage(12));
  if (record.room_id)
    message->SetString(13, *record.room_id);
  for (const auto& item : record.publish_cdn)
    Serialize(item, message->SetMessage(14));
  if (record.client_ip)
    message->SetUInt32(16, *record.client_ip);
  for (int32_t item : record.error_codes)
    message->SetInt32(17, item);
  if (record.local_stats)
    Serialize(*record.local_stats, message->SetMessage(18));
  for (const auto& item : record.success_rates)
    Serialize(item, message->SetMessage(19));
  for (const auto& item : record.function_infos)
    Serialize(item, message->SetMessage(20));
  for (const auto& item : record.function_request_stats)
    Serialize(item.second, message->SetMessage(21));
  if (record.remote_all)
    Serialize(*record.remote_all, message->SetMessage(22));
}

void Serialize(const CompletionReportRequestContent& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  message->SetUInt32(1, record.content_type);
  message->SetBytes(2, record.payload.cdata(), record.payload.size());
}

void Serialize(const CompletionReportRequest& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  message->SetUInt32(1, record.app_id);
  message->SetUInt64(2, record.tinyid);
  message->SetUInt32(3, record.time);
  message->SetUInt32(4, record.random);
  Serialize(record.content, message->SetMessage(6));
}

void Serialize(const PathReenterRoom& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.reenter_start)
    message->SetUInt64(1, *record.reenter_start);
  if (record.access_request_start)
    message->SetUInt64(2, *record.access_request_start);
  if (record.access_request_end)
    message->SetUInt64(3, *record.access_request_end);
  if (record.enter_request_start)
    message->SetUInt64(4, *record.enter_request_start);
  if (record.enter_request_end)
    message->SetUInt64(5, *record.enter_request_end);
  if (record.reenter_end)
    message->SetUInt64(6, *record.reenter_end);
  if (record.access_result)
    message->SetInt32(7, *record.access_result);
  if (record.enter_result)
    message->SetInt32(8, *record.enter_result);
  if (record.reenter_result)
    message->SetInt32(9, *record.reenter_result);
  if (record.reason)
    message->SetInt32(10, static_cast<int32_t>(*record.reason));
  if (record.field_11)
    message->SetInt32(11, static_cast<int32_t>(*record.field_11));
  if (record.access_ip)
    message->SetInt32(12, static_cast<int32_t>(*record.access_ip));
  if (record.access_port)
    message->SetInt32(13, static_cast<int32_t>(*record.access_port));
}

void Serialize(const PathReenterRoomReport& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  if (record.app_id)
    message->SetUInt32(1, *record.app_id);
  if (record.user)
    Serialize(*record.user, message->SetMessage(2));
  if (record.basic)
    Serialize(*record.basic, message->SetMessage(3));
  if (record.report_time_ms)
    message->SetUInt64(4, *record.report_time_ms);
  if (record.random)
    message->SetUInt32(5, *record.random);
  for (const auto& item : record.reenters)
    Serialize(item, message->SetMessage(6));
  if (record.room_id)
    message->SetString(7, *record.room_id);
}
void Serialize(const FunctionUsingMonitor::FunctionInfo& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  message->SetUInt32(1, static_cast<uint32_t>(record.code));
  message->SetUInt32(2, record.count);
  if (!record.message.empty())
    message->SetString(3, record.message);
}

void Serialize(const FunctionRequestStats& record,
               scoped_refptr<mavel::pb::PbBase> message) {
  message->SetInt32(1, record.event);
  message->SetUInt32(2, record.avg_cost_ms);
  message->SetUInt32(3, record.max_cost_ms);
  message->SetUInt32(4, record.request_count);
  message->SetUInt32(5, record.success_count);
  if (record.error_codes.empty())
    return;
  // One sub-message: the n-th code pairs with the n-th count.
  scoped_refptr<mavel::pb::PbBase> codes = message->SetMessage(6);
  for (const auto& [code, count] : record.error_codes) {
    codes->SetInt32(1, code);
    codes->SetInt32(2, count);
  }
}

}  // namespace vexa
