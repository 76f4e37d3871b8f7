/*
 * Buffers packets for a TCP connection and feeds them to the transport in small steps from a
 * repeating timer. Push adds to the queue and its byte count, and ProcessWhenTcp takes packets off
 * and decides whether the backlog marks the queue full. AdmitInputFrame reads that mark to stop
 * new input, and clears it once the backlog has shrunk. All of this state is unlocked and relies
 * on running on one thread.
 */
#include "vexa/channel/local_audio_tcp_queue.h"

#include <utility>

#include "base/location.h"
#include "base/logging.h"
#include "base/time/default_tick_clock.h"

namespace vexa {

namespace {

// The local channels' lines: five per 20 s, fifty in all, per statement.
constexpr mav_logging::LogConfig kLocalChannelLogConfig{true, 20000, 5,
                                                        50,   false, false};

constexpr mav_base::TimeDelta kProcessInterval =
    mav_base::TimeDelta::FromMilliseconds(20);
// Packets leave while the transport holds at most this much unsent.
constexpr uint64_t kMaxTransportSendCacheBytes = 499;
// Past this the queue is marked full after a pass ...
constexpr uint64_t kFullQueueBytes = 16000;
// ... and input frames are dropped until it has drained to this.
constexpr uint64_t kResumeInputBytes = 8249;
constexpr int kDropWarningIntervalMs = 5000;

}  // namespace

// The throttle is built from clock_, so clock_ must stay declared before it in the class.
LocalAudioTcpQueue::LocalAudioTcpQueue(Delegate* delegate,
                                       const mav_base::TickClock* clock)
    : delegate_(delegate),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      drop_warning_throttle_(kDropWarningIntervalMs, clock_) {}

LocalAudioTcpQueue::~LocalAudioTcpQueue() = default;

void LocalAudioTcpQueue::Restart(
    bool tcp,
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  timer_.reset();
  if (tcp) {
    timer_ = std::make_unique<mav_base::RepeatingTimer>(clock_);
    if (runner)
      timer_->SetTaskRunner(std::move(runner));
    // The timer calls back on a plain `this`. That holds because the queue owns the timer, and
    // deleting the timer cancels its pending call.
    timer_->Start(FROM_HERE, kProcessInterval, this,
                  &LocalAudioTcpQueue::ProcessWhenTcp);
    LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
        << delegate_->ToString()
        << " Start timer for packet process in tcp mode";
  }
  // Clearing happens for both protocols, so packets queued before the restart are not sent after
  // it.
  Clear();
}

void LocalAudioTcpQueue::StopTimer() {
  timer_.reset();
}

void LocalAudioTcpQueue::Clear() {
  queue_.clear();
  bytes_ = 0;
  cache_full_ = false;
}

void LocalAudioTcpQueue::Push(std::unique_ptr<udt::UdtPacket> packet) {
  if (!packet)
    return;
  bytes_ += packet->buffer.size();
  queue_.push_back(std::move(packet));
}

void LocalAudioTcpQueue::ProcessWhenTcp() {
  while (!queue_.empty()) {
    // The cache size is asked for again before each packet, so the bytes of one send can end the
    // pass. At 499 one more packet leaves, whatever its size; without a network channel the
    // packets stay queued.
    const std::optional<uint64_t> cached =
        delegate_->GetTransportSendCacheSize();
    if (!cached || *cached > kMaxTransportSendCacheBytes)
      break;
    std::unique_ptr<udt::UdtPacket> packet = std::move(queue_.front());
    queue_.pop_front();
    // The size is taken before the packet is moved away to the delegate.
    const uint64_t size = packet->buffer.size();
    bytes_ = bytes_ > size ? bytes_ - size : 0;
    delegate_->SendPacket(std::move(packet));
  }
  // The test comes after the sends, so it judges only what the transport would not take. A burst
  // of pushes between two ticks does not set the mark by itself.
  if (bytes_ > kFullQueueBytes)
    cache_full_ = true;
}

bool LocalAudioTcpQueue::AdmitInputFrame() {
  if (!cache_full_)
    return true;
  // The two limits keep input from switching on and off around one value. After a pass that leaves
  // 16001 bytes, frames are still refused at 12000 and are admitted again at 8249.
  if (bytes_ > kResumeInputBytes) {
    if (drop_warning_throttle_.ShouldGo()) {
      LOG_WITH_CONFIG(WARNING, kLocalChannelLogConfig, nullptr)
          << delegate_->ToString()
          << " dropping audio input frame due to local cache is full";
    }
    return false;
  }
  cache_full_ = false;
  return true;
}

}  // namespace vexa
