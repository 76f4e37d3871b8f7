// QosStrategyClientTcp: client control over TCP. Once a second it judges
// the connection from the TCP send backlog and the round-trip time, walks a
// small state machine (probe up, back off, settle, learn a baseline RTT)
// and raises or lowers the video bitrate of every registered stream between
// a floor and a ceiling that the stream's resolution and target give; the
// frame rate follows the bitrate in levels. Its decisions overwrite the
// bitrate, pacing rate and frame rate of the server's instructions before
// they reach the local channels.
//
// Owned by the QoS controller; created, ticked and called on the local
// channel manager's sequence. The delegate and the manager outlive it.
#ifndef VEXA_QOS_QOS_STRATEGY_CLIENT_TCP_H_
#define VEXA_QOS_QOS_STRATEGY_CLIENT_TCP_H_

#include <stdint.h>

#include <map>
#include <optional>

#include "base/timer/timer.h"
#include "vexa/qos/qos_delegate.h"
#include "vexa/qos/qos_strategy.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace vexa {

class LocalChannelManager;

class QosStrategyClientTcp : public QosStrategy {
 public:
  static constexpr int kEvaluateIntervalUs = 1000000;

  // Bitrates in bits per second.
  struct VideoInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t target_bitrate = 0;
    uint32_t floor = 0;
    uint32_t ceiling = 0;
    uint32_t upper_level = 0;
    uint32_t middle_level = 0;
    uint32_t current_bitrate = 0;
  };

  struct EvaluateResult {
    uint32_t bitrate = 0;
    uint32_t frame_rate = 0;
  };

  // `tick_clock` drives the evaluation timer (null: the default clock).
  QosStrategyClientTcp(QosDelegate* delegate,
                       LocalChannelManager* manager,
                       const mav_base::TickClock* tick_clock = nullptr);
  QosStrategyClientTcp(const QosStrategyClientTcp&) = delete;
  QosStrategyClientTcp& operator=(const QosStrategyClientTcp&) = delete;
  ~QosStrategyClientTcp() override;

  // QosStrategy:
  void SetVideoTargetBitrateAndResolution(StreamType stream,
                                          int bitrate,
                                          int width,
                                          int height) override;
  void SetVideoTargetFramerate(int fps) override;
  void SetAudioEncodeBitrate(int bitrate, int bitrate2) override {}
  void OnQosStatsChanged(const RemoteQosStats& stats) override {}
  void OnControlOptionsChanged(const ControlOptions& options) override;

  // What the evaluation has reached, for tests and tools.
  int state() const { return state_; }
  uint32_t good_seconds() const { return good_seconds_; }
  uint32_t bad_seconds() const { return bad_seconds_; }
  uint32_t seconds_in_state() const { return seconds_in_state_; }
  float baseline_rtt() const { return baseline_rtt_; }
  float smoothed_rtt() const { return smoothed_rtt_; }
  std::optional<VideoInfo> GetVideoInfo(StreamType stream) const;
  std::optional<EvaluateResult> GetEvaluateResult(StreamType stream) const;

 private:
  void Evaluate();
  void ResetCounters();
  void Increase();
  void Decrease();
  // Records the new bitrate of a stream and tells the channels through the
  // stored instructions.
  void Apply(StreamType stream, VideoInfo* info, uint32_t bitrate);
  uint32_t FrameRateOf(const VideoInfo& info, uint32_t bitrate) const;

  QosDelegate* const delegate_;
  LocalChannelManager* const manager_;
  mav_base::RepeatingTimer timer_;
  int target_frame_rate_ = 15;
  uint32_t good_seconds_ = 0;
  uint32_t bad_seconds_ = 0;
  uint32_t seconds_in_state_ = 0;
  float baseline_rtt_ = 0;
  float smoothed_rtt_ = 0;
  int state_ = 0;
  std::map<StreamType, VideoInfo> video_infos_;
  std::map<StreamType, EvaluateResult> evaluate_results_;
  std::optional<ControlOptions> last_options_;
};

}  // namespace vexa

#endif  // VEXA_QOS_QOS_STRATEGY_CLIENT_TCP_H_
