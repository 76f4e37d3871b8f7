#include "vexa/signal/stats_report_request.h"

#include <stdlib.h>

#include "vexa/signal/field_read.h"

namespace vexa {

namespace {

using mavel::pb::PbBase;

// Bits per second as the server counts kbit: whole 1024s, times 1000.
uint32_t Kbit(uint32_t bps) {
  return bps / 1024 * 1000;
}

void SetIfNotZero(PbBase* m, int32_t tag, uint32_t value) {
  if (value != 0)
    m->SetUInt32(tag, value);
}

void WriteLocalAudio(PbBase* m, const AudioStatsReport& a) {
  m->SetUInt32(3, Kbit(a.field_3));
  m->SetUInt32(4, Kbit(a.field_4));
  m->SetUInt32(6, a.field_6);
  m->SetUInt32(7, a.field_7);
  m->SetUInt32(9, a.field_9);
  m->SetUInt32(10, a.field_10);
  m->SetUInt32(11, a.field_11);
  m->SetUInt32(12, a.field_12);
  m->SetUInt32(13, a.field_13);
  m->SetUInt32(30, a.field_30);
  m->SetUInt32(33, a.field_33);
  if (a.field_32)
    m->SetUInt32(32, *a.field_32);
  if (a.field_35)
    m->SetUInt32(35, *a.field_35);
  if (a.field_36 && *a.field_36 != 0)
    m->SetUInt32(36, *a.field_36);
}

void WriteLocalVideo(PbBase* m, const VideoStatsReport& v) {
  m->SetUInt32(1, v.field_1);
  m->SetUInt32(2, v.field_2);
  m->SetUInt32(3, v.field_3);
  m->SetUInt32(4, v.field_4);
  m->SetUInt32(5, v.field_5);
  m->SetUInt32(6, v.field_6);
  m->SetUInt32(10, v.field_10);
  m->SetUInt32(13, v.field_13);
  m->SetUInt32(14, v.field_14);
  m->SetUInt32(16, v.field_16);
  m->SetUInt32(17, v.field_17);
  m->SetUInt32(18, v.field_18);
  m->SetUInt32(19, v.field_19);
  m->SetUInt32(20, v.field_20);
  m->SetUInt32(11, Kbit(v.field_11));
  m->SetUInt32(12, Kbit(v.field_12));
  m->SetUInt32(29, Kbit(v.field_29));
  m->SetUInt32(30, Kbit(v.field_30));
  if (v.field_34)
    m->SetInt32(34, *v.field_34);
  if (v.field_33 && *v.field_33 != 0)
    m->SetUInt32(33, *v.field_33);
}

void WriteLocal(PbBase* m, const LocalChannelStatsReport& r) {
  if (r.audio)
    WriteLocalAudio(m->SetMessage(1).get(), *r.audio);
  for (const VideoStatsReport& v : r.video)
    WriteLocalVideo(m->SetMessage(2).get(), v);
  scoped_refptr<PbBase> net = m->SetMessage(3);
  net->SetUInt32(1, Kbit(r.network_field_1));
  net->SetUInt32(2, r.network_field_2);
  net->SetUInt32(3, r.network_field_3);
  SetIfNotZero(net.get(), 5, r.network_field_5);
  SetIfNotZero(net.get(), 7, r.network_field_7);
  for (const QosStatsReport& q : r.qos) {
    scoped_refptr<PbBase> e = net->SetMessage(4);
    if (q.field_10 == 1) {
      e->SetUInt32(8, Kbit(q.field_8));
      e->SetUInt32(9, q.field_9);
    } else {
      e->SetUInt32(5, Kbit(q.field_5));
      e->SetUInt32(6, q.field_6);
    }
    e->SetUInt32(10, q.field_10);
  }
}

void WriteRemoteVideo(PbBase* m, const VideoStatsReport& v) {
  m->SetUInt32(1, v.field_1);
  m->SetUInt32(2, v.field_2);
  m->SetUInt32(4, v.field_4);
  m->SetUInt32(5, v.field_5);
  m->SetUInt32(6, v.field_6);
  m->SetUInt32(13, v.field_13);
  m->SetUInt32(14, v.field_14);
  m->SetUInt32(16, v.field_16);
  m->SetUInt32(17, v.field_17);
  m->SetUInt32(18, v.field_18);
  m->SetUInt32(19, v.field_19);
  m->SetUInt32(20, v.field_20);
  m->SetUInt32(21, v.field_21);
  m->SetUInt32(22, v.field_22);
  m->SetUInt32(24, v.field_24);
  m->SetUInt32(25, v.field_25);
  m->SetUInt32(11, Kbit(v.field_11));
  m->SetUInt32(12, Kbit(v.field_12));
  m->SetUInt32(29, Kbit(v.field_29));
  m->SetUInt32(30, Kbit(v.field_30));
  // Small values are noise; int64 keeps INT32_MIN's magnitude.
  if (v.field_34 && llabs(int64_t{*v.field_34}) > 75)
    m->SetInt32(34, *v.field_34);
  if (v.field_36)
    m->SetUInt32(36, *v.field_36);
}

void WriteRemote(PbBase* m, const RemoteChannelStatsReport& r) {
  scoped_refptr<PbBase> user = m->SetMessage(1);
  user->SetString(1, r.user_id);
  user->SetUInt64(2, r.tinyid);
  if (r.audio) {
    scoped_refptr<PbBase> a = m->SetMessage(4);
    a->SetUInt32(1, Kbit(r.audio->field_1));
    a->SetUInt32(2, r.audio->field_2);
    a->SetUInt32(3, r.audio->field_3);
    a->SetUInt32(6, r.audio->field_6);
    SetIfNotZero(a.get(), 5, r.audio->field_5);
    SetIfNotZero(a.get(), 7, r.audio->field_7);
  }
  const RemoteNetworkStatsReport& n = r.network;
  scoped_refptr<PbBase> net = m->SetMessage(2);
  net->SetUInt32(3, Kbit(n.field_3));
  net->SetUInt32(4, Kbit(n.field_4));
  net->SetUInt32(6, n.field_6);
  net->SetUInt32(7, n.field_7);
  net->SetUInt32(9, n.field_9);
  net->SetUInt32(10, n.field_10);
  net->SetUInt32(11, n.field_11);
  net->SetUInt32(12, n.field_12);
  net->SetUInt32(13, n.field_13);
  net->SetUInt32(14, n.field_14);
  net->SetUInt32(22, n.field_22);
  net->SetUInt32(31, n.field_31);
  net->SetUInt32(25, n.field_25);
  net->SetUInt32(26, n.field_26);
  for (const VideoStatsReport& v : r.video)
    WriteRemoteVideo(m->SetMessage(3).get(), v);
}

void WriteDevice(PbBase* m, const internal::DeviceInfoReport& d) {
  m->SetUInt32(1, d.platform_type);
  m->SetString(2, d.device_name);
  m->SetString(3, d.system_version);
  m->SetUInt32(4, d.network_type);
  m->SetUInt32(5, d.app_cpu);
  m->SetUInt32(6, d.system_cpu);
  m->SetUInt32(7, d.app_memory);
  m->SetUInt32(8, d.background_state);
  SetIfNotZero(m, 10, d.task_cost_ms);
  m->SetUInt32(11, d.audio_value);
  m->SetUInt32(12, d.remote_value);
  SetIfNotZero(m, 13, d.task_delay_us);
}

void WriteEvent(PbBase* m, const EventReport& e) {
  m->SetUInt32(1, e.event_id);
  m->SetUInt64(2, e.time_ms);
  if (!e.message.empty())
    m->SetString(3, e.message);
  m->SetUInt32(4, static_cast<uint32_t>(e.value));
  if (e.param1)
    m->SetUInt32(5, *e.param1);
  if (e.param2)
    m->SetUInt32(6, *e.param2);
  if (e.extra)
    m->SetString(7, *e.extra);
}

}  // namespace

using Builder = StatsReportRequest::Builder;

Builder& Builder::SetSdkVersion(const std::string& version) {
  payload()->SetString(1, version);
  return *this;
}
Builder& Builder::SetSamplingTime(uint64_t time_ms) {
  payload()->SetUInt64(3, time_ms);
  return *this;
}
Builder& Builder::SetAccessServerIp(const std::string& ip) {
  payload()->SetString(9, ip);
  return *this;
}
Builder& Builder::SetClientIp(const std::string& ip) {
  payload()->SetString(10, ip);
  return *this;
}
Builder& Builder::SetStrRoomId(const std::string& room_id) {
  payload()->SetString(11, room_id);
  return *this;
}
Builder& Builder::SetUserId(const std::string& user_id) {
  user_id_ = user_id;
  return *this;
}
Builder& Builder::SetLocalChannelStats(
    const mav_base::Optional<LocalChannelStatsReport>& report) {
  if (report)
    WriteLocal(payload()->SetMessage(6).get(), *report);
  return *this;
}
Builder& Builder::SetRemoteChannelStats(
    const std::vector<RemoteChannelStatsReport>& reports) {
  for (const RemoteChannelStatsReport& r : reports)
    WriteRemote(payload()->SetMessage(7).get(), r);
  return *this;
}
Builder& Builder::SetDeviceInfo(const internal::DeviceInfoReport& device) {
  WriteDevice(payload()->SetMessage(5).get(), device);
  return *this;
}
Builder& Builder::SetEventMessage(const std::vector<EventReport>& events) {
  for (const EventReport& e : events)
    WriteEvent(payload()->SetMessage(8).get(), e);
  return *this;
}

StatsReportRequest Builder::Build() {
  payload()->SetUInt32(2, room_id());
  scoped_refptr<PbBase> user = payload()->SetMessage(4);
  user->SetString(1, user_id_);
  user->SetUInt64(2, tinyid());
  return C2SRequestBuilder::Build();
}

std::vector<internal::AnchorNetInfo>
StatsReportResponse::GetRemoteAnchorNetInfo() {
  std::vector<internal::AnchorNetInfo> out;
  for (const auto& entry : Messages(payload(), 4)) {
    const uint64_t tinyid = signal_internal::ReadUint64(entry.get(), 1);
    if (tinyid == 0)
      continue;
    internal::AnchorNetInfo info;
    info.tinyid = tinyid;
    info.jitter = signal_internal::ReadInt32(entry.get(), 2);
    info.loss = signal_internal::ReadInt32(entry.get(), 3);
    out.push_back(info);
  }
  return out;
}

}  // namespace vexa
