/*
 * Gates a packet queue on the size of the TCP send cache. The timer and DrainIfNeeded both run
 * Process, which either reports the room left and sends nothing, or empties the queue and asks the
 * delegate for more. AddPacket and Process keep queued_bytes_ in step with the queue.
 */
#include "vexa/pacing/tcp_paced_sender.h"

#include <algorithm>
#include <utility>

#include "base/location.h"
#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "base/time/time.h"
#include "vexa/internal/internal_utils.h"

namespace vexa {

TcpPacedSender::TcpPacedSender(Delegate* delegate,
                               std::string name,
                               const mav_base::TickClock* tick_clock)
    : delegate_(delegate),
      name_(std::move(name)),
      timer_(tick_clock ? tick_clock
                        : mav_base::DefaultTickClock::GetInstance()) {}

TcpPacedSender::~TcpPacedSender() = default;

std::string TcpPacedSender::ToString() const {
  return name_;
}

void TcpPacedSender::Start() {
  timer_.Start(FROM_HERE,
               mav_base::TimeDelta::FromMilliseconds(kTickIntervalMs), this,
               &TcpPacedSender::Process);
}

void TcpPacedSender::Stop() {
  timer_.Stop();
}

void TcpPacedSender::AddPacket(std::unique_ptr<udt::UdtPacket> packet) {
  if (!packet)
    return;
  queued_bytes_ += static_cast<int64_t>(packet->buffer.size());
  queue_.push_back(std::move(packet));
}

void TcpPacedSender::SetConfig(const PacingConfig& config) {
  // Zero means "not given" in these three fields, and the earlier value stays.
  if (config.max_queue_delay_ms != 0)
    max_queue_delay_ms_ = config.max_queue_delay_ms;
  if (config.tcp_send_cache_threshold != 0)
    send_cache_threshold_ = config.tcp_send_cache_threshold;
  // The shift divides by 1,024: 1,024,000 bits per second becomes 1,000, and a target below 1,024
  // becomes 0.
  if (config.target_bitrate != 0)
    target_kbps_ = config.target_bitrate >> 10;
}

void TcpPacedSender::DrainIfNeeded() {
  Process();
}

void TcpPacedSender::Process() {
  const uint64_t cache = delegate_->GetTransportSendCacheByte().value_or(0);
  if (cache > send_cache_threshold_) {
    // Kilobits per second to bytes per ms: 800 gives 100. Rates under 8 give 0 and have to leave
    // before the division below.
    const int64_t bytes_per_ms = target_kbps_ >> 3;
    if (bytes_per_ms <= 0) {
      delegate_->DropFrameIfNeeded(0, 0);
      return;
    }
    // At 100 bytes per ms and a 1,000 ms limit, 30,000 cached bytes need 300 ms, which leaves 700
    // ms or 70,000 bytes.
    const int64_t left_ms =
        max_queue_delay_ms_ - static_cast<int64_t>(cache / bytes_per_ms);
    if (left_ms <= 0) {
      delegate_->DropFrameIfNeeded(0, 0);
    } else {
      delegate_->DropFrameIfNeeded(std::max<int64_t>(left_ms * bytes_per_ms, 0),
                                   static_cast<int>(left_ms));
    }
    return;
  }

  if (queue_.empty())
    delegate_->EnqueuePacket();
  while (!queue_.empty()) {
    // The packet leaves the queue and the byte count before the size check, so a discarded one is
    // no longer counted.
    std::unique_ptr<udt::UdtPacket> packet = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= static_cast<int64_t>(packet->buffer.size());
    if (!HasValidSize(packet->buffer)) {
      LOG(WARNING) << ToString() << " Invalid pkg size, discard!!!";
      return;
    }
    UpdateSendTimestamp(&packet->buffer, internal::GetNtpTime());
    delegate_->SendPacket(std::move(packet), false);
    if (queue_.empty())
      delegate_->EnqueuePacket();
  }
}

}  // namespace vexa
