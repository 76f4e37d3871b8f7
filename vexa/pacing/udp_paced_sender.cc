#include "vexa/pacing/udp_paced_sender.h"

#include <algorithm>
#include <utility>

#include "base/location.h"
#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "base/time/time.h"
#include "vexa/internal/internal_utils.h"

namespace vexa {

UdpPacedSender::UdpPacedSender(PacingType type,
                               Delegate* delegate,
                               std::string name,
                               const mav_base::TickClock* tick_clock)
    : pacing_type_(type),
      delegate_(delegate),
      name_(std::move(name)),
      tick_clock_(tick_clock ? tick_clock
                             : mav_base::DefaultTickClock::GetInstance()),
      timer_(tick_clock_) {}

UdpPacedSender::~UdpPacedSender() = default;

std::string UdpPacedSender::ToString() const {
  return name_;
}

int64_t UdpPacedSender::NowMs() const {
  return tick_clock_->NowMs();
}

void UdpPacedSender::Start() {
  LOG(INFO) << ToString() << " pacer start!";
  Process();
  timer_.Start(FROM_HERE,
               mav_base::TimeDelta::FromMilliseconds(kTickIntervalMs), this,
               &UdpPacedSender::Process);
}

void UdpPacedSender::Stop() {
  timer_.Stop();
  queue_.clear();
  queued_bytes_ = 0;
  can_limit_rate_ = true;
  last_config_ms_ = 0;
  LOG(INFO) << ToString() << " pacer stop!";
}

void UdpPacedSender::AddPacket(std::unique_ptr<udt::UdtPacket> packet) {
  if (!packet)
    return;
  queued_bytes_ += static_cast<int64_t>(packet->buffer.size());
  queue_.push_back(std::move(packet));
}

void UdpPacedSender::SetConfig(const PacingConfig& config) {
  target_kbps_ = config.target_bitrate / 1024;
  max_queue_delay_ms_ = config.max_queue_delay_ms;
  padding_percent_ = config.padding_percent;
  headroom_percent_ = config.headroom_percent;
  weak_network_ = config.weak_network;
  if (config.can_limit_rate != can_limit_rate_) {
    can_limit_rate_ = config.can_limit_rate;
    LOG(INFO) << ToString() << " can_limit_rate:" << can_limit_rate_;
  }
  const int64_t now = NowMs();
  if (!boosting_ && config.boost_bitrate != 0 &&
      config.boost_duration_ms != 0) {
    boosting_ = true;
    boost_rate_kbps_ = config.boost_bitrate / 1024;
    boost_duration_ms_ = config.boost_duration_ms;
    boost_start_ms_ = now;
  }
  UpdateBudget();
  last_config_ms_ = now;
}

void UdpPacedSender::DrainIfNeeded() {}

void UdpPacedSender::SyncInputAndOutputBitrate(int input_kbps,
                                               int output_kbps) {
  input_rates_.emplace_back(NowMs(), input_kbps);
  output_rate_kbps_ = output_kbps;
  UpdateBudget();
}

void UdpPacedSender::NotifyBytesUsed(int64_t bytes) {
  media_budget_.UseBudget(bytes);
  padding_budget_.UseBudget(bytes);
}

void UdpPacedSender::UpdateBudget() {
  const int base = boost_rate_kbps_ + target_kbps_;
  last_target_kbps_ = base;
  int media_rate = base;
  if (!weak_network_ && can_limit_rate_) {
    const int64_t now = NowMs();
    while (!input_rates_.empty() && now - input_rates_.front().first > 1000)
      input_rates_.pop_front();
    int64_t in = 0;
    for (const auto& report : input_rates_)
      in = std::max<int64_t>(in, report.second);
    if (!queue_.empty() &&
        now - queue_.front()->create_time_ms > max_queue_delay_ms_ / 2) {
      in = std::max<int64_t>(in, queued_bytes_ * 8 / 1024);
    }
    const int64_t e = in * (headroom_percent_ + 100) / 100;
    const int64_t f = static_cast<int64_t>(
        static_cast<double>(e) /
        (pacing_type_ == kPacingTypeSubStream ? 1.5 : 2.0));
    const int64_t target = target_kbps_;
    media_rate = static_cast<int>(
        std::max(std::min(std::max(target, e), 2 * target), f));
    last_target_kbps_ = media_rate;
  }
  int padding_rate = static_cast<int>(static_cast<int64_t>(base) *
                                      padding_percent_ / 100);
  if (can_limit_rate_)
    padding_rate = std::min(padding_rate, output_rate_kbps_);
  last_padding_kbps_ = padding_rate;
  media_budget_.set_target_rate_kbps(media_rate);
  padding_budget_.set_target_rate_kbps(padding_rate);
}

void UdpPacedSender::Process() {
  const int64_t now = NowMs();
  if (weak_network_ && !can_limit_rate_ && last_config_ms_ != 0 &&
      now - last_config_ms_ > kConfigTimeoutMs) {
    can_limit_rate_ = true;
    UpdateBudget();
    LOG(INFO) << ToString()
              << " can_limit_rate change to true due to not receive config "
                 "over 10 seconds";
  }

  const int64_t elapsed =
      std::min<int64_t>(std::max<int64_t>(now - last_tick_ms_, 0),
                        kMaxElapsedMs);
  last_tick_ms_ = now;

  if (boosting_ && now - boost_start_ms_ > boost_duration_ms_) {
    boosting_ = false;
    boost_rate_kbps_ = 0;
    boost_duration_ms_ = 0;
    UpdateBudget();
  }

  padding_budget_.IncreaseBudget(elapsed);
  media_budget_.IncreaseBudget(elapsed);

  const int64_t room = std::max<int64_t>(
      media_budget_.bytes_remaining_include_overuse() - queued_bytes_ +
          static_cast<int64_t>(target_kbps_) * max_queue_delay_ms_ / 8,
      0);
  delegate_->DropFrameIfNeeded(room, max_queue_delay_ms_);

  const int64_t remaining = media_budget_.bytes_remaining();
  while (remaining >= queued_bytes_) {
    const size_t before = queue_.size();
    if (!delegate_->EnqueuePacket())
      break;
    // A channel that says yes but adds nothing would hold the thread here.
    if (queue_.size() <= before)
      break;
  }

  SendQueue();

  const int64_t padding = std::min(media_budget_.bytes_remaining(),
                                   padding_budget_.bytes_remaining());
  if (padding > 0 && queue_.empty()) {
    const int sent = delegate_->SendPadding(padding, boosting_, can_limit_rate_);
    media_budget_.UseBudget(sent);
    padding_budget_.UseBudget(sent);
  }

  if (now - last_log_ms_ >= kLogThrottleMs) {
    last_log_ms_ = now;
    LOG(INFO) << ToString() << " target_kbps:" << last_target_kbps_
              << " padding_kbps:" << last_padding_kbps_
              << " weak_network:" << weak_network_;
  }
}

void UdpPacedSender::SendQueue() {
  while (media_budget_.bytes_remaining() > 0 && !queue_.empty()) {
    std::unique_ptr<udt::UdtPacket> packet = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= static_cast<int64_t>(packet->buffer.size());
    if (!HasValidSize(packet->buffer)) {
      LOG(WARNING) << ToString() << " Invalid pkg size, discard!!!";
      return;
    }
    UpdateSendTimestamp(&packet->buffer, internal::GetNtpTime());
    const int sent = delegate_->SendPacket(std::move(packet), boosting_);
    media_budget_.UseBudget(sent);
    padding_budget_.UseBudget(sent);
  }
}

}  // namespace vexa
