/*
 * Update compares each inter-arrival time with the target level and, for a peak that follows
 * another soon enough, stores its height and the time between them. CheckPeakConditions then
 * judges from the stored periods and the running stopwatch whether peaks still recur, and keeps
 * the answer for peak_found. Without a stopwatch there is no earlier peak to measure from, so the
 * next one only starts the clock.
 */
#include "common_audio/neteq/delay_peak_detector.h"

#include <algorithm>

namespace mav_webrtc {

DelayPeakDetector::DelayPeakDetector(const TickTimer* tick_timer)
    : tick_timer_(tick_timer) {
  Reset();
}

DelayPeakDetector::~DelayPeakDetector() = default;

// The threshold and both factors survive.
void DelayPeakDetector::Reset() {
  peak_period_stopwatch_.reset();
  peak_found_ = false;
  num_peaks_ = 0;
}

void DelayPeakDetector::SetSensitivityFactor(float height_factor,
                                             float period_factor) {
  if (height_factor >= 0.2f && height_factor <= 5.0f)
    height_factor_ = height_factor;
  if (period_factor >= 0.2f && period_factor <= 5.0f)
    period_factor_ = period_factor;
}

// The margin in whole packets: 78 / 20 = 3. Packets longer than 78 ms give 0, so anything above
// the target is a peak.
void DelayPeakDetector::SetPacketAudioLength(int length_ms) {
  if (length_ms > 0)
    peak_detection_threshold_ = kPeakHeightMs / length_ms;
}

bool DelayPeakDetector::peak_found() {
  return peak_found_;
}

int DelayPeakDetector::MaxPeakHeight() const {
  int max_height = -1;
  for (size_t i = 0; i < num_peaks_; ++i)
    max_height = std::max(max_height, peak_history_[i].peak_height_packets);
  return static_cast<int>(static_cast<float>(max_height) * height_factor_);
}

uint64_t DelayPeakDetector::MaxPeakPeriod() const {
  uint64_t max_period = 0;
  for (size_t i = 0; i < num_peaks_; ++i)
    max_period = std::max(max_period, peak_history_[i].period_ms);
  return max_period;
}

// With target 4 and threshold 3, a time of 8 is a peak. The doubling test catches low targets: at
// target 2, a time of 5 passes it alone.
bool DelayPeakDetector::Update(int inter_arrival_time, int target_level) {
  if (inter_arrival_time > target_level + peak_detection_threshold_ ||
      inter_arrival_time > 2 * target_level) {
    if (!peak_period_stopwatch_) {
      // The first peak starts the period.
      peak_period_stopwatch_ = tick_timer_->GetNewStopwatch();
    } else {
      const uint64_t elapsed = peak_period_stopwatch_->ElapsedMs();
      // A second peak within the same tick has no measurable period and is skipped.
      if (elapsed > 0) {
        if (elapsed <= kMaxPeakPeriodMs) {
          if (num_peaks_ == kMaxNumPeaks) {
            // Drop the oldest.
            std::copy(peak_history_ + 1, peak_history_ + kMaxNumPeaks,
                      peak_history_);
            --num_peaks_;
          }
          peak_history_[num_peaks_++] = {elapsed, inter_arrival_time};
          peak_period_stopwatch_->Restart();
        } else if (elapsed <= 2 * kMaxPeakPeriodMs) {
          // Too long for a period: look for the next peak.
          peak_period_stopwatch_->Restart();
        } else {
          // The network changed; forget the peaks.
          Reset();
        }
      }
    }
  }
  return CheckPeakConditions();
}

// Two stored periods take at least three peaks. With a period factor of 2 and a longest period of
// 3000 ms, the state holds until 6000 ms after the stopwatch last restarted.
bool DelayPeakDetector::CheckPeakConditions() {
  peak_found_ =
      num_peaks_ >= kMinPeaksToTrigger && peak_period_stopwatch_ &&
      peak_period_stopwatch_->ElapsedMs() <=
          static_cast<uint64_t>(period_factor_ *
                                static_cast<float>(MaxPeakPeriod()));
  return peak_found_;
}

}  // namespace mav_webrtc
