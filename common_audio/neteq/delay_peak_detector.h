// DelayPeakDetector: watches inter-arrival times for recurring delay peaks
// and reports while they recur, so that the delay manager can hold a
// higher target. Owned by its jitter buffer beside the delay manager; the
// owner serialises all calls.
#ifndef COMMON_AUDIO_NETEQ_DELAY_PEAK_DETECTOR_H_
#define COMMON_AUDIO_NETEQ_DELAY_PEAK_DETECTOR_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "common_audio/neteq/tick_timer.h"

namespace mav_webrtc {

class DelayPeakDetector {
 public:
  explicit DelayPeakDetector(const TickTimer* tick_timer);
  DelayPeakDetector(const DelayPeakDetector&) = delete;
  DelayPeakDetector& operator=(const DelayPeakDetector&) = delete;
  virtual ~DelayPeakDetector();

  virtual void Reset();
  // Each accepted within 0.2 .. 5.0.
  virtual void SetSensitivityFactor(float height_factor, float period_factor);
  virtual void SetPacketAudioLength(int length_ms);
  virtual bool peak_found();
  // The largest stored height times the height factor; -1 when empty.
  virtual int MaxPeakHeight() const;
  virtual uint64_t MaxPeakPeriod() const;
  // Whether peaks recur now.
  virtual bool Update(int inter_arrival_time, int target_level);

  size_t num_peaks() const { return num_peaks_; }

 private:
  static constexpr size_t kMaxNumPeaks = 8;
  static constexpr size_t kMinPeaksToTrigger = 2;
  static constexpr int kPeakHeightMs = 78;
  static constexpr uint64_t kMaxPeakPeriodMs = 10000;

  struct Peak {
    uint64_t period_ms;
    int peak_height_packets;
  };

  bool CheckPeakConditions();

  // Oldest first; a fixed array, so that updates never allocate.
  Peak peak_history_[kMaxNumPeaks];
  size_t num_peaks_ = 0;
  bool peak_found_ = false;
  int peak_detection_threshold_ = 0;
  const TickTimer* const tick_timer_;
  std::unique_ptr<TickTimer::Stopwatch> peak_period_stopwatch_;
  float height_factor_ = 1.0f;
  float period_factor_ = 2.0f;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_DELAY_PEAK_DETECTOR_H_
