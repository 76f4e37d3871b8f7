// UdpPacedSender: the pacer of a video channel on a UDP connection. A 20-ms
// tick refills two byte budgets, media and padding, at the rates the QoS
// configuration and the reported input rate give, releases queued packets
// while the media budget lasts, pulls more from the channel when the budget
// covers the queue, and sends padding with what both budgets leave over an
// empty queue. A configuration may start a boost: extra rate for a while.
//
// Owned by its video channel; every call and the timer run on the channel's
// thread, so no lock. Times come from the tick clock given at construction.
#ifndef VEXA_PACING_UDP_PACED_SENDER_H_
#define VEXA_PACING_UDP_PACED_SENDER_H_

#include <stdint.h>

#include <deque>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "base/timer/timer.h"
#include "vexa/pacing/interval_budget.h"
#include "vexa/pacing/paced_sender.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace vexa {

class UdpPacedSender : public PacedSender {
 public:
  static constexpr int kTickIntervalMs = 20;
  static constexpr int kMaxElapsedMs = 50;
  static constexpr int64_t kConfigTimeoutMs = 10000;
  static constexpr int64_t kLogThrottleMs = 5000;

  // `delegate` must outlive the pacer; `tick_clock` too (null: the default
  // tick clock).
  UdpPacedSender(PacingType type,
                 Delegate* delegate,
                 std::string name,
                 const mav_base::TickClock* tick_clock = nullptr);
  UdpPacedSender(const UdpPacedSender&) = delete;
  UdpPacedSender& operator=(const UdpPacedSender&) = delete;
  ~UdpPacedSender() override;

  // PacedSender:
  void Start() override;
  void Stop() override;
  void AddPacket(std::unique_ptr<udt::UdtPacket> packet) override;
  void SetConfig(const PacingConfig& config) override;
  void DrainIfNeeded() override;
  void SyncInputAndOutputBitrate(int input_kbps, int output_kbps) override;
  void NotifyBytesUsed(int64_t bytes) override;
  std::string ToString() const override;

  // The rates the budgets fill at now (kbps).
  int media_rate_kbps() const { return media_budget_.target_rate_kbps(); }
  int padding_rate_kbps() const { return padding_budget_.target_rate_kbps(); }
  bool boosting() const { return boosting_; }
  bool can_limit_rate() const { return can_limit_rate_; }
  int64_t queued_bytes() const { return queued_bytes_; }
  size_t queue_length() const { return queue_.size(); }

 private:
  void Process();
  void UpdateBudget();
  void SendQueue();
  int64_t NowMs() const;

  const PacingType pacing_type_;
  Delegate* const delegate_;
  const std::string name_;
  const mav_base::TickClock* const tick_clock_;

  int target_kbps_ = 800;
  int max_queue_delay_ms_ = 600;
  int padding_percent_ = 80;
  int headroom_percent_ = 0;
  bool weak_network_ = false;
  int last_target_kbps_ = 800;
  int last_padding_kbps_ = 0;
  IntervalBudget media_budget_{800, true};
  IntervalBudget padding_budget_{0, false};
  int64_t queued_bytes_ = 0;
  std::deque<std::unique_ptr<udt::UdtPacket>> queue_;
  int output_rate_kbps_ = 0;
  // (time ms, kbps), oldest first.
  std::list<std::pair<int64_t, int>> input_rates_;
  int64_t last_tick_ms_ = 0;
  mav_base::RepeatingTimer timer_;
  int64_t last_log_ms_ = 0;
  bool boosting_ = false;
  int boost_rate_kbps_ = 0;
  int boost_duration_ms_ = 0;
  int64_t boost_start_ms_ = 0;
  bool can_limit_rate_ = true;
  int64_t last_config_ms_ = 0;
};

}  // namespace vexa

#endif  // VEXA_PACING_UDP_PACED_SENDER_H_
