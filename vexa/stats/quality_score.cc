#include "vexa/stats/quality_score.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "base/time/default_tick_clock.h"
#include "base/time/tick_clock.h"
#include "mavel_base/log/log_message.h"
#include "vexa/internal/stream_type.h"

namespace vexa {

namespace {

constexpr int64_t kUsPerS = 1000000;
constexpr int64_t kObserveResetUs = 30 * kUsPerS;
constexpr int64_t kAvgLossWindowUs = 6 * kUsPerS;
constexpr int64_t kBadcaseAfterUs = 30 * kUsPerS;
constexpr int64_t kRecoveredAfterUs = 15 * kUsPerS;
constexpr double kScoreEpsilon = 1e-9;

double Clamp0(double v) {
  return v > kScoreEpsilon ? v : 0.0;
}

uint32_t DelayLimit(uint32_t stream_type) {
  return stream_type == kStreamTypeSubVideo ? 210 : 130;
}

// The delay part of the uplink video scores: `near`, `mid` below 20 and 50
// ms, then `top` - `step` per eighth of the way to the limit.
double DelayPoints(uint32_t delay,
                   uint32_t stream_type,
                   int near,
                   int mid,
                   int top,
                   int step) {
  if (delay < 20)
    return near;
  if (delay < 50)
    return mid;
  const uint32_t limit = DelayLimit(stream_type);
  if (delay >= limit)
    return 0;
  return top - step * std::trunc((delay - 50) / ((limit - 50) * 0.125));
}

int VideoLossPoints(uint32_t loss) {
  if (loss <= 99)
    return 10 - static_cast<int>(loss / 20);
  if (loss <= 149)
    return 5 - static_cast<int>((loss - 100) / 10);
  return 0;
}

int CacheScore(uint32_t delay, uint32_t role) {
  if (role == 20) {
    if (delay < 200)
      return 10;
    if (delay < 400)
      return 9 - static_cast<int>((delay - 200) / 100);
    if (delay < 750)
      return 7 - static_cast<int>((delay - 400) / 50);
    return 0;
  }
  if (role == 21) {
    if (delay < 800)
      return 10;
    if (delay < 1100)
      return 9 - static_cast<int>((delay - 800) / 150);
    if (delay < 1800)
      return 7 - static_cast<int>((delay - 1100) / 100);
    return 0;
  }
  return 0;
}

template <typename T>
void AppendIf(std::ostringstream& out,
              const char* label,
              const mav_base::Optional<T>& value,
              const char* unit = "") {
  if (value)
    out << label << *value << unit;
}

void EmitLine(const scoped_refptr<mavel::OnlineLogger>& logger,
              const void* address,
              const std::string& line) {
  mavel::LogMessage(__FILE__, __LINE__, mavel::kLogMessageLevelInfo, logger,
                    "ReportQualityScore", true, address)
          .stream()
      << line;
}

}  // namespace

QualityScore::QualityScore(scoped_refptr<mavel::OnlineLogger> logger,
                           const mav_base::TickClock* clock)
    : logger_(std::move(logger)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

QualityScore::~QualityScore() = default;

int64_t QualityScore::NowUs() const {
  return clock_->NowTicks().ToInternalValue();
}

mav_base::Optional<uint32_t> QualityScore::DiagnosticAppId() {
  const char* text = getenv(kQualityDiagAppIdSetting);
  if (!text || !*text)
    return mav_base::nullopt;
  char* end = nullptr;
  const unsigned long long value = strtoull(text, &end, 10);
  if (*end != '\0' || text[0] == '-' ||
      value > std::numeric_limits<uint32_t>::max()) {
    return mav_base::nullopt;
  }
  return static_cast<uint32_t>(value);
}

void QualityScore::HandleKeyPathPoint(const KeyPathPoint& point) {
  if (point.event == 39001) {
    HandleError(static_cast<int32_t>(point.code));
  } else if (point.event == 30009 && point.code == 0) {
    join_time_us_ = static_cast<int64_t>(point.time_ms) * 1000;
  }
}

void QualityScore::HandleError(int code) {
  switch (code) {
    case 30001:
    case 30002:
    case 30003:
    case 30004:
      common_errors_.insert(code);
      break;
    case 30005:
      downlink_audio_errors_.insert(code);
      downlink_video_errors_.insert(code);
      break;
    case 30006:
      uplink_audio_errors_.insert(code);
      uplink_video_errors_.insert(code);
      break;
    case 30007:
    case 30008:
    case 30010:
      downlink_video_errors_.insert(code);
      break;
    case 30009:
      uplink_video_errors_.insert(code);
      break;
    default:
      break;
  }
}

void QualityScore::Reset() {
  common_errors_.clear();
  uplink_audio_errors_.clear();
  uplink_video_errors_.clear();
  downlink_audio_errors_.clear();
  downlink_video_errors_.clear();
  recovery_infos_.clear();
  badcases_.clear();
  avg_recovery_speed_s_.reset();
  qos_score_.reset();
  join_time_us_ = 0;
}

void QualityScore::ResetObserveData(QosRecoveryInfo& info) {
  info = QosRecoveryInfo();
}

void QualityScore::UpdateAvgLoss(
    QosRecoveryInfo& info,
    uint32_t loss,
    const mav_base::Optional<uint32_t>& original_loss) {
  const int64_t now = NowUs();
  if (now - info.last_update_us > kObserveResetUs)
    ResetObserveData(info);
  const bool recent = now - info.last_update_us <= kAvgLossWindowUs;
  auto smooth = [recent](mav_base::Optional<uint32_t>& avg, uint32_t value) {
    if (recent && avg) {
      avg = static_cast<uint32_t>(
          (6 * static_cast<uint64_t>(*avg) + 4 * static_cast<uint64_t>(value)) /
          10);
    } else {
      avg = value;
    }
  };
  smooth(info.avg_loss, loss);
  if (original_loss)
    smooth(info.avg_original_loss, *original_loss);
  info.last_update_us = now;
}

float QualityScore::CalculateQosAddScore(uint32_t delay_ms,
                                         uint32_t bitrate,
                                         uint32_t target_bitrate,
                                         uint32_t min_bitrate,
                                         uint32_t stream_type) {
  const double delay_points = DelayPoints(delay_ms, stream_type, 50, 45, 40, 5);
  double bitrate_points = 0;
  if (bitrate == 0 || target_bitrate == 0) {
    bitrate_points = 0;
  } else if (min_bitrate >= target_bitrate) {
    bitrate_points = 50;
  } else if (min_bitrate > bitrate) {
    bitrate_points = 0;
  } else if (target_bitrate <= bitrate) {
    bitrate_points = 50;
  } else {
    // The step is a tenth of the span, which may be below 1.
    const double step = (target_bitrate - min_bitrate) / 10.0;
    bitrate_points = 5 * std::trunc((bitrate - min_bitrate) / step);
  }
  return static_cast<float>((delay_points + bitrate_points) / 10);
}

void QualityScore::UpdateRoomStats(const RoomStats& stats) {
  if (!stats.p3 || !stats.p2 || !stats.p2->p3)
    return;
  const RoomBasicInfo& basic = *stats.p2;
  const uint32_t rtt = *basic.p3;
  for (const RoomLocalVideoExtraStats& extra : stats.p3->p16) {
    if (!extra.p1 || !extra.p6)
      continue;
    const uint32_t stream_type = *extra.p1;
    QosRecoveryInfo& info = recovery_infos_[stream_type];
    UpdateAvgLoss(info, *extra.p6, basic.p5);

    const uint32_t loss = info.avg_loss.value_or(0);
    int loss_points = 0;
    if (loss < 100)
      loss_points = 10 - static_cast<int>(loss / 20);
    else if (loss < 150)
      loss_points = 5 - static_cast<int>((loss - 100) / 10);
    int rtt_points = 0;
    if (rtt >= 5000)
      rtt_points = 10;
    else if (rtt >= 1000)
      rtt_points = 2 * static_cast<int>(rtt / 1000);
    float score = static_cast<float>(std::max(0, loss_points - rtt_points));

    if (info.state != 0) {
      const uint32_t rise =
          rtt > info.rtt_at_low_start ? rtt - info.rtt_at_low_start : 0;
      if (rise >= 51)
        score -= static_cast<float>(std::min<uint32_t>(20, rise / 50));
    }

    if (score >= 7.0f) {
      score += std::trunc(CalculateQosAddScore(
          extra.p5.value_or(0), extra.p3.value_or(0), extra.p11.value_or(0),
          extra.p12.value_or(0), stream_type));
      UpdateQosRecoveryStatusInHighScore(stream_type);
    } else {
      UpdateQosRecoveryStatusInLowScore(stream_type, rtt, basic.p12, extra.p3,
                                        extra.p12, extra.p9);
    }
    qos_score_ = qos_score_ ? (score + *qos_score_) * 0.5f : score;
  }
}

void QualityScore::UpdateQosRecoveryStatusInLowScore(
    uint32_t stream_type,
    uint32_t rtt,
    const mav_base::Optional<uint32_t>& gateway_rtt,
    const mav_base::Optional<uint32_t>& bitrate,
    const mav_base::Optional<uint32_t>& min_bitrate,
    const mav_base::Optional<double>& bitrate_health) {
  QosRecoveryInfo& info = recovery_infos_[stream_type];
  const int64_t now = NowUs();
  switch (info.state) {
    case 3:
      info.badcase_high_start_us = 0;
      return;
    case 0:
      info.state = 1;
      info.rtt_at_low_start = rtt;
      info.low_start_us = now;
      return;
    default:
      break;
  }
  if (now - info.low_start_us <= kBadcaseAfterUs) {
    info.state = 1;
    return;
  }
  info.state = 3;
  CompletionLocalQosBadcase badcase;
  badcase.stream_type = stream_type;
  badcase.server_rtt_ms = info.rtt_at_low_start;
  badcase.gateway_rtt_ms = gateway_rtt;
  badcase.origin_loss = info.avg_original_loss;
  if (bitrate_health)
    badcase.bitrate_health = static_cast<uint32_t>(*bitrate_health * 10);
  if (bitrate && min_bitrate && *min_bitrate != 0)
    badcase.irresistible = *bitrate <= *min_bitrate;
  if (join_time_us_ != 0) {
    badcase.start_s =
        static_cast<uint32_t>((info.low_start_us - join_time_us_) / kUsPerS);
  }
  badcases_[stream_type].push_back(badcase);
}

void QualityScore::UpdateQosRecoveryStatusInHighScore(uint32_t stream_type) {
  QosRecoveryInfo& info = recovery_infos_[stream_type];
  const int64_t now = NowUs();
  switch (info.state) {
    case 1:
      info.state = 2;
      info.high_start_us = now;
      break;
    case 2:
      if (now - info.high_start_us >= kRecoveredAfterUs) {
        const int64_t took = (info.high_start_us - info.low_start_us) / kUsPerS;
        avg_recovery_speed_s_ =
            avg_recovery_speed_s_ ? (*avg_recovery_speed_s_ + took) / 2 : took;
        ResetObserveData(info);
      }
      break;
    case 3:
      if (info.badcase_high_start_us == 0) {
        info.badcase_high_start_us = now;
      } else if (now - info.badcase_high_start_us >= kRecoveredAfterUs) {
        std::vector<CompletionLocalQosBadcase>& list = badcases_[stream_type];
        if (!list.empty()) {
          list.back().duration_s =
              static_cast<uint32_t>((now - info.low_start_us) / kUsPerS);
        }
        ResetObserveData(info);
      }
      break;
    default:
      break;
  }
}

void QualityScore::FillQosScoreReport(CompletionReport& report) {
  if (!report.local_stats)
    return;
  const int64_t now = NowUs();
  CompletionLocalQosScore record;
  if (qos_score_)
    record.qos_score = static_cast<uint32_t>(*qos_score_ * 0.5f * 10);
  if (avg_recovery_speed_s_)
    record.recovery_speed_s = static_cast<uint32_t>(*avg_recovery_speed_s_);
  for (auto& [stream_type, list] : badcases_) {
    auto it = recovery_infos_.find(stream_type);
    if (it != recovery_infos_.end() && it->second.state == 3 && !list.empty()) {
      list.back().duration_s =
          static_cast<uint32_t>((now - it->second.low_start_us) / kUsPerS);
    }
    record.badcases.insert(record.badcases.end(), list.begin(), list.end());
  }

  const mav_base::Optional<uint32_t> diag = DiagnosticAppId();
  if (diag && report.app_id && *report.app_id == *diag) {
    std::ostringstream line;
    AppendIf(line, "qos_score:", record.qos_score);
    AppendIf(line, ", avg_recovery_speed(s):", record.recovery_speed_s);
    if (!record.badcases.empty()) {
      line << ", badcase:{";
      for (const CompletionLocalQosBadcase& c : record.badcases) {
        line << "[" << StreamTypeToString(c.stream_type.value_or(0));
        AppendIf(line, ",start_time(s):", c.start_s);
        AppendIf(line, ",duration(s):", c.duration_s);
        AppendIf(line, ",server_rtt(ms):", c.server_rtt_ms);
        AppendIf(line, ",gateway_rtt(ms):", c.gateway_rtt_ms);
        AppendIf(line, ",original_loss_ratio:", c.origin_loss, "%");
        if (c.bitrate_health)
          line << ",bitrate_health:" << *c.bitrate_health / 10.0;
        if (c.irresistible)
          line << ",irresistible:" << (*c.irresistible ? 1 : 0);
        line << "],";
      }
      line << "}";
    }
    EmitLine(logger_, this, line.str());
  }
  report.local_stats->qos_score = std::move(record);
}

double QualityScore::CalculateBadNetEventDeductScore(
    const std::set<int32_t>& set) {
  double low = 0;
  double high = 0;
  for (int32_t event : set) {
    switch (event) {
      case 1:
        low = 1.0;
        break;
      case 2:
        low = 1.25;
        break;
      case 3:
        low = 2.0;
        break;
      case 1001:
        high = 1.0;
        break;
      case 1002:
        high = 1.25;
        break;
      case 1003:
        high = 2.0;
        break;
      default:
        break;
    }
  }
  return low + high;
}

double QualityScore::BasicDeduction(const CompletionReport& report) const {
  if (!report.basic || !report.basic->basic_3_highest ||
      !report.basic->basic_3_lowest ||
      *report.basic->basic_3_highest <= *report.basic->basic_3_lowest) {
    return 0;
  }
  const uint32_t d =
      *report.basic->basic_3_highest - *report.basic->basic_3_lowest;
  if (d >= 601)
    return CalculateBadNetEventDeductScore({1003});
  if (d >= 401)
    return CalculateBadNetEventDeductScore({1002});
  if (d >= 301)
    return CalculateBadNetEventDeductScore({1001});
  return 0;
}

QualityScore::NetScore QualityScore::CalculateNetScore(
    const CompletionReport& report) const {
  NetScore net;
  if (!report.enter_room || !report.enter_room->join_start || !report.user ||
      !report.user->role) {
    return net;
  }
  const double reenter = report.enter_room->abnormal_reenter_count.value_or(0);
  const double common = static_cast<double>(common_errors_.size());
  const double basic_deduct = BasicDeduction(report);

  if (report.local_stats && report.local_stats->field_28) {
    const uint32_t loss = *report.local_stats->field_28;
    const double points = loss > 99 ? 0 : 10 - static_cast<int>(loss / 10);
    net.uplink_audio = Clamp0(
        points -
        (reenter + common + static_cast<double>(uplink_audio_errors_.size()) +
         CalculateBadNetEventDeductScore(report.local_stats->bad_net_events) +
         basic_deduct));
  }

  if (report.local_stats) {
    for (const CompletionLocalVideoExtra& extra :
         report.local_stats->video_extras) {
      if (!extra.stream_type || !extra.uplink_video_final_loss)
        continue;
      const double delay_points =
          DelayPoints(extra.uplink_video_delay_ms.value_or(0),
                      *extra.stream_type, 40, 36, 32, 4);
      const double score = Clamp0(
          (delay_points + 6 * VideoLossPoints(*extra.uplink_video_final_loss)) /
              10 -
          (reenter + common + static_cast<double>(uplink_video_errors_.size()) +
           CalculateBadNetEventDeductScore(extra.bad_net_events) +
           basic_deduct));
      net.uplink_video =
          net.uplink_video ? std::min(*net.uplink_video, score) : score;
    }
  }

  const uint32_t role = (*report.user->role == 20 || *report.user->role == 21)
                            ? *report.user->role
                            : 0;
  for (const CompletionRemoteStatistics& entry : report.remote_stats) {
    if (!entry.field_20 || !entry.user || !entry.user->tinyid)
      continue;
    const double deduct = reenter + common + basic_deduct +
                          CalculateBadNetEventDeductScore(entry.bad_net_events);
    if (*entry.field_20 == kStreamTypeAudio) {
      if (!entry.field_56 || !entry.field_16)
        continue;
      const uint32_t loss = *entry.field_56;
      const double loss_term =
          loss > 99 ? 0 : 7 * (10 - static_cast<int>(loss / 10));
      const double score =
          Clamp0((loss_term + 3 * CacheScore(*entry.field_16, role)) / 10 -
                 (deduct + static_cast<double>(downlink_audio_errors_.size())));
      net.downlink_audio =
          net.downlink_audio ? std::min(*net.downlink_audio, score) : score;
    } else {
      if (!entry.field_60 || !entry.field_55)
        continue;
      const int64_t undecodable = 1000 - static_cast<int64_t>(*entry.field_60);
      const uint32_t gap = entry.field_61.value_or(0);
      int64_t undecodable_points = 0;
      if (undecodable <= 119)
        undecodable_points = 10 - undecodable / 40;
      else if (undecodable <= 329)
        undecodable_points = 7 - (undecodable - 120) / 30;
      int64_t gap_points = 0;
      if (gap < 100)
        gap_points = 250;
      else if (gap < 150)
        gap_points = 225;
      else if (gap < 200)
        gap_points = 200;
      else if (gap <= 409)
        gap_points = 25 * (7 - static_cast<int64_t>((gap - 200) / 30));
      const int64_t sum = (gap_points + 50 * undecodable_points +
                           25 * CacheScore(*entry.field_55, role)) /
                          10;
      const double score =
          Clamp0(static_cast<double>(sum) / 10 -
                 (deduct + static_cast<double>(downlink_video_errors_.size())));
      net.downlink_video =
          net.downlink_video ? std::min(*net.downlink_video, score) : score;
    }
  }
  return net;
}

QualityScore::MediaScore QualityScore::CalculateMediaScore(
    const CompletionReport& report,
    const NetScore& net) const {
  MediaScore media;
  if (report.local_stats && report.local_stats->field_33 &&
      *report.local_stats->field_33 != 0) {
    const CompletionLocalStatistics& l = *report.local_stats;
    const double n = *l.field_33;
    double score = 10 - 5 * std::min(1.0, 20 * l.field_30.value_or(0) / n) -
                   5 * std::min(1.0, 20 * l.field_1.value_or(0) / n) -
                   2 * std::min(1.0, 10 * l.field_32.value_or(0) / n) -
                   std::min(1.0, 10 * l.field_25.value_or(0) / n);
    score *= net.uplink_audio.value_or(10) / 10;
    media.uplink_audio = std::max(0.0, score);
  }
  if (report.local_stats && !report.local_stats->video_extras.empty()) {
    double score = 10;
    for (const CompletionLocalVideoExtra& e :
         report.local_stats->video_extras) {
      const double fps = std::min(1.0, e.fps_health.value_or(0));
      const double quality =
          std::min(1.0, std::sqrt(e.field_7.value_or(0) / 0.09));
      const double cost =
          e.uplink_time_cost && *e.uplink_time_cost != 0
              ? std::min(1.0, std::pow(5.0 / *e.uplink_time_cost, 0.25))
              : 1.0;
      score = std::min(score,
                       (0.25 * cost + 0.25 * fps * fps + 0.5 * quality) * 10);
    }
    score *= net.uplink_video.value_or(10) / 10;
    media.uplink_video = std::max(0.0, score);
  }
  if (report.remote_all && report.remote_all->field_11 &&
      *report.remote_all->field_11 != 0) {
    const CompletionRemoteAllStatistics& r = *report.remote_all;
    const double n = *r.field_11;
    const double score =
        (1 -
         std::min(1.0, 2.0 * (r.field_9.value_or(0) + r.field_10.value_or(0)) /
                           n / 200)) *
            1.5 +
        (1 - std::min(1.0, 2.0 * r.field_8.value_or(0) / n / 200)) * 0.5 +
        std::max(3 - 0.2 * r.field_1.value_or(0), -1.0) +
        std::max(r.field_5.value_or(0) / 20.0 - 0.1 * r.field_6.value_or(0) -
                     0.5 * r.field_7.value_or(0),
                 -2.0);
    media.downlink_audio = std::max(0.0, score);
  }
  for (const CompletionRemoteStatistics& e : report.remote_stats) {
    if (!e.user || !e.field_7 || *e.field_7 == 0 || !e.field_58 ||
        *e.field_58 == 0) {
      continue;
    }
    const double smooth =
        1 -
        std::min(1.0, static_cast<double>(e.field_52.value_or(0)) / *e.field_7);
    const double cost = std::min(1.0, std::pow(5.0 / *e.field_58, 0.25));
    const uint32_t gap = e.field_61.value_or(0);
    double gap_points = 0;
    if (gap < 100)
      gap_points = 10;
    else if (gap < 150)
      gap_points = 9;
    else if (gap < 200)
      gap_points = 8;
    else
      gap_points =
          std::max<int64_t>(0, 8 - static_cast<int64_t>((gap - 200) / 30));
    const double score =
        0.4 * gap_points + (0.2 * cost + 0.4 * smooth * smooth) * 10;
    media.downlink_video =
        std::max(0.0, std::min(media.downlink_video.value_or(10), score));
  }
  return media;
}

void QualityScore::ReportQualityScore(const CompletionReport& report) {
  const mav_base::Optional<uint32_t> diag = DiagnosticAppId();
  if (!diag || !report.app_id || *report.app_id != *diag)
    return;

  {
    std::ostringstream line;
    line << "Quality Evaluation (Audio): ";
    if (report.enter_room && report.enter_room->mic_start_result) {
      const int32_t code = *report.enter_room->mic_start_result;
      line << ", mic_start_result: [" << code << "]"
           << (code == 10001   ? "no mic device"
               : code == 10003 ? "mic not authorized"
                               : "");
    }
    if (report.enter_room && report.enter_room->mic_start_begin &&
        report.enter_room->mic_start_end &&
        *report.enter_room->mic_start_end >=
            *report.enter_room->mic_start_begin) {
      line << ", mic_startup_cost_ms: "
           << *report.enter_room->mic_start_end -
                  *report.enter_room->mic_start_begin;
    }
    if (report.basic) {
      AppendIf(line, ", capture_thread_health: ",
               report.basic->capture_thread_health);
      AppendIf(line,
               ", play_thread_health: ", report.basic->play_thread_health);
    }
    if (report.remote_all) {
      if (report.remote_all->field_11)
        line << ", play_total_time_ms: "
             << static_cast<uint64_t>(*report.remote_all->field_11) * 2000;
      if (report.remote_all->field_2)
        line << ", block_percent: "
             << std::min<uint64_t>(
                    100, static_cast<uint64_t>(*report.remote_all->field_2) *
                             100 / 2000)
             << "%";
    }
    AppendIf(line, ", device_play_delay: ",
             report.basic ? report.basic->device_play_delay
                          : mav_base::Optional<uint32_t>());
    EmitLine(logger_, this, line.str());
  }
  {
    std::ostringstream line;
    line << "Quality Evaluation (Video): ";
    if (report.local_stats) {
      for (const CompletionLocalVideoExtra& e :
           report.local_stats->video_extras) {
        if (!e.uplink_time_cost || *e.uplink_time_cost == 0)
          continue;
        if (e.stream_type == kStreamTypeBigVideo) {
          line << "uplink_time_cost(main): " << *e.uplink_time_cost << "ms";
          AppendIf(line, ", fps_health(main): ", e.fps_health);
          AppendIf(line, ", bitrate_health(main): ", e.bitrate_health);
        } else if (e.stream_type == kStreamTypeSubVideo) {
          line << "uplink_time_cost(sub): " << *e.uplink_time_cost << "ms";
          AppendIf(line, ", fps_healthy(sub): ", e.fps_health);
          AppendIf(line, ", bitrate_healthy(sub): ", e.bitrate_health);
        }
      }
      AppendIf(line, ", camera_startup_time_cost(ms): ",
               report.local_stats->camera_startup_ms);
    }
    EmitLine(logger_, this, line.str());
  }
  {
    std::ostringstream line;
    line << "Quality Evaluation (Net): ";
    if (report.local_stats && report.local_stats->field_28)
      line << "uplink_audio_final_loss: "
           << *report.local_stats->field_28 / 10.0 << "%";
    if (report.local_stats) {
      for (const CompletionLocalVideoExtra& e :
           report.local_stats->video_extras) {
        const char* name = e.stream_type == kStreamTypeBigVideo   ? "main"
                           : e.stream_type == kStreamTypeSubVideo ? "sub"
                                                                  : nullptr;
        if (!name)
          continue;
        if (e.uplink_video_final_loss)
          line << ", uplink_video_final_loss(" << name
               << "): " << *e.uplink_video_final_loss / 10.0 << "%";
        if (e.uplink_video_delay_ms)
          line << ", uplink_video_delay_ms(" << name
               << "): " << *e.uplink_video_delay_ms;
      }
    }
    if (report.enter_room)
      AppendIf(line, ", abnormal_reenter_room_count: ",
               report.enter_room->abnormal_reenter_count);
    EmitLine(logger_, this, line.str());
  }
  if (report.basic) {
    const CompletionBasicInfo& b = *report.basic;
    std::ostringstream line;
    line << "Performance Evaluation (Base): "
         << "avg_app_cpu: " << b.avg_app_cpu.value_or(0)
         << ", avg_sys_cpu: " << b.avg_sys_cpu.value_or(0)
         << ", avg_memory: " << b.avg_memory.value_or(0)
         << ", main_thread_task_delay(us): "
         << b.main_thread_task_delay_us.value_or(0)
         << ", avg_thread_task_delay(us): "
         << b.avg_thread_task_delay_us.value_or(0)
         << ", avg_thread_task_jitter(ms): "
         << b.avg_thread_task_jitter_ms.value_or(0)
         << ", max_stuck_thread_num: " << b.max_stuck_thread_num.value_or(0)
         << ", is_memory_leak: " << b.is_memory_leak.value_or(0);
    EmitLine(logger_, this, line.str());
  } else {
    EmitLine(logger_, this, "Performance Evaluation (Base): ");
  }
  if (report.user && report.enter_room) {
    const NetScore net = CalculateNetScore(report);
    const MediaScore media = CalculateMediaScore(report, net);
    std::ostringstream line;
    line << "Quality Evaluation (Summary Score): ";
    AppendIf(line, "net_uplink_audio: ", net.uplink_audio);
    AppendIf(line, ", net_uplink_video: ", net.uplink_video);
    AppendIf(line, ", net_downlink_audio: ", net.downlink_audio);
    AppendIf(line, ", net_downlink_video: ", net.downlink_video);
    line << "| ";
    AppendIf(line, "audio_uplink_score: ", media.uplink_audio);
    AppendIf(line, ", video_uplink_score: ", media.uplink_video);
    AppendIf(line, ", audio_downlink_score: ", media.downlink_audio);
    AppendIf(line, ", video_downlink_score: ", media.downlink_video);
    EmitLine(logger_, this, line.str());
  }
}

}  // namespace vexa
