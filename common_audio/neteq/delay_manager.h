// DelayManager: turns packet arrival times into the jitter buffer's target
// level. Keeps a histogram of inter-arrival times in packet durations,
// takes the smallest level covering all but a share of arrivals, raises it
// while the peak detector sees recurring delay peaks, and clamps it to the
// owner's minimum, maximum, buffer size and sync delay. Levels are Q8
// packets, times ms. Owned by its jitter buffer, which serialises all
// calls; updates allocate nothing.
#ifndef COMMON_AUDIO_NETEQ_DELAY_MANAGER_H_
#define COMMON_AUDIO_NETEQ_DELAY_MANAGER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "common_audio/neteq/delay_peak_detector.h"
#include "common_audio/neteq/tick_timer.h"

namespace mav_webrtc {

class DelayManager {
 public:
  using IATVector = std::vector<int>;

  // `peak_detector` and `tick_timer` are not owned and outlive this.
  DelayManager(size_t max_packets_in_buffer,
               DelayPeakDetector* peak_detector,
               const TickTimer* tick_timer);
  DelayManager(const DelayManager&) = delete;
  DelayManager& operator=(const DelayManager&) = delete;
  virtual ~DelayManager();

  virtual const IATVector& iat_vector() const;
  // 0, or -1 for a sample rate that is not positive. The fourth argument
  // is not used.
  virtual int Update(uint16_t sequence_number,
                     uint32_t timestamp,
                     int sample_rate_hz,
                     int);
  virtual int CalculateTargetLevel(int iat_packets);
  virtual int SetPacketAudioLength(int length_ms);
  virtual void SetLimitProbability(float limit_probability);
  virtual void Reset();
  virtual double EstimatedClockDriftPpm() const;
  virtual bool PeakFound() const;
  virtual void ResetPacketIatCount();
  virtual void BufferLimits(int* lower_limit, int* higher_limit) const;
  virtual int TargetLevel() const;
  virtual int NetTargetLevel() const;
  virtual void RegisterEmptyPacket();
  virtual bool SetMinimumDelay(int delay_ms);
  virtual bool SetMaximumDelay(int delay_ms);
  virtual void SetAVSyncDelay(int delay_ms);
  virtual int least_required_delay_ms() const;
  virtual int base_target_level() const;

  void ResetHistogram();
  void UpdateHistogram(size_t iat_packets);
  void LimitTargetLevel();
  void SetExpiredDuration(int duration_ms);
  // The packet expiry, shortened while a delay peak lasts.
  int GetExpiredDuration(int buffered_ms) const;

  size_t max_packets_in_buffer() const { return max_packets_in_buffer_; }
  int packet_len_ms() const { return packet_len_ms_; }
  int minimum_delay_ms() const { return minimum_delay_ms_; }
  int maximum_delay_ms() const { return maximum_delay_ms_; }
  int limit_probability_q30() const;

 private:
  static constexpr int kMaxIat = 64;
  static constexpr int kIatFactorTarget = 32748;

  // How far towards a peak the level moves.
  static float PeakDivisor(int height, int level);

  bool first_packet_received_ = false;
  size_t max_packets_in_buffer_;
  IATVector iat_vector_;
  int iat_factor_ = 0;
  [[maybe_unused]] const TickTimer* const tick_timer_;
  std::unique_ptr<TickTimer::Stopwatch> packet_iat_stopwatch_;
  int base_target_level_ = 4;
  int net_target_level_ = 1024;
  int target_level_ = 1024;
  int packet_len_ms_ = 0;
  uint16_t last_seq_no_ = 0;
  uint32_t last_timestamp_ = 0;
  int minimum_delay_ms_ = 0;
  int least_required_delay_ms_ = 1024;
  int maximum_delay_ms_ = 1024;
  int expired_duration_ms_ = 300;
  DelayPeakDetector* const peak_detector_;
  int av_sync_delay_ms_ = 0;
  float limit_probability_ = 0;
  float lower_limit_factor_ = 11.0f / 12.0f;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_DELAY_MANAGER_H_
