// stats-collect < SCENARIO.json: runs the room's stats collector on a
// scripted signal manager and prints what leaves it.
//
// Keys: "signal" (room_state, connection_state, rtt, up_expected,
// up_received, user_id, tinyid, role, users [{tinyid, media_state}],
// anchors {user id: {rtt, loss}}, own_quality, audio_qos {member: value},
// server "IP:PORT", basic_3, basic_5, stream_values {type: [first,
// second]}, accumulated {tinyid: [block time, block base]}), "system"
// (app_cpu and sys_cpu as fractions, memory, network_type, gateway_rtt,
// iplist_rtt, transport_value, sent_bytes, received_bytes, bandwidth),
// "device" {D1..D8}, "local" and "remote" (records by field name and
// position: A1.., N1.., V1.., L1.., video_qos [3]; S1.., R1.., W1.., W13
// [mode, codec]), "app_stage", "calls" (heartbeat, packets, collect,
// low_performance, in order). An unknown key or a bad value: exit 2.
//
// Prints "heartbeat ...", one "stats_report local=0|1 remote=N tinyids=..."
// per report request, "room_stats section.pos=value ...", one
// "quality user=U q=Q" per entry (local first), "vexa_stats ...", one
// "local_stats ..." and "remote_stats ..." per entry, "low_performance=0|1".
#include <stdio.h>

#include <limits>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/json_reader.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/values.h"
#include "tools/kora-probe/json_probe_util.h"
#include "tools/kora-probe/net/net_probe_util.h"
#include "tools/kora-probe/room_signal/room_signal_commands.h"
#include "vexa/stats/stats_collector.h"

namespace kora_probe {

namespace {

using mav_base::Value;
using vexa::OptDouble;
using vexa::OptI32;
using vexa::OptU32;

// One member of a channel record, named by its position.
using FieldRef = std::variant<uint32_t*,
                              int32_t*,
                              int64_t*,
                              OptU32*,
                              OptI32*,
                              OptDouble*,
                              std::pair<uint32_t, uint32_t>*>;

bool SetField(FieldRef field, const Value& v) {
  return std::visit(
      [&v](auto* target) {
        using T = std::remove_pointer_t<decltype(target)>;
        if constexpr (std::is_same_v<T, OptU32> || std::is_same_v<T, OptI32>) {
          typename T::value_type n;
          if (!GetJsonInteger(v, &n))
            return false;
          *target = n;
          return true;
        } else if constexpr (std::is_same_v<T, OptDouble>) {
          double d;
          if (!GetJsonDouble(v, &d))
            return false;
          *target = d;
          return true;
        } else if constexpr (std::is_same_v<T, std::pair<uint32_t, uint32_t>>) {
          if (!v.is_list() || v.GetList().size() != 2)
            return false;
          return GetJsonInteger(v.GetList()[0], &target->first) &&
                 GetJsonInteger(v.GetList()[1], &target->second);
        } else {
          return GetJsonInteger(v, target);
        }
      },
      field);
}

// "X7" in the table of prefix X: position 7.
bool FieldByPosition(const std::string& key,
                     const std::map<char, std::vector<FieldRef>>& tables,
                     FieldRef* out) {
  if (key.size() < 2)
    return false;
  auto table = tables.find(key[0]);
  unsigned pos;
  if (table == tables.end() || !mav_base::StringToUint(key.substr(1), &pos) ||
      pos < 1 || pos > table->second.size()) {
    return false;
  }
  *out = table->second[pos - 1];
  return true;
}

template <size_t N>
void AddArray(OptU32 (&values)[N], std::vector<FieldRef>* out) {
  for (OptU32& v : values)
    out->push_back(&v);
}

bool Fail(const std::string& what) {
  fprintf(stderr, "stats-collect: %s\n", what.c_str());
  return false;
}

bool ReadLocal(const Value& json, vexa::LocalChannelStats* r) {
  if (!json.is_dict())
    return Fail("a local record is not an object");
  vexa::AudioSourceStats& a = r->audio_source;
  vexa::LocalAudioNetStats& n = r->audio_net;
  vexa::VideoSourceStats& v = r->video_source;
  vexa::LocalVideoNetStats& l = r->video_net;
  const std::map<char, std::vector<FieldRef>> tables = {
      {'A', {&a.bitrate, &a.source_value_2, &a.sample_rate, &a.source_value_4}},
      {'N',
       {&n.all_sent_bitrate, &n.redundancy_rate, &n.server_value_3,
        &n.server_value_4, &n.resend_count, &n.sent_packets,
        &n.server_value_1_minus_2, &n.lost_packets, &n.frame_duration,
        &n.fec_bitrate, &n.arq_bitrate, &n.media_bitrate,
        &n.capture_to_encode_cost, &n.pacing_duration}},
      {'V',
       {&v.source_value_1, &v.frame_rate, &v.bitrate, &v.source_value_4,
        &v.width, &v.height, &v.reference_distance, &v.encode_value,
        &v.codec_type, &v.frame_rate_health, &v.bitrate_health, &v.health_value,
        &v.produce_cost, &v.source_value_14, &v.source_value_15,
        &v.source_value_16, &v.source_value_17, &v.source_value_18}},
      {'L', {&l.server_frame_rate, &l.value_2,           &l.value_3,
             &l.total_bitrate,     &l.fec_ratio,         &l.previous_fec_ratio,
             &l.server_value_7,    &l.server_value_8,    &l.resend_count,
             &l.expected_packets,  &l.lost_packets,      &l.final_lost_packets,
             &l.value_13,          &l.fec_bitrate,       &l.media_bitrate,
             &l.arq_bitrate,       &l.av_timestamp_diff, &l.pacing_span,
             &l.target_bitrate,    &l.min_bitrate}},
  };
  for (const auto [key, value] : json.DictItems()) {
    FieldRef field;
    if (key == "stream_type") {
      if (!GetJsonInteger(value, &r->stream_type))
        return Fail("bad stream_type");
    } else if (key == "video_qos") {
      vexa::LocalVideoQosStats q;
      if (!value.is_list() || value.GetList().size() != 3 ||
          !GetJsonInteger(value.GetList()[0], &q.value_1) ||
          !GetJsonInteger(value.GetList()[1], &q.value_2) ||
          !GetJsonInteger(value.GetList()[2], &q.value_3)) {
        return Fail("bad video_qos");
      }
      r->video_qos = q;
    } else if (!FieldByPosition(key, tables, &field)) {
      return Fail("unknown local key " + key);
    } else if (!SetField(field, value)) {
      return Fail("bad value of " + key);
    }
  }
  return true;
}

bool ReadRemote(const Value& json, vexa::RemoteChannelStats* r) {
  if (!json.is_dict())
    return Fail("a remote record is not an object");
  vexa::RemoteVideoNetStats& n = r->video_net;
  vexa::VideoSinkStats& w = r->video_sink;
  std::map<char, std::vector<FieldRef>> tables;
  AddArray(r->audio_sink.values, &tables['S']);
  std::vector<FieldRef>& rs = tables['R'];
  for (uint32_t& value : n.values)
    rs.push_back(&value);
  rs.insert(rs.end(),
            {&n.render_timestamp_gap, &n.creation_time_ms, &n.expected_frames,
             &n.decodable_frames, &n.av_timestamp_gap});
  std::vector<FieldRef>& ws = tables['W'];
  AddArray(w.values, &ws);
  ws.insert(ws.end(), {&w.mode_codec, &w.value_14, &w.value_15, &w.value_16,
                       &w.value_17, &w.value_18, &w.value_19});
  const std::map<std::string, FieldRef> named = {
      {"audio_bitrate", &r->audio_bitrate},
      {"audio_expected_packets", &r->audio_expected_packets},
      {"audio_received_packets", &r->audio_received_packets},
      {"audio_jitter", &r->audio_jitter},
      {"audio_network_delay", &r->audio_network_delay},
      {"stream_type", &r->stream_type},
  };
  for (const auto [key, value] : json.DictItems()) {
    FieldRef field;
    if (key == "tinyid") {
      if (!GetJsonInteger(value, &r->tinyid))
        return Fail("bad tinyid");
    } else if (key == "user_id") {
      if (!value.is_string())
        return Fail("bad user_id");
      r->user_id = value.GetString();
    } else if (named.count(key)) {
      if (!SetField(named.at(key), value))
        return Fail("bad value of " + key);
    } else if (!FieldByPosition(key, tables, &field)) {
      return Fail("unknown remote key " + key);
    } else if (!SetField(field, value)) {
      return Fail("bad value of " + key);
    }
  }
  return true;
}

// The signal manager as the scenario scripts it; prints what reaches it.
class ScriptedHost : public vexa::StatsCollector::Host {
 public:
  bool ReadSignal(const Value& json);
  bool ReadSystem(const Value& json,
                  vexa::StatsCollector::SystemValues* system);
  bool ReadDevice(const Value& json);

  int GetRoomState() const override { return room_state_; }
  int GetConnectionState() const override { return connection_state_; }
  uint32_t GetRtt() const override { return rtt_; }
  uint32_t GetUpstreamExpectedPackets() const override { return up_expected_; }
  uint32_t GetUpstreamReceivedPackets() const override { return up_received_; }
  std::string GetUserId() const override { return user_id_; }
  uint64_t GetTinyid() const override { return tinyid_; }
  uint32_t GetRole() const override { return role_; }
  std::map<uint64_t, vexa::MediaState> GetUserMediaStates() const override {
    return users_;
  }
  std::map<std::string, vexa::internal::AnchorNetInfo> GetAnchorNetInfo()
      const override {
    return anchors_;
  }
  vexa::VexaQualityInfo GetOwnQuality() const override {
    return {"", own_quality_};
  }
  mav_base::Optional<vexa::AudioQoSControl> GetAudioQosControl()
      const override {
    return audio_qos_;
  }
  mav_base::Optional<mav_net::IPEndPoint> GetServerEndpoint() const override {
    return server_;
  }
  uint32_t GetRoomBasicValue3() const override { return basic_3_; }
  uint32_t GetRoomBasicValue5() const override { return basic_5_; }
  std::pair<uint32_t, uint32_t> GetStreamServerValues(
      int32_t stream_type) const override {
    auto it = stream_values_.find(stream_type);
    return it == stream_values_.end() ? std::pair<uint32_t, uint32_t>()
                                      : it->second;
  }
  uint32_t GetEstimatedBandwidth() override { return bandwidth_; }
  uint32_t GetTransportValue() override { return transport_value_; }
  uint64_t GetSentBytes() override { return sent_bytes_; }
  uint64_t GetReceivedBytes() override { return received_bytes_; }
  uint32_t GetGatewayRtt() override { return gateway_rtt_; }
  uint32_t GetIpListRtt() override { return iplist_rtt_; }
  void RequestStatsReport(
      const mav_base::Optional<vexa::LocalChannelStatsReport>& local,
      const std::vector<vexa::RemoteChannelStatsReport>& remote) override;
  vexa::AudioDeviceStats GetAudioDeviceStats() override { return device_; }
  void OnUpdateRoomStats(const vexa::RoomStats& stats) override;
  bool GetCompletionReporterAccumulatedValue(uint32_t type,
                                             uint64_t tinyid,
                                             int32_t stream_type,
                                             uint32_t* value) override;
  void OnNetworkQuality(
      const std::vector<vexa::VexaQualityInfo>& quality) override;
  void OnStatsCollected(const vexa::VexaStats& stats) override;
  std::string ToString() const override { return "[stats-collect]"; }

 private:
  int room_state_ = 3;
  int connection_state_ = 3;
  uint32_t rtt_ = 0;
  uint32_t up_expected_ = 0;
  uint32_t up_received_ = 0;
  std::string user_id_;
  uint64_t tinyid_ = 0;
  uint32_t role_ = 20;
  std::map<uint64_t, vexa::MediaState> users_;
  std::map<std::string, vexa::internal::AnchorNetInfo> anchors_;
  uint32_t own_quality_ = 0;
  mav_base::Optional<vexa::AudioQoSControl> audio_qos_;
  mav_base::Optional<mav_net::IPEndPoint> server_;
  uint32_t basic_3_ = 0;
  uint32_t basic_5_ = 0;
  std::map<int32_t, std::pair<uint32_t, uint32_t>> stream_values_;
  std::map<uint64_t, std::pair<uint32_t, uint32_t>> accumulated_;
  uint32_t bandwidth_ = 0;
  uint32_t transport_value_ = 0;
  uint64_t sent_bytes_ = 0;
  uint64_t received_bytes_ = 0;
  uint32_t gateway_rtt_ = 0;
  uint32_t iplist_rtt_ = 0;
  vexa::AudioDeviceStats device_;
};

template <typename T>
bool ReadPair(const Value& v, std::pair<T, T>* out) {
  return v.is_list() && v.GetList().size() == 2 &&
         GetJsonInteger(v.GetList()[0], &out->first) &&
         GetJsonInteger(v.GetList()[1], &out->second);
}

bool ScriptedHost::ReadSignal(const Value& json) {
  if (!json.is_dict())
    return Fail("signal is not an object");
  const std::map<std::string, std::variant<int*, uint32_t*, uint64_t*>>
      numbers = {
          {"room_state", &room_state_},
          {"connection_state", &connection_state_},
          {"rtt", &rtt_},
          {"up_expected", &up_expected_},
          {"up_received", &up_received_},
          {"tinyid", &tinyid_},
          {"role", &role_},
          {"own_quality", &own_quality_},
          {"basic_3", &basic_3_},
          {"basic_5", &basic_5_},
      };
  for (const auto [key, value] : json.DictItems()) {
    bool ok = true;
    if (numbers.count(key)) {
      const Value& v = value;  // a binding cannot be captured
      ok = std::visit([&v](auto* t) { return GetJsonInteger(v, t); },
                      numbers.at(key));
    } else if (key == "user_id") {
      ok = value.is_string();
      if (ok)
        user_id_ = value.GetString();
    } else if (key == "users") {
      ok = value.is_list();
      for (const Value& u :
           ok ? value.GetList() : mav_base::span<const Value>()) {
        const Value* id = u.is_dict() ? u.FindKey("tinyid") : nullptr;
        const Value* state = u.is_dict() ? u.FindKey("media_state") : nullptr;
        uint64_t tinyid;
        vexa::MediaState media_state;
        ok = ok && id && state && GetJsonInteger(*id, &tinyid) &&
             GetJsonInteger(*state, &media_state);
        if (ok)
          users_[tinyid] = media_state;
      }
    } else if (key == "anchors") {
      if (!value.is_dict())
        return Fail("bad value of signal.anchors");
      for (const auto [user, info] : value.DictItems()) {
        vexa::internal::AnchorNetInfo a;
        const Value* rtt = info.is_dict() ? info.FindKey("rtt") : nullptr;
        const Value* loss = info.is_dict() ? info.FindKey("loss") : nullptr;
        ok = ok && rtt && loss && GetJsonInteger(*rtt, &a.jitter) &&
             GetJsonInteger(*loss, &a.loss);
        if (ok)
          anchors_[user] = a;
      }
    } else if (key == "audio_qos") {
      vexa::AudioQoSControl q;
      const std::map<std::string, uint32_t*> members = {
          {"reserved", &q.reserved},
          {"encode_bitrate", &q.encode_bitrate},
          {"encoder_value", &q.encoder_value},
          {"fec_ratio", &q.fec_ratio},
          {"fec_depth", &q.fec_depth},
          {"arq_bitrate", &q.arq_bitrate},
          {"pacing_bitrate", &q.pacing_bitrate},
      };
      ok = value.is_dict();
      if (ok) {
        for (const auto [name, n] : value.DictItems()) {
          ok = ok && members.count(name) && GetJsonInteger(n, members.at(name));
        }
      }
      audio_qos_ = q;
    } else if (key == "server") {
      mav_net::IPEndPoint endpoint;
      ok = value.is_string() && ParseEndpoint(value.GetString(), &endpoint);
      if (ok)
        server_ = endpoint;
    } else if (key == "stream_values" || key == "accumulated") {
      ok = value.is_dict();
      if (ok) {
        for (const auto [name, pair] : value.DictItems()) {
          std::pair<uint32_t, uint32_t> p;
          uint64_t id;
          ok = ok && mav_base::StringToUint64(name, &id) && ReadPair(pair, &p);
          if (!ok)
            break;
          if (key == "stream_values")
            stream_values_[static_cast<int32_t>(id)] = p;
          else
            accumulated_[id] = p;
        }
      }
    } else {
      return Fail("unknown signal key " + key);
    }
    if (!ok)
      return Fail("bad value of signal." + key);
  }
  return true;
}

bool ScriptedHost::ReadSystem(const Value& json,
                              vexa::StatsCollector::SystemValues* system) {
  if (!json.is_dict())
    return Fail("system is not an object");
  const std::map<std::string, std::variant<uint32_t*, uint64_t*>> numbers = {
      {"memory", &system->app_memory},
      {"network_type", &system->network_type},
      {"gateway_rtt", &gateway_rtt_},
      {"iplist_rtt", &iplist_rtt_},
      {"transport_value", &transport_value_},
      {"sent_bytes", &sent_bytes_},
      {"received_bytes", &received_bytes_},
      {"bandwidth", &bandwidth_},
  };
  for (const auto [key, value] : json.DictItems()) {
    bool ok;
    if (key == "app_cpu" || key == "sys_cpu") {
      double d = 0;
      ok = GetJsonDouble(value, &d);
      (key == "app_cpu" ? system->app_cpu : system->sys_cpu) =
          static_cast<float>(d);
    } else if (numbers.count(key)) {
      const Value& v = value;  // a binding cannot be captured
      ok = std::visit([&v](auto* t) { return GetJsonInteger(v, t); },
                      numbers.at(key));
    } else {
      return Fail("unknown system key " + key);
    }
    if (!ok)
      return Fail("bad value of system." + key);
  }
  return true;
}

bool ScriptedHost::ReadDevice(const Value& json) {
  if (!json.is_dict())
    return Fail("device is not an object");
  std::map<char, std::vector<FieldRef>> tables;
  AddArray(device_.values, &tables['D']);
  for (const auto [key, value] : json.DictItems()) {
    FieldRef field;
    if (!FieldByPosition(key, tables, &field))
      return Fail("unknown device key " + key);
    if (!SetField(field, value))
      return Fail("bad value of " + key);
  }
  return true;
}

void ScriptedHost::RequestStatsReport(
    const mav_base::Optional<vexa::LocalChannelStatsReport>& local,
    const std::vector<vexa::RemoteChannelStatsReport>& remote) {
  std::string tinyids;
  for (const vexa::RemoteChannelStatsReport& r : remote) {
    if (!tinyids.empty())
      tinyids += ",";
    tinyids += mav_base::NumberToString(r.tinyid);
  }
  printf("stats_report local=%d remote=%zu tinyids=%s\n", local ? 1 : 0,
         remote.size(), tinyids.c_str());
}

bool ScriptedHost::GetCompletionReporterAccumulatedValue(uint32_t type,
                                                         uint64_t tinyid,
                                                         int32_t stream_type,
                                                         uint32_t* value) {
  auto it = accumulated_.find(tinyid);
  if (it == accumulated_.end() || stream_type != vexa::kStreamTypeAudio)
    return false;
  if (type == vexa::StatsCollector::kAudioBlockTime)
    *value = it->second.first;
  else if (type == vexa::StatsCollector::kAudioBlockBase)
    *value = it->second.second;
  else
    return false;
  return true;
}

void ScriptedHost::OnNetworkQuality(
    const std::vector<vexa::VexaQualityInfo>& quality) {
  for (const vexa::VexaQualityInfo& q : quality)
    printf("quality user=%s q=%u\n", q.user_id.c_str(), q.quality);
}

std::string Text(uint32_t v) {
  return mav_base::NumberToString(v);
}
std::string Text(int32_t v) {
  return mav_base::NumberToString(v);
}
std::string Text(uint64_t v) {
  return mav_base::NumberToString(v);
}
std::string Text(double v) {
  return mav_base::StringPrintf("%g", v);
}
std::string Text(const std::string& v) {
  return v;
}

// " name=value" for a set optional.
template <typename T>
void Add(std::string* out,
         const std::string& name,
         const mav_base::Optional<T>& v) {
  if (v)
    *out += " " + name + "=" + Text(*v);
}

void AddUser(std::string* out,
             const std::string& prefix,
             const mav_base::Optional<vexa::RoomUserInfo>& user) {
  if (!user)
    return;
  Add(out, prefix + ".1", user->user_id);
  Add(out, prefix + ".2", user->tinyid);
  Add(out, prefix + ".3", user->role);
}

template <typename... Ts>
void AddPositions(std::string* out,
                  const std::string& prefix,
                  const Ts&... values) {
  int pos = 0;
  (Add(out, prefix + "." + mav_base::NumberToString(++pos), values), ...);
}

void ScriptedHost::OnUpdateRoomStats(const vexa::RoomStats& stats) {
  std::string line = "room_stats";
  AddUser(&line, "user", stats.p1);
  if (const auto& b = stats.p2) {
    AddPositions(&line, "basic", b->p1, b->p2, b->p3, b->p4, b->p5, b->p6,
                 b->p7, b->p8, b->p9, b->p10, b->p11, b->p12, b->p13, b->p14,
                 b->p15, b->p16, b->p17);
  }
  if (const auto& l = stats.p3) {
    AddPositions(&line, "local", l->p1, l->p2, l->p3, l->p4, l->p5, l->p6,
                 l->p7, l->p8, l->p9, l->p10, l->p11, l->p12, l->p13, l->p14,
                 l->p15);
    for (size_t i = 0; i < l->p16.size(); ++i) {
      const vexa::RoomLocalVideoExtraStats& e = l->p16[i];
      AddPositions(&line, "local.16." + mav_base::NumberToString(i), e.p1, e.p2,
                   e.p3, e.p4, e.p5, e.p6, e.p7, e.p8, e.p9, e.p10, e.p11,
                   e.p12, e.p13, e.p14);
    }
    Add(&line, "local.17", l->p17);
    Add(&line, "local.18", l->p18);
    Add(&line, "local.19", l->p19);
    Add(&line, "local.20", l->p20);
    Add(&line, "local.21", l->p21);
    Add(&line, "local.22", l->p22);
    Add(&line, "local.23", l->p23);
    Add(&line, "local.24", l->p24);
    Add(&line, "local.25", l->p25);
  }
  for (size_t i = 0; i < stats.p4.size(); ++i) {
    const vexa::RoomRemoteStats& r = stats.p4[i];
    const std::string prefix = "remote." + mav_base::NumberToString(i);
    AddUser(&line, prefix + ".1", r.p1);
    std::string rest;
    // Position 1 is the user, above.
    AddPositions(&rest, prefix, mav_base::Optional<uint32_t>(), r.p2, r.p3,
                 r.p4, r.p5, r.p6, r.p7, r.p8, r.p9, r.p10, r.p11, r.p12, r.p13,
                 r.p14, r.p15, r.p16, r.p17, r.p18, r.p19, r.p20, r.p21, r.p22,
                 r.p23, r.p24, r.p25, r.p26, r.p27, r.p28, r.p29, r.p30, r.p31,
                 r.p32, r.p33, r.p34, r.p35, r.p36, r.p37, r.p38, r.p39, r.p40);
    line += rest;
  }
  printf("%s\n", line.c_str());
}

void ScriptedHost::OnStatsCollected(const vexa::VexaStats& s) {
  printf(
      "vexa_stats appCpu=%u systemCpu=%u upLoss=%u downLoss=%u rtt=%u "
      "gatewayRtt=%u sentBytes=%llu receivedBytes=%llu server=%s\n",
      s.app_cpu, s.system_cpu, s.up_loss, s.down_loss, s.rtt, s.gateway_rtt,
      static_cast<unsigned long long>(s.sent_bytes),
      static_cast<unsigned long long>(s.received_bytes),
      s.server_address.c_str());
  for (const vexa::VexaLocalStats& l : s.local_stats) {
    printf(
        "local_stats width=%u height=%u frame_rate=%u video_bitrate=%u "
        "audio_sample_rate=%u audio_bitrate=%u channel_value=%u "
        "stream_type=%u audio_capture_flags=%u\n",
        l.width, l.height, l.frame_rate, l.video_bitrate, l.audio_sample_rate,
        l.audio_bitrate, l.channel_value, l.stream_type, l.audio_capture_flags);
  }
  for (const vexa::VexaRemoteStats& r : s.remote_stats) {
    printf(
        "remote_stats user_id=%s audio_packet_loss=%u video_packet_loss=%u "
        "width=%u height=%u frame_rate=%u video_bitrate=%u "
        "audio_sample_rate=%u audio_bitrate=%u jitter_buffer_delay=%u "
        "point_to_point_delay=%u audio_total_block_time=%u "
        "audio_block_rate=%u video_total_block_time=%u video_block_rate=%u "
        "stream_type=%u value_1=%u value_2=%u "
        "remote_network_uplink_loss=%u remote_network_rtt=%u\n",
        r.user_id.c_str(), r.audio_packet_loss, r.video_packet_loss, r.width,
        r.height, r.frame_rate, r.video_bitrate, r.audio_sample_rate,
        r.audio_bitrate, r.jitter_buffer_delay, r.point_to_point_delay,
        r.audio_total_block_time, r.audio_block_rate, r.video_total_block_time,
        r.video_block_rate, r.stream_type, r.value_1, r.value_2,
        r.remote_network_uplink_loss, r.remote_network_rtt);
  }
}

void PrintHeartbeat(const vexa::StatsCollector::StatsForHeartbeat& hb) {
  std::string audio_bitrate = "none";
  std::string audio = "none";
  if (hb.audio_bitrate) {
    audio_bitrate = Text(*hb.audio_bitrate);
    audio = mav_base::StringPrintf("%u,%u,%u,%u", hb.audio_values[0],
                                   hb.audio_values[1], hb.audio_values[2],
                                   hb.audio_values[3]);
  }
  std::string video;
  for (const vexa::VideoStats& v : hb.video_stats) {
    if (!video.empty())
      video += ",";
    for (int i = 0; i < 8; ++i)
      video += (i ? ":" : "") + Text(v.values[i]);
  }
  printf(
      "heartbeat expected=%u received=%u bandwidth=%u system_cpu=%u "
      "audio_bitrate=%s audio=%s video=%s\n",
      hb.expected_packets, hb.received_packets, hb.estimated_bandwidth,
      hb.system_cpu, audio_bitrate.c_str(), audio.c_str(), video.c_str());
}

}  // namespace

int RunStatsCollect(const std::vector<std::string>& args) {
  if (!args.empty()) {
    fprintf(stderr, "usage: stats-collect < SCENARIO.json\n");
    return 2;
  }
  mav_base::Optional<Value> json = mav_base::JSONReader::Read(ReadStdin());
  if (!json || !json->is_dict()) {
    Fail("the scenario is not a JSON object");
    return 2;
  }
  ScriptedHost host;
  vexa::StatsCollector::SystemValues system;
  std::vector<vexa::LocalChannelStats> local;
  std::vector<vexa::RemoteChannelStats> remote;
  std::vector<std::string> calls;
  int32_t app_stage = vexa::kAppStageForeground;
  for (const auto [key, value] : json->DictItems()) {
    bool ok = true;
    if (key == "signal") {
      ok = host.ReadSignal(value);
    } else if (key == "system") {
      ok = host.ReadSystem(value, &system);
    } else if (key == "device") {
      ok = host.ReadDevice(value);
    } else if (key == "local" || key == "remote") {
      ok = value.is_list() || Fail(key + " is not a list");
      for (const Value& item :
           ok ? value.GetList() : mav_base::span<const Value>()) {
        if (key == "local") {
          local.emplace_back();
          ok = ok && ReadLocal(item, &local.back());
        } else {
          remote.emplace_back();
          ok = ok && ReadRemote(item, &remote.back());
        }
      }
    } else if (key == "app_stage") {
      ok = GetJsonInteger(value, &app_stage) || Fail("bad app_stage");
    } else if (key == "calls") {
      ok = value.is_list() || Fail("calls is not a list");
      for (const Value& item :
           ok ? value.GetList() : mav_base::span<const Value>()) {
        ok = ok && (item.is_string() || Fail("a call is not a text"));
        if (ok)
          calls.push_back(item.GetString());
      }
    } else {
      ok = Fail("unknown key " + key);
    }
    if (!ok)
      return 2;
  }
  for (const std::string& call : calls) {
    if (call != "heartbeat" && call != "packets" && call != "collect" &&
        call != "low_performance") {
      Fail("unknown call " + call);
      return 2;
    }
  }

  vexa::StatsCollector collector(&host);
  collector.SetSystemReaderForTesting([system] { return system; });
  collector.SetAppStage(static_cast<vexa::AppStageEvent>(app_stage));
  for (const std::string& call : calls) {
    if (call == "heartbeat") {
      PrintHeartbeat(collector.GetStatsForHeartbeat(local, remote));
    } else if (call == "packets") {
      collector.CollectLocalStreamPacketStats(local);
    } else if (call == "collect") {
      collector.CollectStats(local, remote);
    } else {
      printf("low_performance=%d\n",
             collector.IsLowPerformance(local, remote) ? 1 : 0);
    }
  }
  return 0;
}

}  // namespace kora_probe
