// TcpPacedSender: the pacer of a video channel on a TCP connection. Every
// 100 ms (and on DrainIfNeeded) it looks at the connection's TCP send
// cache: above the threshold it sends nothing and tells the channel how
// much room the queue delay leaves; under it, it hands on every packet the
// channel has. TCP itself paces the bytes; this pacer only keeps the
// socket's backlog short.
//
// Owned by its video channel; every call and the timer run on the channel's
// thread, so no lock. Stop keeps the queue for the next Start.
#ifndef VEXA_PACING_TCP_PACED_SENDER_H_
#define VEXA_PACING_TCP_PACED_SENDER_H_

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>

#include "base/timer/timer.h"
#include "vexa/pacing/paced_sender.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace vexa {

class TcpPacedSender : public PacedSender {
 public:
  static constexpr int kTickIntervalMs = 100;

  // `delegate` must outlive the pacer; `tick_clock` too (null: the default
  // tick clock).
  TcpPacedSender(Delegate* delegate,
                 std::string name,
                 const mav_base::TickClock* tick_clock = nullptr);
  TcpPacedSender(const TcpPacedSender&) = delete;
  TcpPacedSender& operator=(const TcpPacedSender&) = delete;
  ~TcpPacedSender() override;

  // PacedSender:
  void Start() override;
  void Stop() override;
  void AddPacket(std::unique_ptr<udt::UdtPacket> packet) override;
  void SetConfig(const PacingConfig& config) override;
  void DrainIfNeeded() override;
  void SyncInputAndOutputBitrate(int input_kbps, int output_kbps) override {}
  void NotifyBytesUsed(int64_t bytes) override {}
  std::string ToString() const override;

  int target_kbps() const { return target_kbps_; }
  int64_t queued_bytes() const { return queued_bytes_; }
  size_t queue_length() const { return queue_.size(); }

 private:
  void Process();

  Delegate* const delegate_;
  const std::string name_;
  int target_kbps_ = 800;
  int max_queue_delay_ms_ = 1000;
  uint64_t send_cache_threshold_ = 50;
  int64_t queued_bytes_ = 0;
  std::deque<std::unique_ptr<udt::UdtPacket>> queue_;
  mav_base::RepeatingTimer timer_;
};

}  // namespace vexa

#endif  // VEXA_PACING_TCP_PACED_SENDER_H_
