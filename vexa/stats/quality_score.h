// QualityScore: the quality judgement of one room session. From every
// interval's room statistics it keeps a running QoS score of the local video
// with its bad-quality stretches and recovery speed, and writes them into the
// completion report; from the finished report it computes network, audio and
// video scores and writes evaluation lines to the online logger, for the
// diagnostic application only.
//
// Owned by the completion reporter and used on its sequence only; nothing is
// locked. Every "now" comes from the tick clock given at construction.
#ifndef VEXA_STATS_QUALITY_SCORE_H_
#define VEXA_STATS_QUALITY_SCORE_H_

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "mavel_base/log/online_logger.h"
#include "vexa/internal/room_records.h"
#include "vexa/stats/completion_report.h"
#include "vexa/stats/room_stats.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace vexa {

// The setting that names the diagnostic application (one 32-bit id); unset
// or unreadable: no application gets the evaluation lines.
inline constexpr char kQualityDiagAppIdSetting[] = "KORA_QUALITY_DIAG_APPID";

class QualityScore {
 public:
  struct QosRecoveryInfo {
    // 0 observing nothing, 1 low score seen, 2 recovering, 3 inside a bad
    // case.
    uint32_t state = 0;
    uint32_t rtt_at_low_start = 0;
    mav_base::Optional<uint32_t> avg_loss;
    mav_base::Optional<uint32_t> avg_original_loss;
    // Monotonic microseconds; 0 when unset.
    int64_t last_update_us = 0;
    int64_t low_start_us = 0;
    int64_t high_start_us = 0;
    int64_t badcase_high_start_us = 0;
  };

  struct NetScore {
    mav_base::Optional<double> uplink_audio;
    mav_base::Optional<double> downlink_audio;
    mav_base::Optional<double> uplink_video;
    mav_base::Optional<double> downlink_video;
    // What each score was computed from, for the summary line only; empty
    // when the score is absent.
    std::string uplink_audio_text;
    std::string downlink_audio_text;
    std::string uplink_video_text;
    std::string downlink_video_text;
  };

  struct MediaScore {
    mav_base::Optional<double> uplink_audio;
    mav_base::Optional<double> uplink_video;
    mav_base::Optional<double> downlink_audio;
    mav_base::Optional<double> downlink_video;
    // The three parts of the downlink video score of its worst entry
    // (render block, time cost, audio-video gap); present with it.
    double downlink_video_render_block = 0;
    double downlink_video_time_cost = 0;
    double downlink_video_gap = 0;
  };

  // A null `clock` reads the system's monotonic clock; the clock is not
  // owned and must outlive the score.
  explicit QualityScore(scoped_refptr<mavel::OnlineLogger> logger,
                        const mav_base::TickClock* clock = nullptr);
  QualityScore(const QualityScore&) = delete;
  QualityScore& operator=(const QualityScore&) = delete;
  ~QualityScore();

  void HandleKeyPathPoint(const KeyPathPoint& point);
  void HandleError(int code);
  // One interval's QoS step.
  void UpdateRoomStats(const RoomStats& stats);
  // Writes the QoS score record into the local statistics of `report`.
  void FillQosScoreReport(CompletionReport& report);
  // The evaluation lines of the finished report (diagnostic app only).
  void ReportQualityScore(const CompletionReport& report);
  void Reset();

  // The evaluation lines of `report`, one each, as ReportQualityScore
  // writes them for the diagnostic application.
  std::string AudioEvaluationLine(const CompletionReport& report) const;
  std::string VideoEvaluationLine(const CompletionReport& report) const;
  std::string NetEvaluationLine(const CompletionReport& report) const;
  std::string BaseEvaluationLine(const CompletionReport& report) const;
  // Empty without user info or the enter-room path.
  std::string GenerateSummaryScoreString(const CompletionReport& report) const;

  NetScore CalculateNetScore(const CompletionReport& report) const;
  MediaScore CalculateMediaScore(const CompletionReport& report,
                                 const NetScore& net) const;

  static float CalculateQosAddScore(uint32_t delay_ms,
                                    uint32_t bitrate,
                                    uint32_t target_bitrate,
                                    uint32_t min_bitrate,
                                    uint32_t stream_type);
  static double CalculateBadNetEventDeductScore(const std::set<int32_t>& set);
  // The id of the setting kQualityDiagAppIdSetting, read at each call.
  static mav_base::Optional<uint32_t> DiagnosticAppId();

  const mav_base::Optional<float>& qos_score() const { return qos_score_; }
  const mav_base::Optional<int64_t>& avg_recovery_speed_s() const {
    return avg_recovery_speed_s_;
  }
  const std::set<int32_t>& common_errors() const { return common_errors_; }
  const std::set<int32_t>& uplink_video_errors() const {
    return uplink_video_errors_;
  }
  const std::set<int32_t>& downlink_video_errors() const {
    return downlink_video_errors_;
  }

 private:
  int64_t NowUs() const;
  void UpdateAvgLoss(QosRecoveryInfo& info,
                     uint32_t loss,
                     const mav_base::Optional<uint32_t>& original_loss);
  static void ResetObserveData(QosRecoveryInfo& info);
  void UpdateQosRecoveryStatusInLowScore(
      uint32_t stream_type,
      uint32_t rtt,
      const mav_base::Optional<uint32_t>& gateway_rtt,
      const mav_base::Optional<uint32_t>& bitrate,
      const mav_base::Optional<uint32_t>& min_bitrate,
      const mav_base::Optional<double>& bitrate_health);
  void UpdateQosRecoveryStatusInHighScore(uint32_t stream_type);
  double BasicDeduction(const CompletionReport& report) const;

  std::set<int32_t> common_errors_;
  std::set<int32_t> uplink_audio_errors_;
  std::set<int32_t> uplink_video_errors_;
  std::set<int32_t> downlink_audio_errors_;
  std::set<int32_t> downlink_video_errors_;
  scoped_refptr<mavel::OnlineLogger> logger_;
  const mav_base::TickClock* const clock_;
  std::unordered_map<uint32_t, QosRecoveryInfo> recovery_infos_;
  // Ordered by stream type so that the report lists them in a fixed order.
  std::map<uint32_t, std::vector<CompletionLocalQosBadcase>> badcases_;
  mav_base::Optional<int64_t> avg_recovery_speed_s_;
  mav_base::Optional<float> qos_score_;
  int64_t join_time_us_ = 0;
};

}  // namespace vexa

#endif  // VEXA_STATS_QUALITY_SCORE_H_
