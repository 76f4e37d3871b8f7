#include "vexa/stats/stats_collector.h"

#include <stdlib.h>

#include <algorithm>

#include "base/logging.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/cpu_usage.h"
#include "vexa/internal/internal_types.h"
#include "vexa/internal/internal_utils.h"

namespace vexa {

namespace {

// Above this, a delay or loss goes to the server as 0.
constexpr uint32_t kMaxReportedValue = 500;
// Remote channel reports per collection and per request.
constexpr size_t kMaxRemoteReports = 16;
constexpr size_t kRemoteReportsPerRequest = 8;
// Audio published and muted, and no video: the state & 0x4f.
constexpr MediaState kAudioOnlyMask = 0x4f;
constexpr MediaState kAudioOnlyMuted = 0x48;
constexpr int kRoomStateEntered = 3;
constexpr int kConnectionStateConnected = 3;
constexpr uint32_t kQualityDisconnected = 6;
constexpr uint32_t kLowPerformanceThreshold = 85;

uint32_t Get(const OptU32& v) {
  return v.value_or(0u);
}

uint32_t Percent(float fraction) {
  // A fraction outside 0..1 (a bad reading) must not overflow the cast.
  const float p = fraction * 100;
  if (!(p > 0))
    return 0;
  if (p >= 4294967040.0f)
    return UINT32_MAX;
  return static_cast<uint32_t>(p);
}

uint32_t Gate500(uint32_t v) {
  return v <= kMaxReportedValue ? v : 0;
}

// (expected - received) * 100 / expected; 0 unless received < expected.
uint32_t LossPercent(uint64_t expected, uint64_t received) {
  if (expected == 0 || received >= expected)
    return 0;
  return static_cast<uint32_t>((expected - received) * 100 / expected);
}

uint32_t Ratio(uint64_t numerator, uint64_t factor, uint64_t divisor) {
  if (divisor == 0)
    return 0;
  const uint64_t r = numerator * factor / divisor;
  return r > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(r);
}

uint32_t NonNegative(int32_t v) {
  return v < 0 ? 0 : static_cast<uint32_t>(v);
}

bool IsVideoStream(int32_t type) {
  return type == kStreamTypeBigVideo || type == kStreamTypeSmallVideo ||
         type == kStreamTypeCustomData || type == kStreamTypeSubVideo;
}

// V8 and W13's mode as the room statistics count them.
uint32_t MapEncodeValue(uint32_t v) {
  return v == 1 ? 2 : v == 2 ? 1 : 0;
}

// Expected and received packets of a remote record: audio from the
// mixed-sequence window, the others R14 and R15.
std::pair<uint32_t, uint32_t> RemotePackets(const RemoteChannelStats& r) {
  if (r.stream_type == kStreamTypeAudio)
    return {r.audio_expected_packets, r.audio_received_packets};
  return {r.video_net.values[13], r.video_net.values[14]};
}

// The optional set to `v` when present.
template <typename T, typename U>
void CopyIfSet(const mav_base::Optional<U>& v, mav_base::Optional<T>* out) {
  if (v)
    *out = static_cast<T>(*v);
}

}  // namespace

uint32_t ConvertCodecType(uint32_t codec) {
  return codec > 3 ? 0 : codec + 1;
}

StatsCollector::StatsCollector() : StatsCollector(nullptr) {}

StatsCollector::StatsCollector(Host* host, const mav_base::TickClock* clock)
    : host_(host), clock_(clock) {}

StatsCollector::~StatsCollector() = default;

void StatsCollector::SetSystemReaderForTesting(SystemReader reader) {
  system_reader_ = std::move(reader);
}

int64_t StatsCollector::NowMs() const {
  if (clock_)
    return clock_->NowMs();
  return mav_base::TimeTicks::NowMs();
}

StatsCollector::SystemValues StatsCollector::ReadSystem() const {
  if (system_reader_)
    return system_reader_();
  SystemValues v;
  v.app_cpu = mavel::CpuUsage::GetAppUsage();
  v.sys_cpu = mavel::CpuUsage::GetSysUsage();
  v.app_memory = internal::GetAppMemoryUsage();
  v.network_type = internal::GetNetworkType();
  v.queues = core::ZyThreadManager::GetQueueStatusSummary();
  return v;
}

uint32_t StatsCollector::UpstreamLoss() const {
  return LossPercent(host_->GetUpstreamExpectedPackets(),
                     host_->GetUpstreamReceivedPackets());
}

StatsCollector::StatsForHeartbeat StatsCollector::GetStatsForHeartbeat(
    const std::vector<LocalChannelStats>& local,
    const std::vector<RemoteChannelStats>& remote) {
  StatsForHeartbeat out;
  for (const RemoteChannelStats& r : remote) {
    const auto [expected, received] = RemotePackets(r);
    out.expected_packets += expected;
    out.received_packets += received;
  }
  for (const LocalChannelStats& l : local) {
    if (l.stream_type == kStreamTypeAudio) {
      out.audio_bitrate = Get(l.audio_source.bitrate);
      out.audio_values[0] = l.audio_net.frame_duration;
      out.audio_values[1] = l.audio_net.media_bitrate;
      out.audio_values[2] = l.audio_net.fec_bitrate;
      out.audio_values[3] = l.audio_net.arq_bitrate;
    } else if (IsVideoStream(l.stream_type)) {
      VideoStats v;
      v.values[0] = static_cast<uint32_t>(l.stream_type);
      v.values[1] = Get(l.video_source.frame_rate);
      v.values[2] = Get(l.video_source.bitrate);
      v.values[3] = l.video_source.encode_value;
      v.values[4] = ConvertCodecType(l.video_source.codec_type);
      v.values[5] = l.video_net.arq_bitrate;
      v.values[6] = l.video_net.fec_bitrate;
      v.values[7] = l.video_net.media_bitrate;
      out.video_stats.push_back(v);
    }
  }
  if (host_)
    out.estimated_bandwidth = host_->GetEstimatedBandwidth();
  out.system_cpu = Percent(ReadSystem().sys_cpu);
  return out;
}

void StatsCollector::CollectLocalStreamPacketStats(
    const std::vector<LocalChannelStats>& local) {
  for (const LocalChannelStats& l : local) {
    const bool audio = l.stream_type == kStreamTypeAudio;
    const uint32_t sent =
        audio ? l.audio_net.sent_packets : l.video_net.expected_packets;
    const uint32_t lost =
        audio ? l.audio_net.lost_packets : l.video_net.final_lost_packets;
    std::pair<uint32_t, uint32_t>& entry = stream_packets_[l.stream_type];
    entry.first += sent;
    entry.second += sent >= lost ? sent - lost : 0;
  }
}

void StatsCollector::CollectStats(
    const std::vector<LocalChannelStats>& local,
    const std::vector<RemoteChannelStats>& remote) {
  if (!host_)
    return;
  audio_device_stats_ = host_->GetAudioDeviceStats();
  mav_base::Optional<LocalChannelStatsReport> local_report =
      GetLocalChannelStatsReport(local);
  std::vector<RemoteChannelStatsReport> remote_reports =
      GetRemoteChannelStatsReport(remote);
  if (host_->GetRoomState() == kRoomStateEntered) {
    host_->RequestStatsReport(local_report, {});
    DoRemoteChannelsReport(remote_reports);
  }
  host_->OnUpdateRoomStats(GetRoomStats(local, remote, local_report));
  VexaStats stats = GetVexaStats(local, remote, local_report, remote_reports);
  std::vector<VexaQualityInfo> quality = GetVexaQualityInfo(stats.remote_stats);
  if (host_->GetConnectionState() != kConnectionStateConnected) {
    for (VexaQualityInfo& q : quality)
      q.quality = kQualityDisconnected;
  }
  host_->OnNetworkQuality(quality);
  host_->OnStatsCollected(stats);
}

bool StatsCollector::IsLowPerformance(
    const std::vector<LocalChannelStats>& /*local*/,
    const std::vector<RemoteChannelStats>& /*remote*/) {
  const uint32_t usage = Percent(ReadSystem().sys_cpu);
  const bool low = usage > kLowPerformanceThreshold - 1;
  if (low) {
    LOG(INFO) << ToString() << "LowPerformance, cpu usage:" << usage
              << ", threshold:" << kLowPerformanceThreshold;
  }
  return low;
}

void StatsCollector::SetAppStage(AppStageEvent stage) {
  app_stage_ = stage;
  if (stage == kAppStageForeground)
    foreground_time_ = NowMs();
}

void StatsCollector::NotifyJoinRoomSuccess() {
  join_time_ = NowMs();
}

void StatsCollector::EnableChorus(bool enable) {
  chorus_ = enable;
}

std::string StatsCollector::ToString() const {
  return host_ ? host_->ToString() : std::string();
}

mav_base::Optional<LocalChannelStatsReport>
StatsCollector::GetLocalChannelStatsReport(
    const std::vector<LocalChannelStats>& local) {
  if (local.empty() || !host_)
    return mav_base::nullopt;
  LocalChannelStatsReport report;
  for (const LocalChannelStats& l : local) {
    if (l.stream_type == kStreamTypeAudio) {
      const AudioSourceStats& s = l.audio_source;
      const LocalAudioNetStats& n = l.audio_net;
      const OptU32* d = audio_device_stats_.values;
      AudioStatsReport a;
      a.field_3 = Get(s.bitrate);
      a.field_4 = n.all_sent_bitrate;
      a.field_6 = Get(s.source_value_2);
      a.field_7 = Get(s.source_value_4);
      a.field_9 = n.redundancy_rate;
      a.field_10 = n.server_value_3;
      a.field_11 = n.server_value_4;
      a.field_12 = n.resend_count;
      a.field_13 = n.sent_packets;
      a.field_30 = Gate500(n.server_value_1_minus_2);
      a.field_33 = Gate500(n.lost_packets);
      a.field_32 = n.pacing_duration;
      a.field_35 = d[5];
      a.field_36 = d[6];
      report.audio = a;
    } else if (IsVideoStream(l.stream_type)) {
      const VideoSourceStats& s = l.video_source;
      const LocalVideoNetStats& n = l.video_net;
      VideoStatsReport v;
      v.field_1 = static_cast<uint32_t>(l.stream_type);
      v.field_2 = Get(s.frame_rate);
      v.field_3 = Get(s.source_value_1);
      v.field_4 = Get(s.source_value_4);
      v.field_5 = Get(s.width);
      v.field_6 = Get(s.height);
      v.field_10 = Get(s.reference_distance);
      v.field_11 = Get(s.bitrate);
      v.field_12 = n.total_bitrate;
      v.field_13 = n.server_frame_rate;
      v.field_14 = n.fec_ratio;
      v.field_16 = n.previous_fec_ratio;
      v.field_17 = n.server_value_7;
      v.field_18 = n.server_value_8;
      v.field_19 = n.resend_count;
      v.field_20 = n.expected_packets;
      v.field_21 = Gate500(n.lost_packets);
      v.field_22 = Gate500(n.final_lost_packets);
      v.field_29 = n.fec_bitrate;
      v.field_30 = n.media_bitrate;
      v.field_34 = n.av_timestamp_diff;
      v.field_33 = n.pacing_span;
      report.video.push_back(v);
    }
  }
  report.network_field_1 = host_->GetTransportValue();
  report.network_field_2 = host_->GetRtt();
  report.network_field_3 = UpstreamLoss();
  report.network_field_5 = host_->GetGatewayRtt();
  report.network_field_7 = host_->GetIpListRtt();
  if (mav_base::Optional<AudioQoSControl> audio = host_->GetAudioQosControl()) {
    QosStatsReport q;
    q.field_10 = kStreamTypeAudio;
    q.field_8 = audio->encode_bitrate;
    q.field_9 = audio->fec_ratio;
    report.qos.push_back(q);
  }
  for (const LocalChannelStats& l : local) {
    if (!IsVideoStream(l.stream_type) || !l.video_qos)
      continue;
    QosStatsReport q;
    q.field_10 = static_cast<uint32_t>(l.stream_type);
    q.field_5 = l.video_qos->value_1;
    q.field_6 = l.video_qos->value_2;
    q.field_9 = l.video_qos->value_3;
    report.qos.push_back(q);
  }
  return report;
}

void StatsCollector::AddRemoteVideoValues(
    const RemoteChannelStats& record,
    RemoteChannelStatsReport* report) const {
  const uint32_t* r = record.video_net.values;
  const OptU32* w = record.video_sink.values;
  VideoStatsReport v;
  v.field_1 = static_cast<uint32_t>(record.stream_type);
  v.field_11 = r[0];
  v.field_2 = r[1];
  v.field_4 = r[8];
  v.field_13 = r[2];
  v.field_14 = r[5];
  v.field_16 = r[6];
  v.field_17 = r[7];
  v.field_18 = Gate500(r[3]);
  v.field_19 = Gate500(r[4]);
  v.field_20 = Get(w[0]);
  v.field_5 = Get(w[1]);
  v.field_6 = Get(w[2]);
  v.field_12 = Get(w[3]);
  v.field_21 = Get(w[5]);
  v.field_22 = r[9];
  v.field_34 = record.video_net.render_timestamp_gap;
  // The render-side values need a settled stream: the application in the
  // foreground, and the join, the channel and the last return to the
  // foreground all at least W8 back.
  const int64_t span = Get(w[7]);
  const int64_t now = NowMs();
  if (app_stage_ != kAppStageBackground && now - join_time_ >= span &&
      now - record.video_net.creation_time_ms >= span &&
      now - foreground_time_ >= span) {
    v.field_24 = Get(w[6]);
    v.field_25 = Get(w[7]);
    v.field_36 = w[11];
  }
  report->video.push_back(v);
}

std::vector<RemoteChannelStatsReport>
StatsCollector::GetRemoteChannelStatsReport(
    const std::vector<RemoteChannelStats>& remote) {
  std::vector<RemoteChannelStatsReport> reports;
  if (!host_)
    return reports;
  const OptU32& d4 = audio_device_stats_.values[3];
  auto audio_values = [&d4](const RemoteChannelStats& record) {
    const OptU32* s = record.audio_sink.values;
    AudioStatsReport a;
    a.field_1 = Get(s[0]);
    a.field_2 = Gate500(Get(s[6]));
    a.field_3 = Get(s[9]);
    a.field_6 = Get(s[5]);
    if (d4)
      a.field_5 = *d4;
    if (record.audio_network_delay != 0)
      a.field_7 = record.audio_network_delay + Get(s[9]);
    return a;
  };
  for (const RemoteChannelStats& record : remote) {
    if (record.user_id.empty())
      continue;
    auto it = std::find_if(reports.begin(), reports.end(),
                           [&record](const RemoteChannelStatsReport& r) {
                             return r.tinyid == record.tinyid;
                           });
    if (it == reports.end()) {
      RemoteChannelStatsReport report;
      report.tinyid = record.tinyid;
      report.user_id = record.user_id;
      uint64_t expected = 0;
      uint64_t received = 0;
      uint32_t jitter = 0;
      for (const RemoteChannelStats& other : remote) {
        if (other.tinyid != record.tinyid)
          continue;
        const auto [e, r] = RemotePackets(other);
        expected += e;
        received += r;
        if (other.stream_type == kStreamTypeAudio)
          jitter = other.audio_jitter;
      }
      RemoteNetworkStatsReport& n = report.network;
      n.field_3 = host_->GetTransportValue();
      n.field_6 = host_->GetRtt();
      n.field_7 = LossPercent(expected, received);
      n.field_9 = jitter;
      n.field_10 = host_->GetGatewayRtt();
      n.field_11 = host_->GetIpListRtt();
      reports.push_back(std::move(report));
      it = reports.end() - 1;
    }
    if (record.stream_type == kStreamTypeAudio)
      it->audio = audio_values(record);
    else
      AddRemoteVideoValues(record, &*it);
  }
  return reports;
}

void StatsCollector::DoRemoteChannelsReport(
    std::vector<RemoteChannelStatsReport> reports) {
  if (!host_ || reports.empty())
    return;
  if (reports.size() > kMaxRemoteReports) {
    const std::map<uint64_t, MediaState> states = host_->GetUserMediaStates();
    for (auto it = reports.begin();
         it != reports.end() && reports.size() > kMaxRemoteReports;) {
      auto state = states.find(it->tinyid);
      if (state != states.end() &&
          (state->second & kAudioOnlyMask) == kAudioOnlyMuted) {
        it = reports.erase(it);
      } else {
        ++it;
      }
    }
    if (reports.size() > kMaxRemoteReports)
      reports.resize(kMaxRemoteReports);
  }
  for (size_t i = 0; i < reports.size(); i += kRemoteReportsPerRequest) {
    const size_t end = std::min(reports.size(), i + kRemoteReportsPerRequest);
    host_->RequestStatsReport(mav_base::nullopt,
                              std::vector<RemoteChannelStatsReport>(
                                  reports.begin() + i, reports.begin() + end));
  }
}

void StatsCollector::TakeStreamPackets(int32_t stream_type,
                                       mav_base::Optional<uint32_t>* sent,
                                       mav_base::Optional<uint32_t>* received) {
  std::pair<uint32_t, uint32_t>& entry = stream_packets_[stream_type];
  *sent = entry.first;
  *received = entry.second;
  entry = {0, 0};
}

RoomStats StatsCollector::GetRoomStats(
    const std::vector<LocalChannelStats>& local,
    const std::vector<RemoteChannelStats>& remote,
    const mav_base::Optional<LocalChannelStatsReport>& local_report) {
  RoomStats stats;
  if (!host_)
    return stats;
  const SystemValues system = ReadSystem();
  const OptU32* d = audio_device_stats_.values;

  RoomUserInfo user;
  user.user_id = host_->GetUserId();
  user.tinyid = host_->GetTinyid();
  user.role = host_->GetRole();
  stats.p1 = user;

  RoomBasicInfo basic;
  basic.p1 = Percent(system.app_cpu);
  basic.p2 = Percent(system.sys_cpu);
  basic.p3 = host_->GetRoomBasicValue3();
  basic.p4 = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{system.app_memory} * 1024, UINT32_MAX));
  basic.p5 = host_->GetRoomBasicValue5();
  uint32_t largest_source_value = 0;
  for (const LocalChannelStats& l : local) {
    if (l.stream_type == kStreamTypeAudio) {
      largest_source_value =
          std::max(largest_source_value, Get(l.audio_source.source_value_4));
    } else if (l.stream_type == kStreamTypeBigVideo) {
      largest_source_value =
          std::max(largest_source_value, Get(l.video_source.source_value_4));
    }
  }
  basic.p6 = largest_source_value;
  if (Get(d[2]) != 0)
    basic.p7 = d[2];
  if (Get(d[3]) != 0)
    basic.p8 = d[3];
  if (Get(d[4]) != 0)
    basic.p9 = d[4];
  basic.p10 = system.network_type;
  basic.p12 = host_->GetGatewayRtt();
  basic.p13 = system.queues.main_queue_execution_delay_us;
  basic.p14 = system.queues.avg_execution_delay_us;
  basic.p15 = system.queues.avg_post_interval_deviation_ms;
  basic.p16 = system.queues.abnormal_event_count;

  if (!local.empty()) {
    RoomLocalStats l;
    l.p12 = d[0];
    for (const LocalChannelStats& c : local) {
      const VideoSourceStats& v = c.video_source;
      if (c.stream_type == kStreamTypeBigVideo ||
          c.stream_type == kStreamTypeSubVideo) {
        const bool big = c.stream_type == kStreamTypeBigVideo;
        (big ? l.p2 : l.p7) = Get(v.source_value_1);
        (big ? l.p3 : l.p8) = Get(v.bitrate);
        (big ? l.p4 : l.p9) = MapEncodeValue(v.encode_value);
        (big ? l.p5 : l.p10) = ConvertCodecType(v.codec_type);
        if (v.width && v.height) {
          (big ? l.p6 : l.p11) =
              static_cast<uint32_t>(uint64_t{*v.width} * 65536 + *v.height);
        }
      }
      if (c.stream_type == kStreamTypeAudio) {
        const LocalAudioNetStats& a = c.audio_net;
        if (a.sent_packets != 0 && a.lost_packets <= 499)
          l.p13 = Ratio(a.lost_packets, 1000, a.sent_packets);
        TakeStreamPackets(kStreamTypeAudio, &l.p14, &l.p15);
        l.p18 = a.capture_to_encode_cost;
        if (local_report && local_report->audio) {
          l.p17 = d[5];
          l.p19 = d[6];
          l.p20 = d[7];
        }
      }
    }
    l.p16.clear();
    for (const LocalChannelStats& c : local) {
      if (c.stream_type != kStreamTypeBigVideo &&
          c.stream_type != kStreamTypeSubVideo) {
        continue;
      }
      const VideoSourceStats& v = c.video_source;
      const LocalVideoNetStats& n = c.video_net;
      RoomLocalVideoExtraStats e;
      e.p1 = static_cast<uint32_t>(c.stream_type);
      const auto [first, second] = host_->GetStreamServerValues(c.stream_type);
      e.p2 = second;
      e.p3 = first / 1024;
      e.p4 = n.total_bitrate / 1024;
      e.p5 = n.pacing_span;
      if (n.expected_packets != 0 && n.final_lost_packets < 500)
        e.p6 = Ratio(n.final_lost_packets, 1000, n.expected_packets);
      e.p7 = v.health_value;
      e.p8 = v.frame_rate_health;
      e.p9 = v.bitrate_health;
      e.p10 = v.produce_cost;
      e.p11 = n.target_bitrate;
      e.p12 = n.min_bitrate;
      TakeStreamPackets(c.stream_type, &e.p13, &e.p14);
      l.p16.push_back(e);
      l.p21 = v.source_value_14;
      l.p22 = v.source_value_15;
      l.p23 = v.source_value_16;
      l.p24 = v.source_value_17;
      l.p25 = v.source_value_18;
    }
    stats.p3 = std::move(l);
  }

  uint32_t largest_jitter = 0;
  for (const RemoteChannelStats& r : remote) {
    if (r.user_id.empty())
      continue;
    auto found = std::find_if(
        stats.p4.rbegin(), stats.p4.rend(), [&r](const RoomRemoteStats& e) {
          return e.p1 && e.p1->tinyid == r.tinyid && e.p1->user_id &&
                 *e.p1->user_id == r.user_id &&
                 e.p13 == static_cast<uint32_t>(r.stream_type);
        });
    RoomRemoteStats* e;
    if (found == stats.p4.rend()) {
      RoomRemoteStats added;
      RoomUserInfo u;
      u.user_id = r.user_id;
      u.tinyid = r.tinyid;
      u.role = host_->GetRole();
      added.p1 = u;
      added.p13 = static_cast<uint32_t>(r.stream_type);
      stats.p4.push_back(std::move(added));
      e = &stats.p4.back();
    } else {
      e = &*found;
    }
    if (r.stream_type == kStreamTypeAudio) {
      const OptU32* s = r.audio_sink.values;
      e->p7 = s[11];
      e->p8 = s[14];
      e->p9 = s[16];
      e->p11 = s[9];
      e->p16 = s[13];
      e->p17 = s[0];
      e->p18 = r.audio_bitrate;
      e->p20 = s[12];
      e->p21 = r.audio_network_delay;
      e->p23 = s[18];
      e->p24 = s[19];
      e->p25 = s[20];
      e->p26 = s[21];
      e->p27 = s[7];
      e->p28 = s[8];
      if (s[4] && *s[4] >= 1 && *s[4] <= 4999) {
        const uint32_t expected = *s[4];
        e->p12 = Ratio(Get(s[5]), 100, expected);
        e->p39 = expected;
        // Expected plus recovered less lost; never below 0.
        const int64_t received =
            int64_t{expected} + Get(s[2]) + Get(s[3]) - int64_t{Get(s[5])};
        e->p40 =
            static_cast<uint32_t>(std::clamp<int64_t>(received, 0, UINT32_MAX));
      }
      largest_jitter = std::max(largest_jitter, r.audio_jitter);
    } else if (r.stream_type == kStreamTypeBigVideo ||
               r.stream_type == kStreamTypeSmallVideo ||
               r.stream_type == kStreamTypeSubVideo) {
      const uint32_t* n = r.video_net.values;
      const VideoSinkStats& w = r.video_sink;
      e->p2 = w.values[0];
      e->p3 = w.values[1];
      e->p4 = w.values[2];
      e->p5 = w.values[3];
      e->p6 = w.value_14;
      e->p10 = n[9];
      if (n[13] != 0)
        e->p12 = Ratio(n[3], 100, n[13]);
      e->p14 = MapEncodeValue(w.mode_codec.first);
      e->p15 = ConvertCodecType(w.mode_codec.second);
      e->p19 = w.values[10];
      e->p22 = n[15];
      e->p29 = n[11];
      e->p30 = w.value_15;
      e->p31 = w.value_16;
      e->p32 = w.value_17;
      e->p33 = w.value_18;
      e->p34 = w.value_19;
      const RemoteVideoNetStats& vn = r.video_net;
      if (vn.expected_frames != 0 &&
          vn.expected_frames >= vn.decodable_frames) {
        e->p35 = vn.decodable_frames;
        e->p36 = vn.expected_frames;
      }
      if (vn.render_timestamp_gap) {
        e->p37 =
            static_cast<uint32_t>(llabs(int64_t{*vn.render_timestamp_gap}));
      }
      CopyIfSet(vn.av_timestamp_gap, &e->p38);
      if (n[7] >= 1 && n[7] <= 4999) {
        e->p39 = n[7];
        e->p40 = n[7] >= n[4] ? n[7] - n[4] : 0;
      }
      const uint32_t w6 = Get(w.values[5]);
      if (Get(basic.p6) < w6)
        basic.p6 = w6;
    } else if (r.stream_type == kStreamTypeCustomData) {
      e->p5 = r.video_sink.values[3];
      e->p10 = r.video_net.values[9];
      e->p12 = Ratio(r.video_net.values[3], 100, r.video_net.values[13]);
    }
  }
  basic.p11 = largest_jitter;
  stats.p2 = basic;
  return stats;
}

VexaStats StatsCollector::GetVexaStats(
    const std::vector<LocalChannelStats>& local,
    const std::vector<RemoteChannelStats>& remote,
    const mav_base::Optional<LocalChannelStatsReport>& local_report,
    const std::vector<RemoteChannelStatsReport>& remote_reports) {
  VexaStats stats;
  if (!host_)
    return stats;
  const SystemValues system = ReadSystem();
  stats.app_cpu = Percent(system.app_cpu);
  stats.system_cpu = Percent(system.sys_cpu);
  stats.up_loss = UpstreamLoss();
  stats.rtt = host_->GetRtt();
  stats.gateway_rtt = host_->GetGatewayRtt();
  stats.sent_bytes = host_->GetSentBytes();
  stats.received_bytes = host_->GetReceivedBytes();
  stats.local_report = local_report;
  stats.remote_reports = remote_reports;
  if (mav_base::Optional<mav_net::IPEndPoint> server =
          host_->GetServerEndpoint()) {
    stats.server_address = server->ToStringWithoutPort();
  }

  const std::map<std::string, internal::AnchorNetInfo> anchors =
      host_->GetAnchorNetInfo();
  std::vector<VexaRemoteStats> entries;
  uint64_t audio_expected = 0;
  uint64_t audio_received = 0;
  for (const RemoteChannelStats& r : remote) {
    if (r.stream_type == kStreamTypeAudio) {
      audio_expected += r.audio_expected_packets;
      audio_received += r.audio_received_packets;
    }
    const bool video = r.stream_type == kStreamTypeBigVideo ||
                       r.stream_type == kStreamTypeSmallVideo ||
                       r.stream_type == kStreamTypeSubVideo;
    // Custom data has no entry of its own for the application.
    if (r.user_id.empty() || (!video && r.stream_type != kStreamTypeAudio))
      continue;
    VexaRemoteStats e;
    e.user_id = r.user_id;
    e.stream_type = static_cast<uint32_t>(r.stream_type);
    if (r.stream_type == kStreamTypeAudio) {
      const OptU32* s = r.audio_sink.values;
      e.audio_packet_loss = Get(s[7]) / 10;
      e.audio_bitrate = Get(s[0]) / 1024;
      e.jitter_buffer_delay = Get(s[9]);
      e.audio_sample_rate = Get(s[15]);
      if (r.audio_network_delay != 0)
        e.point_to_point_delay = r.audio_network_delay + Get(s[9]);
      uint32_t block_time = 0;
      uint32_t block_base = 0;
      host_->GetCompletionReporterAccumulatedValue(
          kAudioBlockTime, r.tinyid, kStreamTypeAudio, &block_time);
      host_->GetCompletionReporterAccumulatedValue(
          kAudioBlockBase, r.tinyid, kStreamTypeAudio, &block_base);
      e.audio_total_block_time = block_time;
      e.audio_block_rate = Ratio(block_time, 100, block_base);
    } else {
      const RemoteVideoNetStats& n = r.video_net;
      const VideoSinkStats& w = r.video_sink;
      e.width = Get(w.values[1]);
      e.height = Get(w.values[2]);
      e.frame_rate = n.values[1];
      e.video_bitrate = Get(w.values[3]) / 1024;
      const uint32_t expected = n.values[7];
      const uint32_t lost = n.values[4];
      if (expected != 0 && expected >= lost)
        e.video_packet_loss = Ratio(lost, 100, expected);
      const uint32_t base = Get(w.value_14);
      e.video_total_block_time = Get(w.values[9]);
      e.video_block_rate = Ratio(Get(w.values[9]), 100, base);
      e.value_1 = Get(w.values[10]);
      e.value_2 = Ratio(Get(w.values[10]), 100, base);
    }
    auto anchor = anchors.find(r.user_id);
    if (anchor != anchors.end()) {
      e.remote_network_uplink_loss = NonNegative(anchor->second.loss) / 100;
      e.remote_network_rtt = NonNegative(anchor->second.jitter);
    }
    entries.push_back(std::move(e));
  }
  // A user's audio goes into its video entry; a user without video keeps
  // the audio entry.
  std::vector<bool> merged(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    const VexaRemoteStats& a = entries[i];
    if (a.stream_type != kStreamTypeAudio)
      continue;
    for (VexaRemoteStats& v : entries) {
      if (v.stream_type == kStreamTypeAudio || v.user_id != a.user_id)
        continue;
      v.audio_packet_loss = a.audio_packet_loss;
      v.audio_sample_rate = a.audio_sample_rate;
      v.audio_bitrate = a.audio_bitrate;
      v.jitter_buffer_delay = a.jitter_buffer_delay;
      v.point_to_point_delay = a.point_to_point_delay;
      v.audio_total_block_time = a.audio_total_block_time;
      v.audio_block_rate = a.audio_block_rate;
      merged[i] = true;
      break;
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!merged[i])
      stats.remote_stats.push_back(std::move(entries[i]));
  }
  stats.down_loss = LossPercent(audio_expected, audio_received);

  const LocalChannelStats* audio = nullptr;
  for (const LocalChannelStats& l : local) {
    if (l.stream_type == kStreamTypeAudio)
      audio = &l;
  }
  for (const LocalChannelStats& l : local) {
    if (!IsVideoStream(l.stream_type))
      continue;
    VexaLocalStats e;
    e.width = Get(l.video_source.width);
    e.height = Get(l.video_source.height);
    e.frame_rate = Get(l.video_source.frame_rate);
    e.video_bitrate = Get(l.video_source.bitrate) / 1024;
    e.stream_type = static_cast<uint32_t>(l.stream_type);
    e.channel_value = l.video_net.server_frame_rate;
    stats.local_stats.push_back(e);
  }
  if (stats.local_stats.empty() && audio)
    stats.local_stats.emplace_back();
  const OptU32 capture_state = local_report && local_report->audio
                                   ? local_report->audio->field_35
                                   : OptU32();
  for (VexaLocalStats& e : stats.local_stats) {
    if (audio) {
      e.audio_sample_rate = Get(audio->audio_source.sample_rate);
      e.audio_bitrate = Get(audio->audio_source.bitrate) / 1024;
    }
    if (capture_state)
      e.audio_capture_flags = *capture_state;
  }
  return stats;
}

std::vector<VexaQualityInfo> StatsCollector::GetVexaQualityInfo(
    const std::vector<VexaRemoteStats>& remote_list) {
  std::vector<VexaQualityInfo> out;
  if (!host_)
    return out;
  out.push_back(host_->GetOwnQuality());
  const std::map<std::string, internal::AnchorNetInfo> anchors =
      host_->GetAnchorNetInfo();
  if (!anchors.empty()) {
    for (const auto& [user_id, info] : anchors) {
      internal::NetworkQualityIndicator indicator;
      indicator.rtt = info.jitter;
      indicator.loss = info.loss / 100;
      const int quality = chorus_ ? indicator.CalculateQualityInChorusScene()
                                  : indicator.CalculateQualityInGeneralScene();
      out.emplace_back(user_id, static_cast<uint32_t>(std::max(quality, 0)));
    }
    return out;
  }
  const uint32_t rtt = host_->GetRtt();
  for (const VexaRemoteStats& r : remote_list) {
    internal::NetworkQualityIndicator indicator;
    indicator.rtt = static_cast<int>(std::min<uint32_t>(rtt, INT32_MAX));
    indicator.loss = static_cast<int>(std::min<uint32_t>(
        std::max(r.audio_packet_loss, r.video_packet_loss), INT32_MAX));
    const uint32_t quality = static_cast<uint32_t>(
        std::max(indicator.CalculateQualityInGeneralScene(), 0));
    auto it = std::find(out.begin() + 1, out.end(), r.user_id);
    if (it == out.end())
      out.emplace_back(r.user_id, quality);
    else
      it->quality = std::max(it->quality, quality);
  }
  return out;
}

}  // namespace vexa
