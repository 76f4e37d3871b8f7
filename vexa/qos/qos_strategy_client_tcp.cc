/*
 * Turns one-second samples of send backlog and RTT into per-stream bitrate steps. A repeating
 * timer runs Evaluate, which judges the second, updates the counters and lets state_ pick
 * Increase, Decrease or neither. Both go through Apply, which stores the decision in
 * evaluate_results_ and patches the instructions kept in last_options_. OnControlOptionsChanged
 * merges stored decisions into new instructions, so decisions and instructions may come in either
 * order.
 */
#include "vexa/qos/qos_strategy_client_tcp.h"

#include <math.h>

#include <algorithm>

#include "base/location.h"
#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "base/time/time.h"
#include "vexa/channel/local_channel_manager.h"

namespace vexa {

namespace {

constexpr uint32_t kGoodSecondsToMove = 16;
constexpr uint32_t kGoodSecondsToLearn = 60;
constexpr uint32_t kBadSecondsToMove = 4;
constexpr uint32_t kMaxSecondsInState = 180;
constexpr int kBadRttMs = 1000;

}  // namespace

QosStrategyClientTcp::QosStrategyClientTcp(
    QosDelegate* delegate,
    LocalChannelManager* manager,
    const mav_base::TickClock* tick_clock)
    : delegate_(delegate),
      manager_(manager),
      timer_(tick_clock ? tick_clock
                        : mav_base::DefaultTickClock::GetInstance()) {
  timer_.Start(FROM_HERE,
               mav_base::TimeDelta::FromMicroseconds(kEvaluateIntervalUs),
               this, &QosStrategyClientTcp::Evaluate);
}

// Stops the timer while the maps Evaluate uses still exist: timer_ is declared before them, so it
// is destroyed after them.
QosStrategyClientTcp::~QosStrategyClientTcp() {
  timer_.Stop();
}

void QosStrategyClientTcp::SetVideoTargetBitrateAndResolution(
    StreamType stream,
    int bitrate,
    int width,
    int height) {
  video_infos_.erase(stream);
  const uint32_t pixels =
      static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  const uint32_t r = static_cast<uint32_t>(sqrt(static_cast<double>(pixels)));
  // Compares the bitrate in units of 1024 with the side of a square of equal area. For 1500000 at
  // 1280x720 that is min(1464, 960) = 960; 960 / 1.7 truncates to 564, so the ceiling is 577536
  // and the floor 346521.
  const uint32_t k = std::min(static_cast<uint32_t>(bitrate) >> 10, r);
  VideoInfo info;
  info.width = static_cast<uint32_t>(width);
  info.height = static_cast<uint32_t>(height);
  info.target_bitrate = static_cast<uint32_t>(bitrate);
  info.ceiling = static_cast<uint32_t>(k / 1.7) * 1024;
  info.floor = static_cast<uint32_t>(info.ceiling * 0.6);
  info.upper_level = static_cast<uint32_t>(info.ceiling * 0.8);
  info.middle_level = static_cast<uint32_t>(info.ceiling * 0.7);
  info.current_bitrate = info.floor;
  video_infos_[stream] = info;
}

void QosStrategyClientTcp::SetVideoTargetFramerate(int fps) {
  target_frame_rate_ = fps;
}

void QosStrategyClientTcp::OnControlOptionsChanged(
    const ControlOptions& options) {
  last_options_ = options;
  if (last_options_->audio_control.has_value())
    delegate_->OnAudioQosChanged(*last_options_->audio_control);
  // Edits the stored copy by reference, so later Apply calls start from the merged values. A
  // stream without a decision keeps the server's numbers.
  for (VideoQoSControl& control : last_options_->video_controls) {
    auto it =
        evaluate_results_.find(static_cast<StreamType>(control.stream_type));
    if (it != evaluate_results_.end()) {
      control.encode_bitrate = it->second.bitrate;
      control.pacing_send_bitrate = it->second.bitrate;
      control.frame_rate = it->second.frame_rate;
    }
    delegate_->OnVideoQosChanged(control);
  }
}

std::optional<QosStrategyClientTcp::VideoInfo>
QosStrategyClientTcp::GetVideoInfo(StreamType stream) const {
  auto it = video_infos_.find(stream);
  if (it == video_infos_.end())
    return std::nullopt;
  return it->second;
}

std::optional<QosStrategyClientTcp::EvaluateResult>
QosStrategyClientTcp::GetEvaluateResult(StreamType stream) const {
  auto it = evaluate_results_.find(stream);
  if (it == evaluate_results_.end())
    return std::nullopt;
  return it->second;
}

void QosStrategyClientTcp::ResetCounters() {
  good_seconds_ = 0;
  bad_seconds_ = 0;
  seconds_in_state_ = 0;
}

void QosStrategyClientTcp::Evaluate() {
  const uint64_t cache = manager_->GetTransportSendCacheSize().value_or(0);
  const int rtt = manager_->rtt_ms();

  // Zero stands for no sample yet, so the first RTT is taken whole; later ones weigh 1/16 each,
  // e.g. 100 then 180 gives 105.
  if (fabsf(smoothed_rtt_) <= 0.00001f) {
    smoothed_rtt_ = static_cast<float>(rtt);
  } else {
    smoothed_rtt_ = static_cast<float>(
        rtt * 0.0625 + static_cast<double>(smoothed_rtt_) * 15 * 0.0625);
  }

  ++seconds_in_state_;
  // A baseline of 0 means none is learned and turns the relative test off. With a baseline of 100,
  // an RTT of 201 is bad, while 150 to 200 clears bad_seconds_ but leaves good_seconds_ as it is,
  // so the good count pauses rather than restarts.
  const bool bad = cache != 0 || rtt > kBadRttMs ||
                   (baseline_rtt_ > 0 && rtt > 2.0 * baseline_rtt_);
  if (bad) {
    good_seconds_ = 0;
    ++bad_seconds_;
  } else {
    bad_seconds_ = 0;
    if (baseline_rtt_ == 0 || 1.5 * baseline_rtt_ > rtt)
      ++good_seconds_;
  }

  const bool good_enough = good_seconds_ >= kGoodSecondsToMove;
  const bool too_bad = bad_seconds_ >= kBadSecondsToMove;
  const bool too_long = seconds_in_state_ >= kMaxSecondsInState;
  // good_enough and too_bad exclude each other, but too_long can accompany either, so the order of
  // the branches decides.
  switch (state_) {
    case 0:
      if (good_enough) {
        ResetCounters();
        Increase();
      } else if (too_bad) {
        ResetCounters();
        state_ = 1;
        Decrease();
      } else if (too_long) {
        ResetCounters();
        state_ = 2;
        Decrease();
      }
      break;
    case 1:
      if (good_enough || too_long) {
        ResetCounters();
        state_ = 2;
        Decrease();
      } else if (too_bad) {
        ResetCounters();
        Decrease();
      }
      break;
    case 2:
      if (good_enough || too_long) {
        ResetCounters();
        // Restarts the smoothing so that state 3 averages only RTTs measured in that state.
        smoothed_rtt_ = 0;
        state_ = 3;
      } else if (too_bad) {
        ResetCounters();
        state_ = 1;
        Decrease();
      }
      break;
    case 3:
      if (good_seconds_ >= kGoodSecondsToLearn || too_long) {
        const double smoothed = smoothed_rtt_;
        const double baseline = baseline_rtt_;
        // Learning the baseline keeps state 3, so a further period is needed to compare against
        // it. With a baseline of 100, a smoothed 79 forgets it and returns to state 0, 105 moves
        // to state 4, and 120 waits with the counters running on.
        if (baseline_rtt_ == 0) {
          baseline_rtt_ = smoothed_rtt_;
          ResetCounters();
          smoothed_rtt_ = 0;
        } else if (smoothed < 0.8 * baseline) {
          ResetCounters();
          baseline_rtt_ = 0;
          smoothed_rtt_ = 0;
          state_ = 0;
          Increase();
        } else if (smoothed < 1.1 * baseline) {
          ResetCounters();
          smoothed_rtt_ = 0;
          state_ = 4;
          Increase();
        }
        // Otherwise wait: the test repeats every second.
      } else if (too_bad) {
        ResetCounters();
        state_ = 1;
        Decrease();
      }
      break;
    case 4:
      if (good_enough) {
        ResetCounters();
        smoothed_rtt_ = 0;
        Increase();
      } else if (too_bad) {
        ResetCounters();
        state_ = 2;
        Decrease();
      } else if (too_long) {
        ResetCounters();
        state_ = 2;
        Decrease();
      }
      break;
    default:
      break;
  }
}

// The comparisons are strict, so a bitrate equal to a level gets the higher rate. With a ceiling
// of 577536, 419290 gives 8, 507340 gives 10 and 577536 itself the target rate.
uint32_t QosStrategyClientTcp::FrameRateOf(const VideoInfo& info,
                                           uint32_t bitrate) const {
  if (bitrate < info.middle_level)
    return 5;
  if (bitrate < info.upper_level)
    return 8;
  if (bitrate < info.ceiling)
    return 10;
  return static_cast<uint32_t>(target_frame_rate_);
}

// The upper bound is target_bitrate, not ceiling, which only shapes the floor and the frame-rate
// levels: with a target of 1500000, 1447493 steps to 1500000. A stream already at its target is
// skipped and not announced.
void QosStrategyClientTcp::Increase() {
  for (auto& [stream, info] : video_infos_) {
    if (info.current_bitrate >= info.target_bitrate)
      continue;
    uint32_t bitrate = static_cast<uint32_t>(
        static_cast<float>(info.current_bitrate) * 1.1f);
    bitrate = std::min(bitrate, info.target_bitrate);
    bitrate = std::max(bitrate, info.floor);
    Apply(stream, &info, bitrate);
  }
}

void QosStrategyClientTcp::Decrease() {
  for (auto& [stream, info] : video_infos_) {
    const uint32_t bitrate = std::max(
        static_cast<uint32_t>(static_cast<float>(info.current_bitrate) * 0.85f),
        info.floor);
    // A stream at its floor ends the whole decrease.
    if (bitrate == info.current_bitrate)
      return;
    Apply(stream, &info, bitrate);
  }
}

void QosStrategyClientTcp::Apply(StreamType stream,
                                 VideoInfo* info,
                                 uint32_t bitrate) {
  info->current_bitrate = bitrate;
  const uint32_t frame_rate = FrameRateOf(*info, bitrate);
  // Recorded before the check below, so a decision made before any instructions arrive is still
  // merged in by OnControlOptionsChanged.
  evaluate_results_[stream] = EvaluateResult{bitrate, frame_rate};
  if (!last_options_)
    return;
  // Patches and sends just the first entry of the stream, whereas OnControlOptionsChanged rewrites
  // every matching one.
  for (VideoQoSControl& control : last_options_->video_controls) {
    if (control.stream_type != static_cast<uint32_t>(stream))
      continue;
    control.encode_bitrate = bitrate;
    control.pacing_send_bitrate = bitrate;
    control.frame_rate = frame_rate;
    delegate_->OnVideoQosChanged(control);
    return;
  }
}

}  // namespace vexa
