/*
 * Measures the time between playout ticks that produced audio and sorts each gap as normal, short
 * or a stutter. Update runs the whole chain: it derives the status change first, then judges the
 * gap that this tick ends, then closes the burst window, where several short gaps add up to one
 * stutter. Nothing counts until NotifyFirstPacketReceived has been called and the warm-up has
 * passed.
 */
#include "vexa/audio/jitter/audio_stutter_statistics.h"

#include "base/time/default_tick_clock.h"

namespace vexa {

namespace {

using mav_base::TimeDelta;

constexpr TimeDelta kWarmUp = TimeDelta::FromMilliseconds(5000);
constexpr TimeDelta kBufferingAllowance = TimeDelta::FromMilliseconds(350);
constexpr TimeDelta kShortGap = TimeDelta::FromMilliseconds(100);
constexpr TimeDelta kBurstWindow = TimeDelta::FromMilliseconds(1000);
// Just under 10 s; a longer gap is not counted as a stutter.
constexpr int64_t kLongestCountedGapUs = 9999999;

}  // namespace

AudioStutterStatistics::AudioStutterStatistics(const mav_base::TickClock* clock)
    : clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      stutter_threshold_(TimeDelta::FromMilliseconds(500)) {}

void AudioStutterStatistics::SetStutterThreshold(uint32_t ms) {
  stutter_threshold_ = TimeDelta::FromMilliseconds(ms);
}

// Keeps the first packet's time, the last read's time and the threshold, so clearing alone starts
// no new warm-up.
void AudioStutterStatistics::ClearCounting() {
  last_update_ = mav_base::TimeTicks();
  last_output_time_ = mav_base::TimeTicks();
  burst_window_start_ = mav_base::TimeTicks();
  stutter_count_ = 0;
  burst_count_ = 0;
  stutter_duration_ = TimeDelta();
  burst_duration_ = TimeDelta();
  output_status_ = 3;
}

StreamOutputStatus AudioStutterStatistics::Update(bool no_output,
                                                  bool skip_counting,
                                                  bool extended_gap) {
  const mav_base::TimeTicks now = clock_->NowTicks();
  // Clearing on every warm-up tick means that no gap can reach back into the warm-up.
  if (first_packet_time_.is_null() || now <= first_packet_time_ + kWarmUp) {
    ClearCounting();
    return StreamOutputStatus();
  }
  // Must run before last_output_time_ moves to now, since it measures silence from the previous
  // output.
  StreamOutputStatus status = UpdateOutputStatus(no_output);
  const TimeDelta tick =
      last_update_.is_null() ? TimeDelta() : now - last_update_;
  last_update_ = now;
  if (!no_output) {
    if (!last_output_time_.is_null()) {
      const TimeDelta gap = now - last_output_time_;
      const TimeDelta extra = extended_gap ? kBufferingAllowance : TimeDelta();
      const bool countable =
          gap.InMicroseconds() <= kLongestCountedGapUs && !skip_counting;
      // One tick is added because even smooth playout leaves a tick between outputs. With 20 ms
      // ticks and the 500 ms threshold, a gap over 520 ms is a stutter (870 ms while buffering),
      // and one over 120 ms is short.
      if (gap > stutter_threshold_ + extra + tick) {
        if (countable) {
          ++stutter_count_;
          stutter_duration_ += gap;
        }
      } else if (gap > kShortGap + extra + tick && countable) {
        ++burst_count_;
        burst_duration_ += gap;
      }
    }
    last_output_time_ = now;
  }
  if (burst_window_start_.is_null()) {
    burst_window_start_ = now;
  } else if (now > burst_window_start_ + kBurstWindow) {
    // Short gaps of 200, 200 and 300 ms in one window become one stutter of 700 ms; one or two
    // short gaps are dropped.
    if (burst_count_ >= 3) {
      ++stutter_count_;
      stutter_duration_ += burst_duration_;
    }
    burst_count_ = 0;
    burst_duration_ = TimeDelta();
    burst_window_start_ = now;
  }
  return status;
}

StreamOutputStatus AudioStutterStatistics::UpdateOutputStatus(bool no_output) {
  StreamOutputStatus status;
  status.reason = StreamOutputStatus::kReasonDataFlow;
  if (last_output_time_.is_null())
    return status;
  const mav_base::TimeTicks now = clock_->NowTicks();
  if (no_output) {
    // Reported once per change, on the tick that crosses the threshold; later silent ticks leave
    // the status field at its default.
    if (output_status_ != 1 && now - last_output_time_ >= stutter_threshold_) {
      output_status_ = 1;
      status.status = StreamOutputStatus::kStatusLoading;
    }
  } else if (output_status_ != 2) {
    output_status_ = 2;
    status.status = StreamOutputStatus::kStatusPlaying;
  }
  return status;
}

void AudioStutterStatistics::NotifyFirstPacketReceived() {
  if (first_packet_time_.is_null())
    first_packet_time_ = clock_->NowTicks();
}

AudioStutterStatistics::Stats AudioStutterStatistics::GetAndResetStats() {
  Stats stats;
  if (first_packet_time_.is_null())
    return stats;
  const mav_base::TimeTicks now = clock_->NowTicks();
  if (valid_) {
    stats.count = stutter_count_;
    stats.duration_ms =
        static_cast<uint32_t>(stutter_duration_.InMilliseconds());
  }
  // The first read measures from the first packet, so its elapsed time includes the warm-up. Time
  // advances even while counting is off.
  stats.elapsed_ms = ((last_stats_time_.is_null() ? now - first_packet_time_
                                                  : now - last_stats_time_))
                         .InMilliseconds();
  last_stats_time_ = now;
  // The open burst window is left alone, so a bunch of short gaps that spans a read is still
  // recognised.
  stutter_count_ = 0;
  stutter_duration_ = TimeDelta();
  return stats;
}

void AudioStutterStatistics::SetValid(bool valid) {
  if (valid == valid_)
    return;
  // Drops the last output time too, so the pause itself is not taken for a gap.
  ClearCounting();
  valid_ = valid;
}

void AudioStutterStatistics::Reset() {
  ClearCounting();
  // The next first packet starts a new warm-up.
  first_packet_time_ = mav_base::TimeTicks();
  last_stats_time_ = mav_base::TimeTicks();
  valid_ = true;
}

}  // namespace vexa
