// completion-record NAME < JSON: fills the completion report record NAME
// (CompletionReport, PathEnterRoom, FunctionRequestStats, ...) from a JSON
// object keyed by its field numbers and writes the record's protobuf
// encoding to standard output. Nested records are objects, lists and sets
// arrays, bytes {"hex": ...}; the members without a number go by name
// ("22_high", "22_low", "device_play_delay", "camera_startup_ms",
// "after_44", "participants"); FunctionRequestStats 6 is {"code": count}.
// An unknown record, key or value: exit 2.
#include <stdio.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json/json_reader.h"
#include "base/memory/scoped_refptr.h"
#include "base/strings/string_number_conversions.h"
#include "base/values.h"
#include "mavel_base/core/pb_encoder.h"
#include "tools/kora-probe/json_probe_util.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "tools/kora-probe/udt_probe_util.h"
#include "vexa/stats/completion_report.h"

namespace kora_probe {

namespace {

template <typename Record>
std::string EncodeRecord(const Record& record) {
  scoped_refptr<mavel::pb::PbEncoder> encoder =
      mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  vexa::Serialize(record, encoder);
  std::string bytes(encoder->BytesSize(), '\0');
  encoder->Encode(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

bool Fill(const mav_base::Value& json, vexa::CompletionUserInfo* record);
bool Fill(const mav_base::Value& json,
          vexa::CompletionExceptionalThreadsInfo* record);
bool Fill(const mav_base::Value& json, vexa::CompletionBasicInfo* record);
bool Fill(const mav_base::Value& json, vexa::PathEnterRoom* record);
bool Fill(const mav_base::Value& json, vexa::PathExitRoom* record);
bool Fill(const mav_base::Value& json, vexa::PathRecvVideo* record);
bool Fill(const mav_base::Value& json, vexa::PathRecvAudio* record);
bool Fill(const mav_base::Value& json,
          vexa::CompletionRemoteStatistics* record);
bool Fill(const mav_base::Value& json, vexa::CompletionLocalVideoExtra* record);
bool Fill(const mav_base::Value& json, vexa::CompletionLocalQosBadcase* record);
bool Fill(const mav_base::Value& json, vexa::CompletionLocalQosScore* record);
bool Fill(const mav_base::Value& json, vexa::CompletionLocalStatistics* record);
bool Fill(const mav_base::Value& json,
          vexa::CompletionRemoteAllStatistics* record);
bool Fill(const mav_base::Value& json, vexa::CompletionPublishCdnInfo* record);
bool Fill(const mav_base::Value& json, vexa::PathSuccessRate* record);
bool Fill(const mav_base::Value& json, vexa::CompletionReport* record);
bool Fill(const mav_base::Value& json,
          vexa::CompletionReportRequestContent* record);
bool Fill(const mav_base::Value& json, vexa::CompletionReportRequest* record);
bool Fill(const mav_base::Value& json, vexa::PathReenterRoom* record);
bool Fill(const mav_base::Value& json, vexa::PathReenterRoomReport* record);
bool Fill(const mav_base::Value& json,
          vexa::FunctionUsingMonitor::FunctionInfo* record);
bool Fill(const mav_base::Value& json, vexa::FunctionRequestStats* record);

bool Get(const mav_base::Value& v, uint32_t* out) {
  return GetJsonInteger(v, out);
}
bool Get(const mav_base::Value& v, int32_t* out) {
  return GetJsonInteger(v, out);
}
bool Get(const mav_base::Value& v, uint64_t* out) {
  return GetJsonInteger(v, out);
}
bool Get(const mav_base::Value& v, double* out) {
  return GetJsonDouble(v, out);
}
bool Get(const mav_base::Value& v, bool* out) {
  if (!v.is_bool())
    return false;
  *out = v.GetBool();
  return true;
}
bool Get(const mav_base::Value& v, std::string* out) {
  if (!v.is_string())
    return false;
  *out = v.GetString();
  return true;
}
bool Get(const mav_base::Value& v, vexa::FunctionRequestStatsEvent* out) {
  int32_t n;
  if (!GetJsonInteger(v, &n))
    return false;
  *out = static_cast<vexa::FunctionRequestStatsEvent>(n);
  return true;
}
bool Get(const mav_base::Value& v, mavel::CopyOnWriteBuffer* out) {
  const std::string* hex = v.is_dict() ? v.FindStringKey("hex") : nullptr;
  std::string bytes;
  if (!hex || (!hex->empty() && !DecodeHexText(*hex, &bytes)))
    return false;
  *out = mavel::CopyOnWriteBuffer(bytes);
  return true;
}
// {"code": count}.
bool Get(const mav_base::Value& v, std::map<int32_t, int32_t>* out) {
  if (!v.is_dict())
    return false;
  for (const auto [key, count] : v.DictItems()) {
    int code;
    int32_t n;
    if (!mav_base::StringToInt(key, &code) || !GetJsonInteger(count, &n))
      return false;
    (*out)[code] = n;
  }
  return true;
}
template <typename Record>
bool Get(const mav_base::Value& v, Record* out) {
  return Fill(v, out);
}
template <typename T>
bool Get(const mav_base::Value& v, mav_base::Optional<T>* out) {
  T value{};
  if (!Get(v, &value))
    return false;
  *out = std::move(value);
  return true;
}
template <typename T>
bool Get(const mav_base::Value& v, std::vector<T>* out) {
  if (!v.is_list())
    return false;
  for (const mav_base::Value& item : v.GetList()) {
    T value{};
    if (!Get(item, &value))
      return false;
    out->push_back(std::move(value));
  }
  return true;
}
bool Get(const mav_base::Value& v, std::set<int32_t>* out) {
  std::vector<int32_t> items;
  if (!Get(v, &items))
    return false;
  out->insert(items.begin(), items.end());
  return true;
}
// The request timing pairs: each record with its own event.
bool Get(const mav_base::Value& v,
         std::vector<std::pair<vexa::FunctionRequestStatsEvent,
                               vexa::FunctionRequestStats>>* out) {
  std::vector<vexa::FunctionRequestStats> items;
  if (!Get(v, &items))
    return false;
  for (const auto& item : items)
    out->emplace_back(item.event, item);
  return true;
}

bool Fill(const mav_base::Value& json, vexa::CompletionUserInfo* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->user_id))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->tinyid))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->role))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionExceptionalThreadsInfo* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->business_id))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->watchdog_option))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->value))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->count))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::CompletionBasicInfo* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->sdk_version))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->platform_number))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->platform))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->os_version))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->package_name))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->avg_app_cpu))
        return false;
    } else if (key == "7") {
      if (!Get(value, &record->avg_sys_cpu))
        return false;
    } else if (key == "8") {
      if (!Get(value, &record->avg_basic_3))
        return false;
    } else if (key == "9") {
      if (!Get(value, &record->avg_memory))
        return false;
    } else if (key == "10") {
      if (!Get(value, &record->avg_basic_5))
        return false;
    } else if (key == "11") {
      if (!Get(value, &record->avg_basic_6))
        return false;
    } else if (key == "12") {
      if (!Get(value, &record->network_number_1))
        return false;
    } else if (key == "25") {
      if (!Get(value, &record->network_number_2))
        return false;
    } else if (key == "13") {
      if (!Get(value, &record->scene))
        return false;
    } else if (key == "14") {
      if (!Get(value, &record->duration_ms))
        return false;
    } else if (key == "15") {
      if (!Get(value, &record->capture_thread_health))
        return false;
    } else if (key == "16") {
      if (!Get(value, &record->play_thread_health))
        return false;
    } else if (key == "17") {
      if (!Get(value, &record->network_type))
        return false;
    } else if (key == "18") {
      if (!Get(value, &record->avg_basic_11))
        return false;
    } else if (key == "19") {
      if (!Get(value, &record->avg_basic_12))
        return false;
    } else if (key == "22_high") {
      if (!Get(value, &record->basic_3_highest))
        return false;
    } else if (key == "22_low") {
      if (!Get(value, &record->basic_3_lowest))
        return false;
    } else if (key == "device_play_delay") {
      if (!Get(value, &record->device_play_delay))
        return false;
    } else if (key == "26") {
      if (!Get(value, &record->main_thread_task_delay_us))
        return false;
    } else if (key == "27") {
      if (!Get(value, &record->avg_thread_task_delay_us))
        return false;
    } else if (key == "28") {
      if (!Get(value, &record->avg_thread_task_jitter_ms))
        return false;
    } else if (key == "29") {
      if (!Get(value, &record->max_stuck_thread_num))
        return false;
    } else if (key == "30") {
      if (!Get(value, &record->is_memory_leak))
        return false;
    } else if (key == "31") {
      if (!Get(value, &record->exceptional_threads))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::PathEnterRoom* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->join_start))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->mic_start_begin))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->mic_start_end))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->camera_init_begin))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->camera_init_end))
        return false;
    } else if (key == "8") {
      if (!Get(value, &record->access_request_start))
        return false;
    } else if (key == "9") {
      if (!Get(value, &record->access_request_end))
        return false;
    } else if (key == "10") {
      if (!Get(value, &record->enter_request_start))
        return false;
    } else if (key == "11") {
      if (!Get(value, &record->enter_request_end))
        return false;
    } else if (key == "12") {
      if (!Get(value, &record->first_video_frame_sent))
        return false;
    } else if (key == "13") {
      if (!Get(value, &record->user_list_received))
        return false;
    } else if (key == "14") {
      if (!Get(value, &record->join_end))
        return false;
    } else if (key == "15") {
      if (!Get(value, &record->mic_start_result))
        return false;
    } else if (key == "22") {
      if (!Get(value, &record->audio_api))
        return false;
    } else if (key == "18") {
      if (!Get(value, &record->access_result))
        return false;
    } else if (key == "19") {
      if (!Get(value, &record->enter_result))
        return false;
    } else if (key == "20") {
      if (!Get(value, &record->join_result))
        return false;
    } else if (key == "21") {
      if (!Get(value, &record->abnormal_reenter_count))
        return false;
    } else if (key == "16") {
      if (!Get(value, &record->local_21))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::PathExitRoom* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->leave_start))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->exit_request_start))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->exit_request_end))
        return false;
    } else if (key == "8") {
      if (!Get(value, &record->leave_end))
        return false;
    } else if (key == "11") {
      if (!Get(value, &record->exit_result))
        return false;
    } else if (key == "12") {
      if (!Get(value, &record->exit_failed))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::PathRecvVideo* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->user))
        return false;
    } else if (key == "8") {
      if (!Get(value, &record->stream_type))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->first_packet))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->first_frame_assembled))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->first_frame_decoded))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->first_frame_rendered))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->wait_start_join))
        return false;
    } else if (key == "7") {
      if (!Get(value, &record->wait_start_subscribe))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::PathRecvAudio* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->user))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->join_start))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->first_packet))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->first_played))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionRemoteStatistics* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->user))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->field_2))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->field_3))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->field_4))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->field_5))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->field_6))
        return false;
    } else if (key == "52") {
      if (!Get(value, &record->field_52))
        return false;
    } else if (key == "7") {
      if (!Get(value, &record->field_7))
        return false;
    } else if (key == "8") {
      if (!Get(value, &record->field_8))
        return false;
    } else if (key == "9") {
      if (!Get(value, &record->field_9))
        return false;
    } else if (key == "10") {
      if (!Get(value, &record->field_10))
        return false;
    } else if (key == "15") {
      if (!Get(value, &record->field_15))
        return false;
    } else if (key == "16") {
      if (!Get(value, &record->field_16))
        return false;
    } else if (key == "17") {
      if (!Get(value, &record->field_17))
        return false;
    } else if (key == "20") {
      if (!Get(value, &record->field_20))
        return false;
    } else if (key == "21") {
      if (!Get(value, &record->field_21))
        return false;
    } else if (key == "63") {
      if (!Get(value, &record->field_63))
        return false;
    } else if (key == "26") {
      if (!Get(value, &record->field_26))
        return false;
    } else if (key == "27") {
      if (!Get(value, &record->field_27))
        return false;
    } else if (key == "28") {
      if (!Get(value, &record->field_28))
        return false;
    } else if (key == "33") {
      if (!Get(value, &record->field_33))
        return false;
    } else if (key == "42") {
      if (!Get(value, &record->field_42))
        return false;
    } else if (key == "43") {
      if (!Get(value, &record->field_43))
        return false;
    } else if (key == "44") {
      if (!Get(value, &record->field_44))
        return false;
    } else if (key == "after_44") {
      if (!Get(value, &record->after_44))
        return false;
    } else if (key == "46") {
      if (!Get(value, &record->field_46))
        return false;
    } else if (key == "47") {
      if (!Get(value, &record->field_47))
        return false;
    } else if (key == "51") {
      if (!Get(value, &record->field_51))
        return false;
    } else if (key == "53") {
      if (!Get(value, &record->field_53))
        return false;
    } else if (key == "54") {
      if (!Get(value, &record->field_54))
        return false;
    } else if (key == "56") {
      if (!Get(value, &record->field_56))
        return false;
    } else if (key == "57") {
      if (!Get(value, &record->field_57))
        return false;
    } else if (key == "55") {
      if (!Get(value, &record->field_55))
        return false;
    } else if (key == "58") {
      if (!Get(value, &record->field_58))
        return false;
    } else if (key == "59") {
      if (!Get(value, &record->field_59))
        return false;
    } else if (key == "64") {
      if (!Get(value, &record->field_64))
        return false;
    } else if (key == "60") {
      if (!Get(value, &record->field_60))
        return false;
    } else if (key == "61") {
      if (!Get(value, &record->field_61))
        return false;
    } else if (key == "62") {
      if (!Get(value, &record->field_62))
        return false;
    } else if (key == "66") {
      if (!Get(value, &record->field_66))
        return false;
    } else if (key == "67") {
      if (!Get(value, &record->field_67))
        return false;
    } else if (key == "65") {
      if (!Get(value, &record->bad_net_events))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionLocalVideoExtra* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->stream_type))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->field_2))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->field_3))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->field_4))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->uplink_video_delay_ms))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->uplink_video_final_loss))
        return false;
    } else if (key == "7") {
      if (!Get(value, &record->field_7))
        return false;
    } else if (key == "8") {
      if (!Get(value, &record->fps_health))
        return false;
    } else if (key == "9") {
      if (!Get(value, &record->bitrate_health))
        return false;
    } else if (key == "10") {
      if (!Get(value, &record->uplink_time_cost))
        return false;
    } else if (key == "12") {
      if (!Get(value, &record->expected_packets))
        return false;
    } else if (key == "13") {
      if (!Get(value, &record->received_packets))
        return false;
    } else if (key == "11") {
      if (!Get(value, &record->bad_net_events))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionLocalQosBadcase* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->stream_type))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->start_s))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->duration_s))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->server_rtt_ms))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->gateway_rtt_ms))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->origin_loss))
        return false;
    } else if (key == "7") {
      if (!Get(value, &record->bitrate_health))
        return false;
    } else if (key == "8") {
      if (!Get(value, &record->irresistible))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::CompletionLocalQosScore* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->qos_score))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->recovery_speed_s))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->badcases))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionLocalStatistics* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->field_1))
        return false;
    } else if (key == "40") {
      if (!Get(value, &record->field_40))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->field_2))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->field_4))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->field_5))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->field_6))
        return false;
    } else if (key == "38") {
      if (!Get(value, &record->field_38))
        return false;
    } else if (key == "7") {
      if (!Get(value, &record->field_7))
        return false;
    } else if (key == "8") {
      if (!Get(value, &record->field_8))
        return false;
    } else if (key == "9") {
      if (!Get(value, &record->field_9))
        return false;
    } else if (key == "10") {
      if (!Get(value, &record->field_10))
        return false;
    } else if (key == "39") {
      if (!Get(value, &record->field_39))
        return false;
    } else if (key == "11") {
      if (!Get(value, &record->field_11))
        return false;
    } else if (key == "14") {
      if (!Get(value, &record->field_14))
        return false;
    } else if (key == "25") {
      if (!Get(value, &record->field_25))
        return false;
    } else if (key == "27") {
      if (!Get(value, &record->field_27))
        return false;
    } else if (key == "28") {
      if (!Get(value, &record->field_28))
        return false;
    } else if (key == "29") {
      if (!Get(value, &record->video_extras))
        return false;
    } else if (key == "30") {
      if (!Get(value, &record->field_30))
        return false;
    } else if (key == "31") {
      if (!Get(value, &record->field_31))
        return false;
    } else if (key == "32") {
      if (!Get(value, &record->field_32))
        return false;
    } else if (key == "33") {
      if (!Get(value, &record->field_33))
        return false;
    } else if (key == "camera_startup_ms") {
      if (!Get(value, &record->camera_startup_ms))
        return false;
    } else if (key == "34") {
      if (!Get(value, &record->field_34))
        return false;
    } else if (key == "35") {
      if (!Get(value, &record->field_35))
        return false;
    } else if (key == "36") {
      if (!Get(value, &record->field_36))
        return false;
    } else if (key == "37") {
      if (!Get(value, &record->qos_score))
        return false;
    } else if (key == "42") {
      if (!Get(value, &record->field_42))
        return false;
    } else if (key == "43") {
      if (!Get(value, &record->field_43))
        return false;
    } else if (key == "41") {
      if (!Get(value, &record->bad_net_events))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionRemoteAllStatistics* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->field_1))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->field_2))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->field_3))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->field_4))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->field_5))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->field_6))
        return false;
    } else if (key == "7") {
      if (!Get(value, &record->field_7))
        return false;
    } else if (key == "8") {
      if (!Get(value, &record->field_8))
        return false;
    } else if (key == "9") {
      if (!Get(value, &record->field_9))
        return false;
    } else if (key == "10") {
      if (!Get(value, &record->field_10))
        return false;
    } else if (key == "11") {
      if (!Get(value, &record->field_11))
        return false;
    } else if (key == "12") {
      if (!Get(value, &record->field_12))
        return false;
    } else if (key == "13") {
      if (!Get(value, &record->field_13))
        return false;
    } else if (key == "14") {
      if (!Get(value, &record->field_14))
        return false;
    } else if (key == "participants") {
      if (!Get(value, &record->participants))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::CompletionPublishCdnInfo* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->field_1))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->field_2))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->field_3))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->field_4))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->field_5))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::PathSuccessRate* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->expected))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->successful))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::CompletionReport* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->app_id))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->user))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->basic))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->field_5))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->access_ip))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->access_port))
        return false;
    } else if (key == "7") {
      if (!Get(value, &record->report_time_ms))
        return false;
    } else if (key == "8") {
      if (!Get(value, &record->random))
        return false;
    } else if (key == "9") {
      if (!Get(value, &record->enter_room))
        return false;
    } else if (key == "10") {
      if (!Get(value, &record->exit_room))
        return false;
    } else if (key == "11") {
      if (!Get(value, &record->recv_videos))
        return false;
    } else if (key == "15") {
      if (!Get(value, &record->recv_audios))
        return false;
    } else if (key == "12") {
      if (!Get(value, &record->remote_stats))
        return false;
    } else if (key == "13") {
      if (!Get(value, &record->room_id))
        return false;
    } else if (key == "14") {
      if (!Get(value, &record->publish_cdn))
        return false;
    } else if (key == "16") {
      if (!Get(value, &record->client_ip))
        return false;
    } else if (key == "17") {
      if (!Get(value, &record->error_codes))
        return false;
    } else if (key == "18") {
      if (!Get(value, &record->local_stats))
        return false;
    } else if (key == "19") {
      if (!Get(value, &record->success_rates))
        return false;
    } else if (key == "20") {
      if (!Get(value, &record->function_infos))
        return false;
    } else if (key == "21") {
      if (!Get(value, &record->function_request_stats))
        return false;
    } else if (key == "22") {
      if (!Get(value, &record->remote_all))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionReportRequestContent* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->content_type))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->payload))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::CompletionReportRequest* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->app_id))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->tinyid))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->time))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->random))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->content))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::PathReenterRoom* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->reenter_start))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->access_request_start))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->access_request_end))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->enter_request_start))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->enter_request_end))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->reenter_end))
        return false;
    } else if (key == "7") {
      if (!Get(value, &record->access_result))
        return false;
    } else if (key == "8") {
      if (!Get(value, &record->enter_result))
        return false;
    } else if (key == "9") {
      if (!Get(value, &record->reenter_result))
        return false;
    } else if (key == "10") {
      if (!Get(value, &record->reason))
        return false;
    } else if (key == "11") {
      if (!Get(value, &record->field_11))
        return false;
    } else if (key == "12") {
      if (!Get(value, &record->access_ip))
        return false;
    } else if (key == "13") {
      if (!Get(value, &record->access_port))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::PathReenterRoomReport* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->app_id))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->user))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->basic))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->report_time_ms))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->random))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->reenters))
        return false;
    } else if (key == "7") {
      if (!Get(value, &record->room_id))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json,
          vexa::FunctionUsingMonitor::FunctionInfo* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->code))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->count))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->message))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::FunctionRequestStats* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    if (key == "1") {
      if (!Get(value, &record->event))
        return false;
    } else if (key == "2") {
      if (!Get(value, &record->avg_cost_ms))
        return false;
    } else if (key == "3") {
      if (!Get(value, &record->max_cost_ms))
        return false;
    } else if (key == "4") {
      if (!Get(value, &record->request_count))
        return false;
    } else if (key == "5") {
      if (!Get(value, &record->success_count))
        return false;
    } else if (key == "6") {
      if (!Get(value, &record->error_codes))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

template <typename Record>
bool Encode(const mav_base::Value& json, std::string* bytes) {
  Record record;
  if (!Fill(json, &record))
    return false;
  *bytes = EncodeRecord(record);
  return true;
}

struct RecordEntry {
  const char* name;
  bool (*encode)(const mav_base::Value& json, std::string* bytes);
};

const RecordEntry kRecords[] = {
    {"CompletionUserInfo", &Encode<vexa::CompletionUserInfo>},
    {"CompletionExceptionalThreadsInfo",
     &Encode<vexa::CompletionExceptionalThreadsInfo>},
    {"CompletionBasicInfo", &Encode<vexa::CompletionBasicInfo>},
    {"PathEnterRoom", &Encode<vexa::PathEnterRoom>},
    {"PathExitRoom", &Encode<vexa::PathExitRoom>},
    {"PathRecvVideo", &Encode<vexa::PathRecvVideo>},
    {"PathRecvAudio", &Encode<vexa::PathRecvAudio>},
    {"CompletionRemoteStatistics", &Encode<vexa::CompletionRemoteStatistics>},
    {"CompletionLocalVideoExtra", &Encode<vexa::CompletionLocalVideoExtra>},
    {"CompletionLocalQosBadcase", &Encode<vexa::CompletionLocalQosBadcase>},
    {"CompletionLocalQosScore", &Encode<vexa::CompletionLocalQosScore>},
    {"CompletionLocalStatistics", &Encode<vexa::CompletionLocalStatistics>},
    {"CompletionRemoteAllStatistics",
     &Encode<vexa::CompletionRemoteAllStatistics>},
    {"CompletionPublishCdnInfo", &Encode<vexa::CompletionPublishCdnInfo>},
    {"PathSuccessRate", &Encode<vexa::PathSuccessRate>},
    {"CompletionReport", &Encode<vexa::CompletionReport>},
    {"CompletionReportRequestContent",
     &Encode<vexa::CompletionReportRequestContent>},
    {"CompletionReportRequest", &Encode<vexa::CompletionReportRequest>},
    {"PathReenterRoom", &Encode<vexa::PathReenterRoom>},
    {"PathReenterRoomReport", &Encode<vexa::PathReenterRoomReport>},
    {"FunctionInfo", &Encode<vexa::FunctionUsingMonitor::FunctionInfo>},
    {"FunctionRequestStats", &Encode<vexa::FunctionRequestStats>},
};

}  // namespace

int RunCompletionRecord(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("completion-record");
  const mav_base::Optional<mav_base::Value> json =
      mav_base::JSONReader::Read(ReadStdin());
  if (!json) {
    fprintf(stderr, "kora-probe completion-record: not JSON\n");
    return 2;
  }
  for (const RecordEntry& entry : kRecords) {
    if (args[0] != entry.name)
      continue;
    std::string bytes;
    if (!entry.encode(*json, &bytes)) {
      fprintf(stderr, "kora-probe completion-record: unknown key or value\n");
      return 2;
    }
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
  }
  fprintf(stderr, "kora-probe completion-record: no record %s\n",
          args[0].c_str());
  return 2;
}

}  // namespace kora_probe
