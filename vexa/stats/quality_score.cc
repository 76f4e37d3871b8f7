/*
 * Rates call quality along two separate paths. UpdateRoomStats takes periodic room statistics,
 * smooths the loss of each uplink stream type and drives a small recovery state machine, whose
 * running score and bad cases FillQosScoreReport later writes into the report. HandleKeyPathPoint
 * gathers error codes, and CalculateNetScore subtracts their number from points derived from a
 * finished CompletionReport; CalculateMediaScore then scales its uplink scores by that result.
 * ReportQualityScore logs the evaluations, but only for the app id named in an environment
 * setting. The methods share plain members and take no lock around them, so calls on one object
 * must not overlap.
 */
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
// A gap between loss samples longer than this discards the averages and the recovery state of the
// stream.
constexpr int64_t kObserveResetUs = 30 * kUsPerS;
// Samples at most this far apart are blended with the old average; after a longer gap the new
// sample replaces it.
constexpr int64_t kAvgLossWindowUs = 6 * kUsPerS;
// A spell of low scores has to last longer than this to become a bad case.
constexpr int64_t kBadcaseAfterUs = 30 * kUsPerS;
// High scores have to hold this long before a low spell or a bad case counts as over.
constexpr int64_t kRecoveredAfterUs = 15 * kUsPerS;
constexpr double kScoreEpsilon = 1e-9;

// Deductions can exceed the points they are taken from, so negative results become 0. The epsilon
// also turns a tiny floating-point remainder into an exact 0.
double Clamp0(double v) {
  return v > kScoreEpsilon ? v : 0.0;
}

// Delay in ms from which DelayPoints gives nothing. Both limits must stay above 50, because
// DelayPoints divides by the distance from 50 to the limit.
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
  // The delay is at least 50 here, so the unsigned subtraction cannot wrap. For sub video an
  // eighth is (210 - 50) / 8 = 20 ms: a delay of 95 is 2 full steps in, and with `top` 40 and
  // `step` 5 gives 30. Just below the limit 7 steps are taken, which leaves 5, and at the limit
  // the result drops to 0.
  return top - step * std::trunc((delay - 50) / ((limit - 50) * 0.125));
}

// Loss is in tenths of a percent, as NetEvaluationLine prints it. Points fall from 10 to 6 in
// steps of 20 up to 99, then from 5 to 1 in steps of 10 up to 149; a loss of 130 gives 5 - 3 = 2.
int VideoLossPoints(uint32_t loss) {
  if (loss <= 99)
    return 10 - static_cast<int>(loss / 20);
  if (loss <= 149)
    return 5 - static_cast<int>((loss - 100) / 10);
  return 0;
}

// Points from 10 down to 0 for a delay in ms, on a scale chosen by the role; role 21 tolerates far
// longer delays than role 20. With role 20 a delay of 460 gives 7 - 60 / 50 = 6, while with role
// 21 it still gives 10. Any other role gets 0 whatever the delay.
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

// Writes nothing at all for an absent value, so a label has to carry its own leading separator.
template <typename T>
void AppendIf(std::ostringstream& out,
              const char* label,
              const mav_base::Optional<T>& value,
              const char* unit = "") {
  if (value)
    out << label << *value << unit;
}

// Every caller passes its own line number, so that each line is rate
// limited as a call site of its own.
void EmitLine(const scoped_refptr<mavel::OnlineLogger>& logger,
              const void* address,
              int source_line,
              const char* function,
              const std::string& line) {
  mavel::LogMessage(__FILE__, source_line, mavel::kLogMessageLevelInfo, logger,
                    function, true, address)
          .stream()
      << line;
}

// An unlisted code yields an empty text; the caller prints the number as well, so the code is not
// lost.
const char* MicStartupResultToString(int32_t code) {
  switch (code) {
    case 10001:
      return "no mic device";
    case 10003:
      return "mic not authorized";
    default:
      return "";
  }
}

// Values other than 1 and 2 are all shown as "java", including ones not known here.
const char* AudioApiToString(int32_t api) {
  switch (api) {
    case 1:
      return "aaudio";
    case 2:
      return "opensl";
    default:
      return "java";
  }
}

const char* EncoderTypeToString(uint32_t type) {
  switch (type) {
    case 1:
      return "Hardware";
    case 2:
      return "Software";
    case 3:
      return "Both";
    default:
      return "Unknown";
  }
}

const char* CodecTypeToString(uint32_t type) {
  switch (type) {
    case 1:
      return "AVC";
    case 2:
      return "HEVC";
    case 3:
      return "VP8";
    case 4:
      return "AV1";
    default:
      return "Unknown";
  }
}

// An entry without a user is not counted, even when its stream type is a video type. Shared by the
// totals and the means, so that both cover the same streams.
bool IsRemoteVideoEntry(const CompletionRemoteStatistics& entry) {
  return entry.user && entry.field_20 &&
         (*entry.field_20 == kStreamTypeBigVideo ||
          *entry.field_20 == kStreamTypeSmallVideo ||
          *entry.field_20 == kStreamTypeSubVideo);
}

bool IsRemoteAudioEntry(const CompletionRemoteStatistics& entry) {
  return entry.user && entry.field_20 && *entry.field_20 == kStreamTypeAudio;
}

// The mean of one member over the entries of `report` that `filter` takes
// and that hold the member; absent when none does.
template <typename T, typename Filter>
mav_base::Optional<T> Mean(const CompletionReport& report,
                           mav_base::Optional<T> CompletionRemoteStatistics::*m,
                           Filter filter) {
  // Summed as double, so that adding up many 32-bit values cannot overflow.
  double sum = 0;
  size_t count = 0;
  for (const CompletionRemoteStatistics& entry : report.remote_stats) {
    if (!filter(entry) || !(entry.*m))
      continue;
    sum += static_cast<double>(*(entry.*m));
    ++count;
  }
  if (count == 0)
    return mav_base::nullopt;
  // For an integer T the cast drops the fraction: the mean of 3 and 4 is reported as 3.
  return static_cast<T>(sum / static_cast<double>(count));
}

// A stream counts as out of sync when its audio-video gap reaches this.
constexpr uint32_t kAvUnsyncGapMs = 200;

}  // namespace

// A null `clock` selects the process-wide default tick clock; passing another one lets the caller
// control the time-based state changes.
QualityScore::QualityScore(scoped_refptr<mavel::OnlineLogger> logger,
                           const mav_base::TickClock* clock)
    : logger_(std::move(logger)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

QualityScore::~QualityScore() = default;

// Current tick time in microseconds, the unit of the k...Us limits and of the stored start times.
// It is not wall-clock time.
int64_t QualityScore::NowUs() const {
  return clock_->NowTicks().ToInternalValue();
}

// Reads the environment on each call instead of caching it. Absent means that the diagnostic log
// lines stay off: the setting is unset, empty or not a plain number within 32 bits.
mav_base::Optional<uint32_t> QualityScore::DiagnosticAppId() {
  const char* text = getenv(kQualityDiagAppIdSetting);
  if (!text || !*text)
    return mav_base::nullopt;
  char* end = nullptr;
  const unsigned long long value = strtoull(text, &end, 10);
  // strtoull stops at the first character it cannot use, so a rest other than the terminator means
  // trailing or non-numeric text. It also accepts a minus sign and negates the value, hence the
  // separate test. A number too large for it comes back as the type's maximum, which the range
  // test rejects.
  if (*end != '\0' || text[0] == '-' ||
      value > std::numeric_limits<uint32_t>::max()) {
    return mav_base::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Event numbers and error codes are separate number spaces: 30009 is an event here, but an error
// code in HandleError when it arrives as the code of event 39001.
void QualityScore::HandleKeyPathPoint(const KeyPathPoint& point) {
  if (point.event == 39001) {
    HandleError(static_cast<int32_t>(point.code));
  } else if (point.event == 30009 && point.code == 0) {
    // Later subtracted from `low_start_us` to give a bad case's start, so `time_ms` has to be on
    // the same clock as NowUs.
    join_time_us_ = static_cast<int64_t>(point.time_ms) * 1000;
  }
}

// Files a code under the scores it lowers; CalculateNetScore deducts the size of the matching
// containers. Common codes count against all four net scores, while 30005 and 30006 count for both
// audio and video of one direction. After 30001 and 30007, downlink video loses 2 points and the
// other three scores lose 1. Codes not listed are ignored.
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

// Forgets the whole session, including a bad case that is still open, so FillQosScoreReport has to
// run before this if the results are wanted.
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

// Puts the entry back to its default values in place: the smoothed losses, the recovery state and
// its start times all go, while references to the entry stay valid.
void QualityScore::ResetObserveData(QosRecoveryInfo& info) {
  info = QosRecoveryInfo();
}

// Blends old and new loss 6 to 4 and truncates: an average of 100 and a new loss of 50 give (600 +
// 200) / 10 = 80. The products are formed in 64 bits, since six times a 32-bit value may not fit
// in 32.
void QualityScore::UpdateAvgLoss(
    QosRecoveryInfo& info,
    uint32_t loss,
    const mav_base::Optional<uint32_t>& original_loss) {
  const int64_t now = NowUs();
  // This drops the recovery state too, so a low spell does not continue across a long silence. Bad
  // cases already recorded are kept elsewhere and survive.
  if (now - info.last_update_us > kObserveResetUs)
    ResetObserveData(info);
  // Taken before the time stamp is renewed below; afterwards the sample would look recent in every
  // case.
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
  // A round without an original loss leaves the previous average as it is.
  if (original_loss)
    smooth(info.avg_original_loss, *original_loss);
  // Has to follow the possible reset above, which would wipe it.
  info.last_update_us = now;
}

// Bonus of 0 to 10 from up to 50 points for delay and up to 50 for bitrate. With delay 30, bitrate
// 700, target 1000 and minimum 500 the delay gives 45; the step is 50, so the bitrate gives 5 * 4
// = 20, and the result is 6.5.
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
    // Tested before the bitrate is compared: with no span between minimum and target there is
    // nothing to divide, so the stream gets full points.
    bitrate_points = 50;
  } else if (min_bitrate > bitrate) {
    bitrate_points = 0;
  } else if (target_bitrate <= bitrate) {
    bitrate_points = 50;
  } else {
    // The step is a tenth of the span, which may be below 1.
    const double step = (target_bitrate - min_bitrate) / 10.0;
    // The branches above leave only minimum <= bitrate < target, so neither subtraction wraps and
    // the step is above 0. Fewer than ten full steps fit, which limits this branch to 45 points.
    bitrate_points = 5 * std::trunc((bitrate - min_bitrate) / step);
  }
  return static_cast<float>((delay_points + bitrate_points) / 10);
}

// Takes one round of statistics. If the round-trip time or either group of statistics is missing,
// the round is dropped without touching the averages or the states. Otherwise the streams are
// scored one by one, and the score decides which half of the state machine runs.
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
    // Runs before `info.state` is read below: after a long gap it resets the state, and then no
    // rise in round-trip time is charged.
    UpdateAvgLoss(info, *extra.p6, basic.p5);

    const uint32_t loss = info.avg_loss.value_or(0);
    int loss_points = 0;
    if (loss < 100)
      loss_points = 10 - static_cast<int>(loss / 20);
    else if (loss < 150)
      loss_points = 5 - static_cast<int>((loss - 100) / 10);
    // Two points for each full 1000 of round-trip time, up to 10. An averaged loss of 45 gives 8
    // points, and a round-trip time of 2500 takes off 4, which leaves 4.
    int rtt_points = 0;
    if (rtt >= 5000)
      rtt_points = 10;
    else if (rtt >= 1000)
      rtt_points = 2 * static_cast<int>(rtt / 1000);
    float score = static_cast<float>(std::max(0, loss_points - rtt_points));

    // During a low spell or a bad case the round-trip time is also compared with its value when
    // the spell began. From a rise of 51 on, one point goes for each full 50, at most 20: from 100
    // to 260 the rise is 160 and costs 3 points.
    if (info.state != 0) {
      const uint32_t rise =
          rtt > info.rtt_at_low_start ? rtt - info.rtt_at_low_start : 0;
      if (rise >= 51)
        score -= static_cast<float>(std::min<uint32_t>(20, rise / 50));
    }

    // The bonus for delay and bitrate is granted only to streams already at 7 or more, and brings
    // the highest possible score to 20. A lower score gets no bonus and counts as low for the
    // state machine.
    if (score >= 7.0f) {
      score += std::trunc(CalculateQosAddScore(
          extra.p5.value_or(0), extra.p3.value_or(0), extra.p11.value_or(0),
          extra.p12.value_or(0), stream_type));
      UpdateQosRecoveryStatusInHighScore(stream_type);
    } else {
      UpdateQosRecoveryStatusInLowScore(stream_type, rtt, basic.p12, extra.p3,
                                        extra.p12, extra.p9);
    }
    // One running value for all streams, in which the newest sample weighs half: 8 followed by 16
    // gives 12. Streams later in the list therefore weigh more than earlier ones of the same
    // round.
    qos_score_ = qos_score_ ? (score + *qos_score_) * 0.5f : score;
  }
}

// States of a stream: 0 is normal, 1 a low spell, 2 a low spell whose scores are high again but
// not yet for long enough, 3 a spell recorded as a bad case. This method handles a low score;
// UpdateQosRecoveryStatusInHighScore is its counterpart.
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
      // A low score interrupts the recovery, so the 15 seconds of high scores have to start over.
      info.badcase_high_start_us = 0;
      return;
    case 0:
      // Start time and round-trip time are taken once per spell. Later rises are measured against
      // this value, and it is also the one a bad case reports.
      info.state = 1;
      info.rtt_at_low_start = rtt;
      info.low_start_us = now;
      return;
    default:
      break;
  }
  // A stream in state 2 falls back to 1 here with `low_start_us` unchanged, so a brief improvement
  // does not restart the 30 seconds. A spell of exactly 30 seconds is not yet a bad case.
  if (now - info.low_start_us <= kBadcaseAfterUs) {
    info.state = 1;
    return;
  }
  // Entering state 3 before recording makes later low scores return early above, so one spell
  // yields one bad case.
  info.state = 3;
  CompletionLocalQosBadcase badcase;
  badcase.stream_type = stream_type;
  badcase.server_rtt_ms = info.rtt_at_low_start;
  badcase.gateway_rtt_ms = gateway_rtt;
  badcase.origin_loss = info.avg_original_loss;
  // Stored as whole tenths, with the rest cut off: 0.87 becomes 8, which FillQosScoreReport logs
  // as 0.8.
  if (bitrate_health)
    badcase.bitrate_health = static_cast<uint32_t>(*bitrate_health * 10);
  // True when the bitrate is already at or below its minimum. Left unset when either value is
  // missing or the minimum is 0, as nothing can then be compared.
  if (bitrate && min_bitrate && *min_bitrate != 0)
    badcase.irresistible = *bitrate <= *min_bitrate;
  // Seconds from joining to the start of the spell, not to now, which is over 30 seconds later.
  // Left unset when no join time is known.
  if (join_time_us_ != 0) {
    badcase.start_s =
        static_cast<uint32_t>((info.low_start_us - join_time_us_) / kUsPerS);
  }
  // The newest bad case must stay last in its list: the code that sets the duration writes to the
  // last element while the state is 3.
  badcases_[stream_type].push_back(badcase);
}

// Handles a score of 7 or more. A stream in state 0 has nothing to recover from and is left alone.
void QualityScore::UpdateQosRecoveryStatusInHighScore(uint32_t stream_type) {
  QosRecoveryInfo& info = recovery_infos_[stream_type];
  const int64_t now = NowUs();
  switch (info.state) {
    case 1:
      // The first high score only marks a possible recovery; it counts once high scores have held
      // for 15 seconds.
      info.state = 2;
      info.high_start_us = now;
      break;
    case 2:
      if (now - info.high_start_us >= kRecoveredAfterUs) {
        // Measured up to the first high score, without the time spent confirming it. Low at 100 s,
        // high from 112 s and confirmed at 127 s gives 12 seconds; with an earlier average of 20
        // the new average is 16.
        const int64_t took = (info.high_start_us - info.low_start_us) / kUsPerS;
        avg_recovery_speed_s_ =
            avg_recovery_speed_s_ ? (*avg_recovery_speed_s_ + took) / 2 : took;
        ResetObserveData(info);
      }
      break;
    case 3:
      // Zero stands for "no high score since the last low one", so the first high score just
      // starts the timing.
      if (info.badcase_high_start_us == 0) {
        info.badcase_high_start_us = now;
      } else if (now - info.badcase_high_start_us >= kRecoveredAfterUs) {
        std::vector<CompletionLocalQosBadcase>& list = badcases_[stream_type];
        if (!list.empty()) {
          // Final duration of the bad case. Unlike the recovery time above, it runs to now and so
          // includes the confirming seconds.
          list.back().duration_s =
              static_cast<uint32_t>((now - info.low_start_us) / kUsPerS);
        }
        // Back to normal. The loss averages are dropped as well, so the next sample starts a new
        // average.
        ResetObserveData(info);
      }
      break;
    default:
      break;
  }
}

// Builds the record from the running score and the bad cases; without local stats there is nowhere
// to put it. The collected state is not cleared, so another call before Reset reports the same bad
// cases again.
void QualityScore::FillQosScoreReport(CompletionReport& report) {
  if (!report.local_stats)
    return;
  const int64_t now = NowUs();
  CompletionLocalQosScore record;
  // Turns the scale that ends at 20 into one that ends at 100: a running score of 13 is reported
  // as 65.
  if (qos_score_)
    record.qos_score = static_cast<uint32_t>(*qos_score_ * 0.5f * 10);
  if (avg_recovery_speed_s_)
    record.recovery_speed_s = static_cast<uint32_t>(*avg_recovery_speed_s_);
  for (auto& [stream_type, list] : badcases_) {
    auto it = recovery_infos_.find(stream_type);
    // A bad case that is still open gets its duration up to now. One that has ended is left with
    // the duration set when it recovered.
    if (it != recovery_infos_.end() && it->second.state == 3 && !list.empty()) {
      list.back().duration_s =
          static_cast<uint32_t>((now - it->second.low_start_us) / kUsPerS);
    }
    record.badcases.insert(record.badcases.end(), list.begin(), list.end());
  }

  const mav_base::Optional<uint32_t> diag = DiagnosticAppId();
  // The match controls only the log line; the record goes into the report either way.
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
    EmitLine(logger_, this, __LINE__, "FillQosScoreReport", line.str());
  }
  // Moved out last, because the log line above still reads the record.
  report.local_stats->qos_score = std::move(record);
}

// Events form two groups, 1 to 3 and 1001 to 1003, and the groups add up while events within one
// do not. The set iterates in ascending order and larger events cost more, so the last one seen in
// a group is its worst: {1, 3, 1002} gives 2 + 1.25 = 3.25.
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

// Converts the spread between the highest and lowest `basic_3` value into the deduction of an
// event from 1001 to 1003. With 520 and 100 the spread is 420, which costs 1.25. The guard also
// keeps the unsigned subtraction from wrapping.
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

// Scores the four directions from 0 to 10, less re-entries, error codes and bad-network events. A
// score stays absent when its input is missing, which is not the same as 0: CalculateMediaScore
// treats an absent uplink score as perfect. With several streams in one direction the worst one
// counts, and the text lists those that were scored.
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
    // One point less for each full 10 of loss, that is for each percent: 35 gives 7, and from 100
    // on nothing is left.
    const double points = loss > 99 ? 0 : 10 - static_cast<int>(loss / 10);
    const double bad_net =
        CalculateBadNetEventDeductScore(report.local_stats->bad_net_events) +
        basic_deduct;
    net.uplink_audio = Clamp0(
        points - (reenter + common +
                  static_cast<double>(uplink_audio_errors_.size()) + bad_net));
    std::ostringstream text;
    text << " {avg_uplink_audio_final_loss:" << loss
         << " | uplink_audio_bad_net_deduct_score: " << bad_net << "}";
    net.uplink_audio_text = text.str();
  }

  if (report.local_stats) {
    std::ostringstream text;
    for (const CompletionLocalVideoExtra& extra :
         report.local_stats->video_extras) {
      if (!extra.stream_type || !extra.uplink_video_final_loss)
        continue;
      // A missing delay counts as 0 ms and so earns the full delay points.
      const uint32_t delay = extra.uplink_video_delay_ms.value_or(0);
      const double delay_points =
          DelayPoints(delay, *extra.stream_type, 40, 36, 32, 4);
      const double bad_net =
          CalculateBadNetEventDeductScore(extra.bad_net_events) + basic_deduct;
      // Delay gives up to 40 points and loss up to 60, together 10 after the division. A delay of
      // 30 and a loss of 45 give (36 + 6 * 8) / 10 = 8.4 before deductions. DelayPoints returns a
      // double, so the fraction is kept.
      const double score = Clamp0(
          (delay_points + 6 * VideoLossPoints(*extra.uplink_video_final_loss)) /
              10 -
          (reenter + common + static_cast<double>(uplink_video_errors_.size()) +
           bad_net));
      net.uplink_video =
          net.uplink_video ? std::min(*net.uplink_video, score) : score;
      text << " | <" << StreamTypeToString(*extra.stream_type)
           << " | avg_uplink_video_final_loss:"
           << *extra.uplink_video_final_loss
           << " | avg_uplink_video_pacing_delay:" << delay
           << " | uplink_video_bad_net_deduct_score: " << bad_net << ">";
    }
    if (net.uplink_video)
      net.uplink_video_text = " {" + text.str() + "}";
  }

  // Roles other than 20 and 21 get no points from CacheScore, so for them downlink audio can reach
  // 7 at most.
  const uint32_t role = (*report.user->role == 20 || *report.user->role == 21)
                            ? *report.user->role
                            : 0;
  for (const CompletionRemoteStatistics& entry : report.remote_stats) {
    if (!entry.field_20 || !entry.user || !entry.user->tinyid)
      continue;
    const double bad_net =
        CalculateBadNetEventDeductScore(entry.bad_net_events) + basic_deduct;
    const double deduct = reenter + common + bad_net;
    std::ostringstream text;
    text << " {tinyid:" << *entry.user->tinyid;
    if (*entry.field_20 == kStreamTypeAudio) {
      // Skipping here also discards the text begun above, which joins the result only once a
      // stream has been scored.
      if (!entry.field_56 || !entry.field_16)
        continue;
      const uint32_t loss = *entry.field_56;
      const double loss_term =
          loss > 99 ? 0 : 7 * (10 - static_cast<int>(loss / 10));
      // Loss and delay weigh 7 to 3. With role 20, a loss of 25 and a delay of 100 the score is
      // (56 + 30) / 10 = 8.6 before deductions.
      const double score =
          Clamp0((loss_term + 3 * CacheScore(*entry.field_16, role)) / 10 -
                 (deduct + static_cast<double>(downlink_audio_errors_.size())));
      net.downlink_audio =
          net.downlink_audio ? std::min(*net.downlink_audio, score) : score;
      text << " | avg_downlink_audio_final_loss:" << loss
           << " | avg_downlink_audio_delay:" << *entry.field_16
           << " | downlink_audio_bad_net_deduct_score: " << bad_net << "}";
      net.downlink_audio_text += text.str();
    } else {
      // Any stream type other than audio is scored as video. Both the decodable ratio and the
      // delay are required.
      if (!entry.field_60 || !entry.field_55)
        continue;
      // `field_60` is the decodable share in thousandths. Signed arithmetic keeps a value above
      // 1000 from wrapping to a huge undecodable share.
      const int64_t undecodable = 1000 - static_cast<int64_t>(*entry.field_60);
      const uint32_t gap = entry.field_61.value_or(0);
      // From 10 to 8 in steps of 40 up to 119, then from 7 to 1 in steps of 30 up to 329, then 0.
      // An undecodable share of 200 gives 7 - 80 / 30 = 5.
      int64_t undecodable_points = 0;
      if (undecodable <= 119)
        undecodable_points = 10 - undecodable / 40;
      else if (undecodable <= 329)
        undecodable_points = 7 - (undecodable - 120) / 30;
      // These points already include their weight of 25. From 200 on they fall from 175 by 25 per
      // full 30 ms and end at 0 from 410; a missing gap counts as 0 and earns the full 250.
      int64_t gap_points = 0;
      if (gap < 100)
        gap_points = 250;
      else if (gap < 150)
        gap_points = 225;
      else if (gap < 200)
        gap_points = 200;
      else if (gap <= 409)
        gap_points = 25 * (7 - static_cast<int64_t>((gap - 200) / 30));
      // Weights are 25 for the gap, 50 for undecodable frames and 25 for delay. With gap 120,
      // undecodable share 200 and delay 460 in role 20 the sum is 225 + 250 + 150 = 625; the
      // integer division makes it 62, so the score is 6.2 before deductions.
      const int64_t sum = (gap_points + 50 * undecodable_points +
                           25 * CacheScore(*entry.field_55, role)) /
                          10;
      const double score =
          Clamp0(static_cast<double>(sum) / 10 -
                 (deduct + static_cast<double>(downlink_video_errors_.size())));
      net.downlink_video =
          net.downlink_video ? std::min(*net.downlink_video, score) : score;
      text << " | avg_downlink_video_undecodable:" << undecodable
           << " | avg_downlink_video_delay:" << *entry.field_55
           << " | avg_downlink_abs_audio_video_render_pts_gap:" << gap;
      if (entry.field_62) {
        text << " | avg_downlink_abs_audio_video_network_pts_gap:"
             << *entry.field_62;
      }
      if (entry.field_52)
        text << " | avg_downlink_video_render_block:" << *entry.field_52;
      text << " | downlink_video_bad_net_deduct_score: " << bad_net << "}";
      net.downlink_video_text += text.str();
    }
  }
  return net;
}

// `net` should come from the same report. It scales only the two uplink scores; the downlink
// scores are computed from the report alone.
QualityScore::MediaScore QualityScore::CalculateMediaScore(
    const CompletionReport& report,
    const NetScore& net) const {
  MediaScore media;
  if (report.local_stats && report.local_stats->field_33 &&
      *report.local_stats->field_33 != 0) {
    const CompletionLocalStatistics& l = *report.local_stats;
    // Held as double so that the quotients below keep their fraction. Each abnormal count is set
    // against this number of statistics: with 100 of them, a `field_30` of 2 costs 5 * 0.4 = 2
    // points and 5 or more cost the full 5. The four penalties can reach 13 together, hence the
    // clamp at 0.
    const double n = *l.field_33;
    double score = 10 - 5 * std::min(1.0, 20 * l.field_30.value_or(0) / n) -
                   5 * std::min(1.0, 20 * l.field_1.value_or(0) / n) -
                   2 * std::min(1.0, 10 * l.field_32.value_or(0) / n) -
                   std::min(1.0, 10 * l.field_25.value_or(0) / n);
    // A net score of 8 leaves 80 percent of the media score; an absent one counts as 10 and
    // changes nothing.
    score *= net.uplink_audio.value_or(10) / 10;
    media.uplink_audio = std::max(0.0, score);
  }
  if (report.local_stats && !report.local_stats->video_extras.empty()) {
    double score = 10;
    for (const CompletionLocalVideoExtra& e :
         report.local_stats->video_extras) {
      // All three parts are capped at 1. The quality part is full from a `field_7` of 0.09 and
      // half at 0.0225; the cost part is a fourth root, full up to 5 ms and half at 80 ms. A
      // missing or zero cost counts as full, which also avoids dividing by 0.
      const double fps = std::min(1.0, e.fps_health.value_or(0));
      const double quality =
          std::min(1.0, std::sqrt(e.field_7.value_or(0) / 0.09));
      const double cost =
          e.uplink_time_cost && *e.uplink_time_cost != 0
              ? std::min(1.0, std::pow(5.0 / *e.uplink_time_cost, 0.25))
              : 1.0;
      // The worst stream decides. Cost 0.5, frame rate health 0.8 and quality 1 give (0.125 + 0.16
      // + 0.5) * 10 = 7.85; squaring makes a poor frame rate weigh more.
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
    // Four parts: up to 1.5 and 0.5 lost to adjustment counts relative to `n`, 3 less 0.2 per
    // `field_1`, and a twentieth of `field_5` less its bad counts. With no bad counts and a
    // `field_5` of 80 this is 1.5 + 0.5 + 3 + 4 = 9. The floors of -1 and -2 limit how far the
    // last two parts can pull the sum down.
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
    // `field_7` and `field_58` are divisors below, so entries where either is missing or 0 are
    // left out.
    if (!e.user || !e.field_7 || *e.field_7 == 0 || !e.field_58 ||
        *e.field_58 == 0) {
      continue;
    }
    const double smooth =
        1 -
        std::min(1.0, static_cast<double>(e.field_52.value_or(0)) / *e.field_7);
    const double cost = std::min(1.0, std::pow(5.0 / *e.field_58, 0.25));
    const uint32_t gap = e.field_61.value_or(0);
    // A milder scale than in CalculateNetScore: from 200 ms on it starts at 8, loses one point per
    // full 30 ms and reaches 0 at 440. A gap of 290 gives 5.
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
    // The gap gives up to 4 points, the time cost up to 2 and smooth rendering up to 4. A gap of
    // 120, a full cost part and half the time blocked give 3.6 + 2 + 1 = 6.6.
    const double score =
        0.4 * gap_points + (0.2 * cost + 0.4 * smooth * smooth) * 10;
    // Keeps the three parts of the worst stream so far, so that they explain the score returned.
    // This has to come before `downlink_video` is updated, since it compares with the old value.
    if (!media.downlink_video || score < *media.downlink_video) {
      media.downlink_video_render_block = 0.4 * smooth * smooth * 10;
      media.downlink_video_time_cost = 0.2 * cost * 10;
      media.downlink_video_gap = 0.4 * gap_points;
    }
    media.downlink_video =
        std::max(0.0, std::min(media.downlink_video.value_or(10), score));
  }
  return media;
}

// Logs nothing unless the diagnostic setting is present and equals the report's app id. The calls
// stay separate so that each line has its own rate limit.
void QualityScore::ReportQualityScore(const CompletionReport& report) {
  const mav_base::Optional<uint32_t> diag = DiagnosticAppId();
  if (!diag || !report.app_id || *report.app_id != *diag)
    return;
  EmitLine(logger_, this, __LINE__, "ReportQualityScore",
           AudioEvaluationLine(report));
  EmitLine(logger_, this, __LINE__, "ReportQualityScore",
           VideoEvaluationLine(report));
  EmitLine(logger_, this, __LINE__, "ReportQualityScore",
           NetEvaluationLine(report));
  EmitLine(logger_, this, __LINE__, "ReportQualityScore",
           BaseEvaluationLine(report));
  const std::string summary = GenerateSummaryScoreString(report);
  if (!summary.empty())
    EmitLine(logger_, this, __LINE__, "ReportQualityScore", summary);
}

std::string QualityScore::AudioEvaluationLine(
    const CompletionReport& report) const {
  // An empty value of the fields' own type, so that both sides of the conditional expressions
  // below match when a whole group is absent.
  const mav_base::Optional<uint32_t> none;
  const mav_base::Optional<PathEnterRoom>& enter = report.enter_room;
  const mav_base::Optional<CompletionBasicInfo>& basic = report.basic;
  const mav_base::Optional<CompletionLocalStatistics>& local =
      report.local_stats;
  const mav_base::Optional<CompletionRemoteAllStatistics>& all =
      report.remote_all;
  std::ostringstream line;
  line << "Quality Evaluation (Audio): ";
  if (enter && enter->audio_api && basic && basic->platform &&
      *basic->platform == "android") {
    line << ", api_name: " << AudioApiToString(*enter->audio_api);
  }
  if (enter && enter->mic_start_result) {
    const int32_t code = *enter->mic_start_result;
    line << ", mic_start_result: [" << code << "]"
         << MicStartupResultToString(code);
  }
  // An end before the begin is left out instead of being printed as a meaningless difference.
  if (enter && enter->mic_start_begin && enter->mic_start_end &&
      *enter->mic_start_end >= *enter->mic_start_begin) {
    line << ", mic_startup_cost_ms: "
         << *enter->mic_start_end - *enter->mic_start_begin;
  }
  AppendIf(line, ", capture_thread_health: ",
           basic ? basic->capture_thread_health : none);
  AppendIf(line, ", capture_boom_count: ", local ? local->field_25 : none);
  AppendIf(line, ", echo_leak_count: ", local ? local->field_1 : none);
  AppendIf(line, ", dsp_reset_count: ", local ? local->field_40 : none);
  AppendIf(line,
           ", capture_to_encode_cost_ms: ", local ? local->field_31 : none);
  AppendIf(line,
           ", play_thread_health: ", basic ? basic->play_thread_health : none);
  // One count stands for 2000 ms of playing. Widened first, because the product leaves 32 bits
  // from 2147484 counts on.
  if (all && all->field_11) {
    line << ", play_total_time_ms: "
         << static_cast<uint64_t>(*all->field_11) * 2000;
  }
  AppendIf(line, ", subjective_score: ", all ? all->field_5 : none);
  // Blocked milliseconds as a share of one 2000 ms interval, capped at 100: 150 gives 7%.
  if (all && all->field_2) {
    line << ", block_percent: "
         << std::min<uint64_t>(
                100, static_cast<uint64_t>(*all->field_2) * 100 / 2000)
         << "%";
  }
  AppendIf(line, ", plc_count: ", all ? all->field_10 : none);
  AppendIf(line, ", decelerate_count: ", all ? all->field_9 : none);
  AppendIf(line, ", accelerate_count: ", all ? all->field_8 : none);
  AppendIf(line, ", recv_to_play_cost_ms: ", all ? all->field_14 : none);
  AppendIf(line,
           ", device_play_delay: ", basic ? basic->device_play_delay : none);
  return line.str();
}

std::string QualityScore::VideoEvaluationLine(
    const CompletionReport& report) const {
  std::ostringstream line;
  line << "Quality Evaluation (Video): ";
  const mav_base::Optional<CompletionLocalStatistics>& local =
      report.local_stats;
  if (local) {
    bool first = true;
    for (const CompletionLocalVideoExtra& e : local->video_extras) {
      // A stream without a time cost is left out entirely, including its health, encoder and
      // codec.
      if (!e.uplink_time_cost || *e.uplink_time_cost == 0)
        continue;
      // An absent stream type compares unequal to both types, so such an entry is skipped.
      const bool main = e.stream_type == kStreamTypeBigVideo;
      if (!main && e.stream_type != kStreamTypeSubVideo)
        continue;
      if (!first)
        line << ", ";
      first = false;
      // Encoder and codec are kept in the local statistics under separate members for the main and
      // sub streams, not in the stream's own entry.
      const mav_base::Optional<uint32_t>& encoder =
          main ? local->field_6 : local->field_10;
      const mav_base::Optional<uint32_t>& codec =
          main ? local->field_38 : local->field_39;
      line << (main ? "uplink_time_cost(main): " : "uplink_time_cost(sub): ")
           << *e.uplink_time_cost << "ms";
      AppendIf(line, main ? ", fps_health(main): " : ", fps_healthy(sub): ",
               e.fps_health);
      AppendIf(line,
               main ? ", bitrate_health(main): " : ", bitrate_healthy(sub): ",
               e.bitrate_health);
      if (encoder) {
        line << (main ? ", encoder_type(main): " : ", encoder_type(sub): ")
             << EncoderTypeToString(*encoder);
      }
      if (codec) {
        line << (main ? ", codec_type(main): " : ", codec_type(sub): ")
             << CodecTypeToString(*codec);
      }
    }
    AppendIf(line,
             ", camera_startup_time_cost(ms): ", local->camera_startup_ms);
  }

  size_t total = 0;
  size_t unsync = 0;
  size_t hardware = 0;
  size_t software = 0;
  size_t hevc = 0;
  uint64_t render_block_ms = 0;
  uint64_t render_time_ms = 0;
  for (const CompletionRemoteStatistics& e : report.remote_stats) {
    if (!IsRemoteVideoEntry(e))
      continue;
    ++total;
    if (e.field_62 && *e.field_62 >= kAvUnsyncGapMs)
      ++unsync;
    // Bits of a mask, so a stream with both set counts as hardware and as software, and the two
    // percentages may add up to more than 100.
    if (e.field_21 && (*e.field_21 & 1))
      ++hardware;
    if (e.field_21 && (*e.field_21 & 2))
      ++software;
    if (e.field_63 && *e.field_63 == 2)
      ++hevc;
    // Blocked and total time are summed before dividing, so long streams weigh more: 100 of 1000
    // ms and 0 of 9000 ms give 1 percent, not the 5 that averaging the streams would.
    render_block_ms += e.field_52.value_or(0);
    render_time_ms += e.field_7.value_or(0);
  }
  // Guards the percentages below, which divide by `total`.
  if (total > 0) {
    const MediaScore media =
        CalculateMediaScore(report, CalculateNetScore(report));
    AppendIf(line, ", downlink_quality_score: ", media.downlink_video);
    if (render_time_ms > 0) {
      line << ", block_percent: "
           << std::min<uint64_t>(100, render_block_ms * 100 / render_time_ms);
    }
    AppendIf(line, ", render_health: ",
             Mean(report, &CompletionRemoteStatistics::field_59,
                  IsRemoteVideoEntry));
    AppendIf(
        line, ", decode_to_render_cost: ",
        Mean(report, &CompletionRemoteStatistics::field_58, IsRemoteVideoEntry),
        "ms");
    AppendIf(
        line, ", downlink_video_delay_ms: ",
        Mean(report, &CompletionRemoteStatistics::field_55, IsRemoteVideoEntry),
        "ms");
    line << ", av_unsync_stream_percent: " << unsync * 100 / total
         << ", hardware_decoder_percent: " << hardware * 100 / total
         << ", software_decoder_percent: " << software * 100 / total
         << ", hevc_codec_percent: " << hevc * 100 / total
         << ", total_stream_count: " << total << ". ";
  }
  return line.str();
}

std::string QualityScore::NetEvaluationLine(
    const CompletionReport& report) const {
  std::ostringstream line;
  line << "Quality Evaluation (Net): ";
  const mav_base::Optional<CompletionLocalStatistics>& local =
      report.local_stats;
  if (local && local->field_28)
    line << "uplink_audio_final_loss: " << *local->field_28 / 10.0 << "%";
  // Pointers into `report`, valid while it is unchanged. The first entry of each type is used;
  // later ones of the same type are ignored. Collecting them first lets the line print all losses
  // before all delays.
  const CompletionLocalVideoExtra* streams[2] = {nullptr, nullptr};
  if (local) {
    for (const CompletionLocalVideoExtra& e : local->video_extras) {
      if (e.stream_type == kStreamTypeBigVideo && !streams[0])
        streams[0] = &e;
      else if (e.stream_type == kStreamTypeSubVideo && !streams[1])
        streams[1] = &e;
    }
  }
  const char* const names[2] = {"main", "sub"};
  for (int i = 0; i < 2; ++i) {
    // Thousandths shown as percent: 35 is printed as 3.5%.
    if (streams[i] && streams[i]->uplink_video_final_loss) {
      line << ", uplink_video_final_loss(" << names[i]
           << "): " << *streams[i]->uplink_video_final_loss / 10.0 << "%";
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (streams[i] && streams[i]->uplink_video_delay_ms) {
      line << ", uplink_video_delay_ms(" << names[i]
           << "): " << *streams[i]->uplink_video_delay_ms;
    }
  }
  // The downlink means are printed as stored, without the conversion to percent used for the
  // uplink losses, so a loss of 35 appears as 35.
  AppendIf(
      line, ", downlink_audio_final_loss: ",
      Mean(report, &CompletionRemoteStatistics::field_56, IsRemoteAudioEntry));
  AppendIf(
      line, ", downlink_audio_delay_ms: ",
      Mean(report, &CompletionRemoteStatistics::field_16, IsRemoteAudioEntry));
  AppendIf(
      line, ", downlink_video_decodable_ratio: ",
      Mean(report, &CompletionRemoteStatistics::field_60, IsRemoteVideoEntry));
  AppendIf(
      line, ", downlink_video_delay_ms: ",
      Mean(report, &CompletionRemoteStatistics::field_55, IsRemoteVideoEntry));
  AppendIf(
      line, ", downlink_pts_gap_ms: ",
      Mean(report, &CompletionRemoteStatistics::field_62, IsRemoteVideoEntry));
  if (report.enter_room) {
    AppendIf(line, ", abnormal_reenter_room_count: ",
             report.enter_room->abnormal_reenter_count);
  }
  return line.str();
}

// Missing values are printed as 0 here, so a 0 in this line may also mean "not measured". Without
// basic information the line is just its heading.
std::string QualityScore::BaseEvaluationLine(
    const CompletionReport& report) const {
  std::ostringstream line;
  line << "Performance Evaluation (Base): ";
  if (!report.basic)
    return line.str();
  const CompletionBasicInfo& b = *report.basic;
  line << "avg_app_cpu: " << b.avg_app_cpu.value_or(0)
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
  return line.str();
}

// Needs both a user and the room entry data; otherwise the result is empty and ReportQualityScore
// logs no summary. The net score is computed first because the media score is scaled by it.
std::string QualityScore::GenerateSummaryScoreString(
    const CompletionReport& report) const {
  if (!report.user || !report.enter_room)
    return std::string();
  const NetScore net = CalculateNetScore(report);
  const MediaScore media = CalculateMediaScore(report, net);
  std::ostringstream line;
  line << "Quality Evaluation (Summary Score): ";
  const auto net_part = [&line](const char* label,
                                const mav_base::Optional<double>& value,
                                const std::string& text) {
    if (value)
      line << label << *value << text << ", ";
  };
  net_part("net_uplink_audio: ", net.uplink_audio, net.uplink_audio_text);
  net_part("net_uplink_video: ", net.uplink_video, net.uplink_video_text);
  net_part("net_downlink_audio: ", net.downlink_audio, net.downlink_audio_text);
  net_part("net_downlink_video: ", net.downlink_video, net.downlink_video_text);
  line << "| ";
  // Stays empty until a media score has been written, so no stray comma appears when the first
  // ones are absent.
  const char* separator = "";
  const auto media_part = [&line, &separator](
                              const char* label,
                              const mav_base::Optional<double>& value) {
    if (!value)
      return;
    line << separator << label << *value;
    separator = ", ";
  };
  media_part("audio_uplink_score: ", media.uplink_audio);
  media_part("video_uplink_score: ", media.uplink_video);
  media_part("audio_downlink_score: ", media.downlink_audio);
  media_part("video_downlink_score: ", media.downlink_video);

  if (report.local_stats) {
    const CompletionLocalStatistics& l = *report.local_stats;
    line << ", [audio uplink detail] boom_count: " << l.field_25.value_or(0)
         << ", capture_health_abnormal_count: " << l.field_30.value_or(0)
         << ", capture_to_encode_cost_ms: " << l.field_31.value_or(0)
         << ", capture_to_encode_cost_abnormal_count: "
         << l.field_32.value_or(0)
         << ", echo_leak_count: " << l.field_1.value_or(0)
         << ", uplink_statistics_count: " << l.field_33.value_or(0);
  }
  if (report.remote_all) {
    const CompletionRemoteAllStatistics& r = *report.remote_all;
    line << " [audio downlink] subjective_score: " << r.field_5.value_or(0)
         << ", subjective_bad_score_count: " << r.field_6.value_or(0)
         << ", subjective_very_bad_score_count: " << r.field_7.value_or(0)
         << ", block_time: " << r.field_2.value_or(0)
         << ", block_time_200_500_count: " << r.field_3.value_or(0)
         << ", block_time_over_500_count: " << r.field_4.value_or(0)
         << ", accelerate_count: " << r.field_8.value_or(0)
         << ", decelerate_count: " << r.field_9.value_or(0)
         << ", plc_count: " << r.field_10.value_or(0)
         << ", play_health_abnormal_count: " << r.field_1.value_or(0)
         << ", downlink_statistics_count: " << r.field_11.value_or(0);
  }
  if (report.local_stats) {
    for (const CompletionLocalVideoExtra& e :
         report.local_stats->video_extras) {
      // An absent stream type differs from both values, so it is skipped along with the other
      // types.
      if (e.stream_type != kStreamTypeBigVideo &&
          e.stream_type != kStreamTypeSubVideo) {
        continue;
      }
      line << (e.stream_type == kStreamTypeBigVideo ? " [main video uplink]"
                                                    : " [sub video uplink]")
           << " video_quality_score: " << e.field_7.value_or(0)
           << ", fps_health: " << e.fps_health.value_or(0)
           << ", bitrate_health: " << e.bitrate_health.value_or(0)
           << ", produce_cost_ms_per_frame: " << e.uplink_time_cost.value_or(0);
    }
  }
  // The parts belong to the stream with the lowest score and add up to the downlink video score
  // shown above.
  if (media.downlink_video) {
    line << " render_block_rate_score: " << media.downlink_video_render_block
         << ", video_downlink_time_cost_score: "
         << media.downlink_video_time_cost
         << ", audio_video_gap_score: " << media.downlink_video_gap;
  }
  return line.str();
}

}  // namespace vexa
