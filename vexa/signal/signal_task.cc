#include "vexa/signal/signal_task.h"

#include <algorithm>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "vexa/signal/signal_command.h"

namespace vexa {

namespace {

// A wait that is not positive would spin the sequence.
constexpr int32_t kFallbackIntervalMs = 500;
// Over TCP the one send waits at most this long.
constexpr int32_t kMaxTcpWaitMs = 3000;
// The last wait is stretched to one round trip plus this, at most to
// kMaxLastWaitMs.
constexpr uint32_t kRttMarginMs = 100;
constexpr int32_t kMaxLastWaitMs = 2000;

}  // namespace

SignalTask::SignalTask(Client* client,
                       uint32_t seq,
                       int32_t cmd,
                       scoped_refptr<mavel::OnlineLogger> logger,
                       bool sequenced,
                       const mav_base::TickClock* tick_clock)
    : client_(client),
      seq_(seq),
      cmd_(cmd),
      sequenced_(sequenced),
      retry_intervals_(GetSignalDefaultRetryConfig(static_cast<uint32_t>(cmd))),
      tick_clock_(tick_clock),
      retry_timer_(tick_clock),
      logger_(std::move(logger)) {
  if (IsNeedToLogRequest(static_cast<uint32_t>(cmd))) {
    LOG(INFO) << ToString() << "C2SRequest: "
              << RequestToString(static_cast<uint32_t>(cmd), seq);
  }
}

SignalTask::~SignalTask() {
  retry_timer_.Stop();
  client_->RemoveChannelIfNeeded(channel_id_);
}

std::string SignalTask::ToString() const {
  return std::string("[local-vexa]") + (logger_ ? logger_->ToString() : "");
}

void SignalTask::Init(mavel::CopyOnWriteBuffer packet,
                      const mav_net::IPEndPoint& server,
                      uint32_t channel_id,
                      TransportProtocol protocol) {
  packet_ = std::move(packet);
  server_ = server;
  channel_id_ = channel_id;
  protocol_ = protocol;
}

int64_t SignalTask::NowMs() const {
  return tick_clock_ ? tick_clock_->NowMs() : mav_base::TimeTicks::NowMs();
}

std::pair<int32_t, int32_t> SignalTask::QueryRetryInterval(
    uint32_t retry_index) {
  int32_t count = retries_left_;
  int32_t interval = interval_ms_;
  const size_t n = retry_intervals_.size();
  if (n == 0) {
    count = 0;
  } else if (retry_index == 0) {
    count = static_cast<int32_t>(n);
    interval = static_cast<int32_t>(retry_intervals_[0]);
  } else if (n >= retry_index) {
    interval = static_cast<int32_t>(retry_intervals_[n - retry_index]);
  }
  client_->QueryRetryInterval(static_cast<uint32_t>(cmd_), &count, &interval,
                              retry_index);
  return {count, interval};
}

void SignalTask::Run() {
  if (!started_) {
    first_run_ms_ = NowMs();
    started_ = true;
  }
  const std::pair<int32_t, int32_t> proposed = QueryRetryInterval(0);
  retries_left_ = proposed.first;
  interval_ms_ = proposed.second;
  if (protocol_ == kTransportProtocolTcp) {
    const int64_t wait =
        (static_cast<int64_t>(retries_left_) + 1) * interval_ms_;
    interval_ms_ = static_cast<int32_t>(std::min<int64_t>(wait, kMaxTcpWaitMs));
    retries_left_ = 0;
  }
  client_->OnSignalPacketSend(this);
  if (interval_ms_ <= 0)
    interval_ms_ = kFallbackIntervalMs;
  StartTimer();
}

void SignalTask::HandleTimeout() {
  if (retries_left_ <= 0) {
    // The client destroys this task here: nothing may follow.
    client_->HandleSignalTimeout(this);
    return;
  }
  client_->OnSignalPacketSend(this);
  const int32_t r = retries_left_;
  retries_left_ = r - 1;
  if (r >= 2) {
    interval_ms_ = QueryRetryInterval(static_cast<uint32_t>(r - 1)).second;
  } else {
    // The last resend: wait at least one round trip plus the margin since
    // the first send. Signed, so that a round trip already over gives a
    // negative value rather than a huge one.
    const uint32_t elapsed = static_cast<uint32_t>(NowMs() - first_run_ms_);
    const int32_t v =
        static_cast<int32_t>(client_->GetRtt() + kRttMarginMs - elapsed);
    if (v > interval_ms_)
      interval_ms_ = std::min(v, kMaxLastWaitMs);
  }
  LOG(INFO) << ToString() << "C2SRequest: "
            << RequestToString(static_cast<uint32_t>(cmd_), seq_)
            << ", retry:" << retries_left_ << ", interval:" << interval_ms_;
  if (interval_ms_ < 1)
    interval_ms_ = kFallbackIntervalMs;
  StartTimer();
}

void SignalTask::StartTimer() {
  // The timer belongs to this task and stops with it.
  retry_timer_.Start(
      FROM_HERE, mav_base::TimeDelta::FromMilliseconds(interval_ms_),
      mav_base::BindOnce(&SignalTask::HandleTimeout,
                         mav_base::Unretained(this)));
}

AuxVideoSeatTask::AuxVideoSeatTask(Client* client,
                                   uint32_t seq,
                                   int32_t cmd,
                                   internal::AuxVideoRequestType request_type,
                                   scoped_refptr<mavel::OnlineLogger> logger,
                                   bool sequenced,
                                   const mav_base::TickClock* tick_clock)
    : SignalTask(client, seq, cmd, std::move(logger), sequenced, tick_clock),
      request_type_(request_type) {}

AuxVideoSeatTask::~AuxVideoSeatTask() = default;

CrossRoomLinkMicTask::CrossRoomLinkMicTask(
    Client* client,
    uint32_t seq,
    int32_t cmd,
    const CrossRoomLinkMicParams& params,
    scoped_refptr<mavel::OnlineLogger> logger,
    bool sequenced,
    const mav_base::TickClock* tick_clock)
    : SignalTask(client, seq, cmd, std::move(logger), sequenced, tick_clock),
      params_(params) {}

CrossRoomLinkMicTask::~CrossRoomLinkMicTask() = default;

CdnPublishingTask::CdnPublishingTask(Client* client,
                                     uint32_t seq,
                                     int32_t cmd,
                                     StreamType stream_type,
                                     const std::string& stream_id,
                                     const std::string& url,
                                     scoped_refptr<mavel::OnlineLogger> logger,
                                     bool sequenced,
                                     const mav_base::TickClock* tick_clock)
    : SignalTask(client, seq, cmd, std::move(logger), sequenced, tick_clock),
      stream_type_(stream_type),
      stream_id_(stream_id),
      url_(url) {}

CdnPublishingTask::~CdnPublishingTask() = default;

PublishCDNStreamTask::PublishCDNStreamTask(
    Client* client,
    uint32_t seq,
    int32_t cmd,
    const std::string& task_id,
    const std::string& session_id,
    internal::PublishMediaStreamType publish_type,
    const internal::PublishMediaStreamParams& params,
    scoped_refptr<mavel::OnlineLogger> logger,
    bool sequenced,
    const mav_base::TickClock* tick_clock)
    : SignalTask(client, seq, cmd, std::move(logger), sequenced, tick_clock),
      task_id_(task_id),
      session_id_(session_id),
      publish_type_(publish_type),
      params_(params) {}

PublishCDNStreamTask::~PublishCDNStreamTask() = default;

}  // namespace vexa
