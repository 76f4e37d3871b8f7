// completion-record NAME < JSON: fills the completion report record NAME
// (CompletionReport, PathEnterRoom, FunctionRequestStats, ...) from a JSON
// object keyed by its field numbers and writes the record's protobuf
// encoding to standard output. Nested records are objects, lists and sets
// arrays, bytes {"hex": ...}; the members without a number go by name
// ("22_high", "22_low", "device_play_delay", "camera_startup_ms",
// "after_44", "participants"); FunctionRequestStats 6 is {"code": count}.
// An unknown record, key or value: exit 2.
#include <stdio.h>

#include <iterator>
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

// One member of a record: its key in the JSON object and its reader.
template <typename Record>
struct Member {
  const char* key;
  bool (*read)(const mav_base::Value& value, Record* record);
};

template <typename T>
struct MemberPointer;
template <typename Record, typename T>
struct MemberPointer<T Record::*> {
  using Class = Record;
};

// Reads the member `kMember` with the Get of its type.
template <auto kMember>
bool ReadMember(const mav_base::Value& value,
                typename MemberPointer<decltype(kMember)>::Class* record) {
  return Get(value, &(record->*kMember));
}

// Fills `record` from a JSON object keyed as `members`; false for a key
// that is not among them or a value its member does not take.
template <typename Record, size_t N>
bool FillMembers(const mav_base::Value& json,
                 const Member<Record> (&members)[N],
                 Record* record) {
  if (!json.is_dict())
    return false;
  for (const auto [key, value] : json.DictItems()) {
    const Member<Record>* member = std::begin(members);
    while (member != std::end(members) && key != member->key)
      ++member;
    if (member == std::end(members) || !member->read(value, record))
      return false;
  }
  return true;
}

bool Fill(const mav_base::Value& json, vexa::CompletionUserInfo* record) {
  using R = vexa::CompletionUserInfo;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::user_id>},
      {"2", ReadMember<&R::tinyid>},
      {"3", ReadMember<&R::role>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionExceptionalThreadsInfo* record) {
  using R = vexa::CompletionExceptionalThreadsInfo;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::business_id>},
      {"2", ReadMember<&R::watchdog_option>},
      {"3", ReadMember<&R::value>},
      {"4", ReadMember<&R::count>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::CompletionBasicInfo* record) {
  using R = vexa::CompletionBasicInfo;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::sdk_version>},
      {"2", ReadMember<&R::platform_number>},
      {"3", ReadMember<&R::platform>},
      {"4", ReadMember<&R::os_version>},
      {"5", ReadMember<&R::package_name>},
      {"6", ReadMember<&R::avg_app_cpu>},
      {"7", ReadMember<&R::avg_sys_cpu>},
      {"8", ReadMember<&R::avg_basic_3>},
      {"9", ReadMember<&R::avg_memory>},
      {"10", ReadMember<&R::avg_basic_5>},
      {"11", ReadMember<&R::avg_basic_6>},
      {"12", ReadMember<&R::network_number_1>},
      {"25", ReadMember<&R::network_number_2>},
      {"13", ReadMember<&R::scene>},
      {"14", ReadMember<&R::duration_ms>},
      {"15", ReadMember<&R::capture_thread_health>},
      {"16", ReadMember<&R::play_thread_health>},
      {"17", ReadMember<&R::network_type>},
      {"18", ReadMember<&R::avg_basic_11>},
      {"19", ReadMember<&R::avg_basic_12>},
      {"22_high", ReadMember<&R::basic_3_highest>},
      {"22_low", ReadMember<&R::basic_3_lowest>},
      {"device_play_delay", ReadMember<&R::device_play_delay>},
      {"26", ReadMember<&R::main_thread_task_delay_us>},
      {"27", ReadMember<&R::avg_thread_task_delay_us>},
      {"28", ReadMember<&R::avg_thread_task_jitter_ms>},
      {"29", ReadMember<&R::max_stuck_thread_num>},
      {"30", ReadMember<&R::is_memory_leak>},
      {"31", ReadMember<&R::exceptional_threads>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::PathEnterRoom* record) {
  using R = vexa::PathEnterRoom;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::join_start>},
      {"2", ReadMember<&R::mic_start_begin>},
      {"3", ReadMember<&R::mic_start_end>},
      {"4", ReadMember<&R::camera_init_begin>},
      {"5", ReadMember<&R::camera_init_end>},
      {"8", ReadMember<&R::access_request_start>},
      {"9", ReadMember<&R::access_request_end>},
      {"10", ReadMember<&R::enter_request_start>},
      {"11", ReadMember<&R::enter_request_end>},
      {"12", ReadMember<&R::first_video_frame_sent>},
      {"13", ReadMember<&R::user_list_received>},
      {"14", ReadMember<&R::join_end>},
      {"15", ReadMember<&R::mic_start_result>},
      {"22", ReadMember<&R::audio_api>},
      {"18", ReadMember<&R::access_result>},
      {"19", ReadMember<&R::enter_result>},
      {"20", ReadMember<&R::join_result>},
      {"21", ReadMember<&R::abnormal_reenter_count>},
      {"16", ReadMember<&R::local_21>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::PathExitRoom* record) {
  using R = vexa::PathExitRoom;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::leave_start>},
      {"2", ReadMember<&R::exit_request_start>},
      {"3", ReadMember<&R::exit_request_end>},
      {"8", ReadMember<&R::leave_end>},
      {"11", ReadMember<&R::exit_result>},
      {"12", ReadMember<&R::exit_failed>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::PathRecvVideo* record) {
  using R = vexa::PathRecvVideo;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::user>},
      {"8", ReadMember<&R::stream_type>},
      {"2", ReadMember<&R::first_packet>},
      {"3", ReadMember<&R::first_frame_assembled>},
      {"4", ReadMember<&R::first_frame_decoded>},
      {"5", ReadMember<&R::first_frame_rendered>},
      {"6", ReadMember<&R::wait_start_join>},
      {"7", ReadMember<&R::wait_start_subscribe>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::PathRecvAudio* record) {
  using R = vexa::PathRecvAudio;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::user>},
      {"2", ReadMember<&R::join_start>},
      {"3", ReadMember<&R::first_packet>},
      {"4", ReadMember<&R::first_played>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionRemoteStatistics* record) {
  using R = vexa::CompletionRemoteStatistics;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::user>},
      {"2", ReadMember<&R::field_2>},
      {"3", ReadMember<&R::field_3>},
      {"4", ReadMember<&R::field_4>},
      {"5", ReadMember<&R::field_5>},
      {"6", ReadMember<&R::field_6>},
      {"52", ReadMember<&R::field_52>},
      {"7", ReadMember<&R::field_7>},
      {"8", ReadMember<&R::field_8>},
      {"9", ReadMember<&R::field_9>},
      {"10", ReadMember<&R::field_10>},
      {"15", ReadMember<&R::field_15>},
      {"16", ReadMember<&R::field_16>},
      {"17", ReadMember<&R::field_17>},
      {"20", ReadMember<&R::field_20>},
      {"21", ReadMember<&R::field_21>},
      {"63", ReadMember<&R::field_63>},
      {"26", ReadMember<&R::field_26>},
      {"27", ReadMember<&R::field_27>},
      {"28", ReadMember<&R::field_28>},
      {"33", ReadMember<&R::field_33>},
      {"42", ReadMember<&R::field_42>},
      {"43", ReadMember<&R::field_43>},
      {"44", ReadMember<&R::field_44>},
      {"after_44", ReadMember<&R::after_44>},
      {"46", ReadMember<&R::field_46>},
      {"47", ReadMember<&R::field_47>},
      {"51", ReadMember<&R::field_51>},
      {"53", ReadMember<&R::field_53>},
      {"54", ReadMember<&R::field_54>},
      {"56", ReadMember<&R::field_56>},
      {"57", ReadMember<&R::field_57>},
      {"55", ReadMember<&R::field_55>},
      {"58", ReadMember<&R::field_58>},
      {"59", ReadMember<&R::field_59>},
      {"64", ReadMember<&R::field_64>},
      {"60", ReadMember<&R::field_60>},
      {"61", ReadMember<&R::field_61>},
      {"62", ReadMember<&R::field_62>},
      {"66", ReadMember<&R::field_66>},
      {"67", ReadMember<&R::field_67>},
      {"65", ReadMember<&R::bad_net_events>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionLocalVideoExtra* record) {
  using R = vexa::CompletionLocalVideoExtra;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::stream_type>},
      {"2", ReadMember<&R::field_2>},
      {"3", ReadMember<&R::field_3>},
      {"4", ReadMember<&R::field_4>},
      {"5", ReadMember<&R::uplink_video_delay_ms>},
      {"6", ReadMember<&R::uplink_video_final_loss>},
      {"7", ReadMember<&R::field_7>},
      {"8", ReadMember<&R::fps_health>},
      {"9", ReadMember<&R::bitrate_health>},
      {"10", ReadMember<&R::uplink_time_cost>},
      {"12", ReadMember<&R::expected_packets>},
      {"13", ReadMember<&R::received_packets>},
      {"11", ReadMember<&R::bad_net_events>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionLocalQosBadcase* record) {
  using R = vexa::CompletionLocalQosBadcase;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::stream_type>},
      {"2", ReadMember<&R::start_s>},
      {"3", ReadMember<&R::duration_s>},
      {"4", ReadMember<&R::server_rtt_ms>},
      {"5", ReadMember<&R::gateway_rtt_ms>},
      {"6", ReadMember<&R::origin_loss>},
      {"7", ReadMember<&R::bitrate_health>},
      {"8", ReadMember<&R::irresistible>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::CompletionLocalQosScore* record) {
  using R = vexa::CompletionLocalQosScore;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::qos_score>},
      {"2", ReadMember<&R::recovery_speed_s>},
      {"3", ReadMember<&R::badcases>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionLocalStatistics* record) {
  using R = vexa::CompletionLocalStatistics;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::field_1>},
      {"40", ReadMember<&R::field_40>},
      {"2", ReadMember<&R::field_2>},
      {"4", ReadMember<&R::field_4>},
      {"5", ReadMember<&R::field_5>},
      {"6", ReadMember<&R::field_6>},
      {"38", ReadMember<&R::field_38>},
      {"7", ReadMember<&R::field_7>},
      {"8", ReadMember<&R::field_8>},
      {"9", ReadMember<&R::field_9>},
      {"10", ReadMember<&R::field_10>},
      {"39", ReadMember<&R::field_39>},
      {"11", ReadMember<&R::field_11>},
      {"14", ReadMember<&R::field_14>},
      {"25", ReadMember<&R::field_25>},
      {"27", ReadMember<&R::field_27>},
      {"28", ReadMember<&R::field_28>},
      {"29", ReadMember<&R::video_extras>},
      {"30", ReadMember<&R::field_30>},
      {"31", ReadMember<&R::field_31>},
      {"32", ReadMember<&R::field_32>},
      {"33", ReadMember<&R::field_33>},
      {"camera_startup_ms", ReadMember<&R::camera_startup_ms>},
      {"34", ReadMember<&R::field_34>},
      {"35", ReadMember<&R::field_35>},
      {"36", ReadMember<&R::field_36>},
      {"37", ReadMember<&R::qos_score>},
      {"42", ReadMember<&R::field_42>},
      {"43", ReadMember<&R::field_43>},
      {"41", ReadMember<&R::bad_net_events>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionRemoteAllStatistics* record) {
  using R = vexa::CompletionRemoteAllStatistics;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::field_1>},
      {"2", ReadMember<&R::field_2>},
      {"3", ReadMember<&R::field_3>},
      {"4", ReadMember<&R::field_4>},
      {"5", ReadMember<&R::field_5>},
      {"6", ReadMember<&R::field_6>},
      {"7", ReadMember<&R::field_7>},
      {"8", ReadMember<&R::field_8>},
      {"9", ReadMember<&R::field_9>},
      {"10", ReadMember<&R::field_10>},
      {"11", ReadMember<&R::field_11>},
      {"12", ReadMember<&R::field_12>},
      {"13", ReadMember<&R::field_13>},
      {"14", ReadMember<&R::field_14>},
      {"participants", ReadMember<&R::participants>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::CompletionPublishCdnInfo* record) {
  using R = vexa::CompletionPublishCdnInfo;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::field_1>}, {"2", ReadMember<&R::field_2>},
      {"3", ReadMember<&R::field_3>}, {"4", ReadMember<&R::field_4>},
      {"5", ReadMember<&R::field_5>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::PathSuccessRate* record) {
  using R = vexa::PathSuccessRate;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::expected>},
      {"2", ReadMember<&R::successful>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::CompletionReport* record) {
  using R = vexa::CompletionReport;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::app_id>},
      {"2", ReadMember<&R::user>},
      {"3", ReadMember<&R::basic>},
      {"5", ReadMember<&R::field_5>},
      {"4", ReadMember<&R::access_ip>},
      {"6", ReadMember<&R::access_port>},
      {"7", ReadMember<&R::report_time_ms>},
      {"8", ReadMember<&R::random>},
      {"9", ReadMember<&R::enter_room>},
      {"10", ReadMember<&R::exit_room>},
      {"11", ReadMember<&R::recv_videos>},
      {"15", ReadMember<&R::recv_audios>},
      {"12", ReadMember<&R::remote_stats>},
      {"13", ReadMember<&R::room_id>},
      {"14", ReadMember<&R::publish_cdn>},
      {"16", ReadMember<&R::client_ip>},
      {"17", ReadMember<&R::error_codes>},
      {"18", ReadMember<&R::local_stats>},
      {"19", ReadMember<&R::success_rates>},
      {"20", ReadMember<&R::function_infos>},
      {"21", ReadMember<&R::function_request_stats>},
      {"22", ReadMember<&R::remote_all>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json,
          vexa::CompletionReportRequestContent* record) {
  using R = vexa::CompletionReportRequestContent;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::content_type>},
      {"2", ReadMember<&R::payload>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::CompletionReportRequest* record) {
  using R = vexa::CompletionReportRequest;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::app_id>},  {"2", ReadMember<&R::tinyid>},
      {"3", ReadMember<&R::time>},    {"4", ReadMember<&R::random>},
      {"6", ReadMember<&R::content>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::PathReenterRoom* record) {
  using R = vexa::PathReenterRoom;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::reenter_start>},
      {"2", ReadMember<&R::access_request_start>},
      {"3", ReadMember<&R::access_request_end>},
      {"4", ReadMember<&R::enter_request_start>},
      {"5", ReadMember<&R::enter_request_end>},
      {"6", ReadMember<&R::reenter_end>},
      {"7", ReadMember<&R::access_result>},
      {"8", ReadMember<&R::enter_result>},
      {"9", ReadMember<&R::reenter_result>},
      {"10", ReadMember<&R::reason>},
      {"11", ReadMember<&R::field_11>},
      {"12", ReadMember<&R::access_ip>},
      {"13", ReadMember<&R::access_port>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::PathReenterRoomReport* record) {
  using R = vexa::PathReenterRoomReport;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::app_id>},  {"2", ReadMember<&R::user>},
      {"3", ReadMember<&R::basic>},   {"4", ReadMember<&R::report_time_ms>},
      {"5", ReadMember<&R::random>},  {"6", ReadMember<&R::reenters>},
      {"7", ReadMember<&R::room_id>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json,
          vexa::FunctionUsingMonitor::FunctionInfo* record) {
  using R = vexa::FunctionUsingMonitor::FunctionInfo;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::code>},
      {"2", ReadMember<&R::count>},
      {"3", ReadMember<&R::message>},
  };
  return FillMembers(json, kMembers, record);
}

bool Fill(const mav_base::Value& json, vexa::FunctionRequestStats* record) {
  using R = vexa::FunctionRequestStats;
  static constexpr Member<R> kMembers[] = {
      {"1", ReadMember<&R::event>},
      {"2", ReadMember<&R::avg_cost_ms>},
      {"3", ReadMember<&R::max_cost_ms>},
      {"4", ReadMember<&R::request_count>},
      {"5", ReadMember<&R::success_count>},
      {"6", ReadMember<&R::error_codes>},
  };
  return FillMembers(json, kMembers, record);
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
