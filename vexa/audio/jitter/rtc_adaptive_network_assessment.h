// RtcAdaptiveNetworkAssessment: turns what one RTC audio jitter buffer
// learns about the network (RTT, local and remote loss, discarded packets,
// receive jitter, the remote anchor's jitter) into its three delay bounds:
// the effective maximum cache, the delay manager's minimum delay and its
// expired duration. A chorus mode keeps the maximum at 40 ms while the
// network is calm.
//
// Owned by its jitter buffer. No lock of its own: the buffer calls the
// updates and UpdateNeteqDelay under its buffer lock; GetRtt may be read
// from the playout thread, so the RTT is atomic.
#ifndef VEXA_AUDIO_JITTER_RTC_ADAPTIVE_NETWORK_ASSESSMENT_H_
#define VEXA_AUDIO_JITTER_RTC_ADAPTIVE_NETWORK_ASSESSMENT_H_

#include <stdint.h>

#include <atomic>
#include <deque>

#include "base/time/tick_clock.h"
#include "vexa/common/loggable.h"
#include "vexa/internal/cache_params.h"
#include "vexa/internal/neteq_params.h"
#include "vexa/internal/report_records.h"

namespace vexa {

class RtcAdaptiveNetworkAssessment {
 public:
  static constexpr size_t kHistorySize = 8;

  // `owner` names the log lines; `clock` (the default tick clock when
  // null) outlives this object.
  explicit RtcAdaptiveNetworkAssessment(
      const Loggable* owner,
      const mav_base::TickClock* clock = nullptr);

  void SetCacheParams(const CacheParams& params);
  void SetNetEQParams(const NetEQParams& params);
  void UpdateRtt(int rtt);
  int GetRtt() const { return rtt_.load(std::memory_order_relaxed); }
  void UpdateLossFactor(int unrecovered_percent, int discarded_packets);
  void UpdateLossRatio(uint32_t loss_percent);
  void UpdateReceiveJitter(int jitter_ms);
  void AddRemoteJitter(int jitter_ms);
  void AddRemoteLoss(int loss_percent);
  void UpdateNeteqDelay(int& effective_max,
                        int& min_delay,
                        int& expired,
                        int estimated_delay);
  bool HasLocalJitter();
  bool HasRemoteJitter();
  int GetLocalLoss() const;
  int GetRemoteLoss() const;
  void AdjustMaxCacheByJitter(uint32_t max_value, uint32_t deviation);
  void Reset();

  int receive_jitter() const { return receive_jitter_; }
  int effective_max_cache() const { return effective_max_cache_; }

 private:
  // Mean, population deviation and largest value of `history`.
  static void Describe(const std::deque<int>& history,
                       double* mean,
                       double* deviation,
                       int* largest);
  static void Push(std::deque<int>* history, int value);

  [[maybe_unused]] const Loggable* const owner_;
  const mav_base::TickClock* const clock_;
  std::atomic<int> rtt_{0};
  int local_loss_ = 0;
  int loss_factor_ = 0;
  int discard_factor_ = 0;
  int min_delay_addition_ = 0;
  int expired_addition_ = 0;
  int64_t calm_hold_start_ms_ = 0;
  int64_t raise_time_ms_ = 0;
  int receive_jitter_ = 0;
  uint32_t hold_time_ = 0;
  std::deque<int> remote_jitter_;
  std::deque<int> remote_loss_;
  std::deque<int> rtt_history_;
  std::deque<int> local_loss_history_;
  int64_t last_remote_jitter_ms_ = 0;
  int64_t last_local_jitter_ms_ = 0;
  CacheParams cache_{200, 1200, 200, 500, false, 40};
  int effective_max_cache_ = 1200;
  int expired_base_ = 300;
};

}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_RTC_ADAPTIVE_NETWORK_ASSESSMENT_H_
