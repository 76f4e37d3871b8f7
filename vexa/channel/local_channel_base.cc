/*
 * Carries the state and steps that the sending channels share: identity and key updates, packet
 * sealing, the watch on send activity and redundancy copies. UpdateUdtInfo brings new settings to
 * the channel's task runner, and SealPacket uses the resulting key under crypto_lock_.
 * SendRedundancyPacket combines the redundancy rate, the round-trip time and the stream type into
 * a number of copies, seals the data once and hands the copies to the manager. Values that several
 * threads read are atomics or sit behind the lock that belongs to them.
 */
#include "vexa/channel/local_channel_base.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/udt/udt_packet.h"

namespace vexa {

namespace {

// The local channels' lines: five per 20 s, fifty in all, per statement.
constexpr mav_logging::LogConfig kLocalChannelLogConfig{true, 20000, 5,
                                                        50,   false, false};

// Turns a tick time into a plain integer that fits an atomic; TimeSinceLastSentData converts it
// back.
int64_t ToMicroseconds(mav_base::TimeTicks t) {
  return (t - mav_base::TimeTicks()).InMicroseconds();
}

}  // namespace

// The history and the last-sent time are built from clock_, so clock_ must stay declared before
// them. The last-sent time starts at construction, so a channel that has sent nothing measures its
// silence from there.
LocalChannelBase::LocalChannelBase(
    LocalChannelManager* manager,
    PacingSyncInterface* pacing_sync,
    StreamType type,
    scoped_refptr<mav_base::SequencedTaskRunner> task_runner,
    scoped_refptr<mavel::OnlineLogger> logger,
    const mav_base::TickClock* clock)
    : manager_(manager),
      pacing_sync_(pacing_sync),
      stream_type_(type),
      task_runner_(std::move(task_runner)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      history_(type == kStreamTypeAudio, clock_),
      last_sent_data_time_us_(ToMicroseconds(clock_->NowTicks())),
      logger_(std::move(logger)) {
  stats_.stream_type = static_cast<int32_t>(type);
}

LocalChannelBase::~LocalChannelBase() = default;

std::string LocalChannelBase::ToString() const {
  std::string text = "[local-vexa]";
  if (logger_)
    text += logger_->ToString();
  text += " ";
  text += StreamTypeToString(stream_type_);
  return text;
}

LocalChannelStats LocalChannelBase::GetStats() const {
  mav_base::AutoLock lock(stats_lock_);
  return stats_;
}

void LocalChannelBase::OnRttUpdated(int rtt_ms) {
  mav_base::AutoLock lock(history_lock_);
  // A negative round-trip time becomes 0 instead of a huge unsigned value. The atomic copy lets
  // SendRedundancyPacket read it without taking history_lock_.
  const uint32_t rtt = rtt_ms > 0 ? static_cast<uint32_t>(rtt_ms) : 0;
  history_.SetRtt(rtt);
  rtt_ms_.store(rtt);
}

void LocalChannelBase::UpdateUdtInfo(const internal::SelfSettings* settings,
                                     const internal::CryptoState* crypto) {
  if (!settings || !crypto)
    return;
  if (!task_runner_) {
    DoUpdateUdtInfo(*settings, *crypto);
    return;
  }
  // The bound reference keeps the channel alive until the task has run. Without a task runner the
  // update happens on the caller's thread instead.
  task_runner_->PostTask(
      FROM_HERE, mav_base::BindOnce(&LocalChannelBase::DoUpdateUdtInfo,
                                    scoped_refptr<LocalChannelBase>(this),
                                    *settings, *crypto));
}

void LocalChannelBase::DoUpdateUdtInfo(const internal::SelfSettings& settings,
                                       const internal::CryptoState& crypto) {
  self_settings_ = settings;
  {
    // The state and the key change under one lock, so SealPacket on another thread cannot see
    // encryption enabled with the key not yet set.
    mav_base::AutoLock lock(crypto_lock_);
    crypto_state_ = crypto;
    if (crypto_state_.enabled) {
      packet_crypto_.SetKey(crypto_state_.key,
                            static_cast<int>(crypto_state_.tag_length));
    }
  }
  LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
      << ToString() << " Set LocationId:" << self_settings_.location_id;
}

bool LocalChannelBase::SealPacket(mavel::CopyOnWriteBuffer* packet) {
  mav_base::AutoLock lock(crypto_lock_);
  if (!crypto_state_.enabled)
    return true;
  if (!packet_crypto_.Encrypt(packet))
    return false;
  // Encryption may change the packet's size, so the length is written again afterwards. With
  // encryption off the packet is left as it is and the result is still true.
  UdtPacketizer::UpdateLength(packet);
  return true;
}

bool LocalChannelBase::crypto_enabled() const {
  mav_base::AutoLock lock(crypto_lock_);
  return crypto_state_.enabled;
}

void LocalChannelBase::SetArqCacheDuration(uint32_t ms) {
  mav_base::AutoLock lock(history_lock_);
  history_.SetCacheDuration(ms);
}

mav_base::TimeDelta LocalChannelBase::TimeSinceLastSentData() const {
  return Now() - (mav_base::TimeTicks() + mav_base::TimeDelta::FromMicroseconds(
                                              last_sent_data_time_us_.load()));
}

void LocalChannelBase::NotifySentData(bool sent) {
  if (sent) {
    last_sent_data_time_us_.store(ToMicroseconds(Now()));
    // The exchange returns the earlier flag, so the resume line appears only on the first send
    // after a stall.
    if (send_stalled_.exchange(false)) {
      LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
          << ToString() << " Resume sending frames";
    }
    return;
  }
  // A false report leaves the last-sent time alone, so the silence keeps growing over repeated
  // reports while only the first one logs.
  const int64_t seconds = TimeSinceLastSentData().InSeconds();
  if (!send_stalled_.exchange(true)) {
    LOG_WITH_CONFIG(WARNING, kLocalChannelLogConfig, nullptr)
        << ToString() << " No frame sent for " << seconds << " seconds";
  }
}

uint32_t LocalChannelBase::SendRedundancyPacket(UdtPacketizer* stored,
                                                bool probe) {
  if (!stored)
    return 0;
  // The rate is widened to a signed type because 100 is subtracted below: a rate of 0 must give
  // -100 and no copies, not a huge unsigned count.
  const int64_t rate = redundancy_rate_.load();
  const bool chorus = chorus_param_.enabled;
  const bool audio = stream_type_ == kStreamTypeAudio;
  const uint32_t rtt = rtt_ms_.load();

  // Outside chorus audio the first 100 percent stand for the original packet, so a rate of 300
  // gives two copies. Chorus audio takes the whole rate as copies, so 100 already gives one. With
  // a round-trip time of 100 ms, the rule below turns plain audio at 300 into one copy.
  int64_t n = (chorus && audio) ? rate : rate - 100;
  // Low delay: the copies of a resend would come in time, so audio keeps
  // one step fewer.
  if (!chorus && audio && rtt <= 150 && rate >= 200)
    n = rate == 200 ? 50 : rate - 200;

  // A value of 50 means one copy for every second packet, chosen by even sequence number. From 100
  // on the division rounds down, so 150 gives one copy; other values below 100 give none.
  int64_t copies = 0;
  if (n == 50)
    copies = stored->sequence() % 2 == 0 ? 1 : 0;
  else if (n >= 100)
    copies = n / 100;
  if (copies <= 0)
    return 0;

  // The flag is set on the stored builder itself and so stays there. Sealing works on the
  // copy-on-write duplicate, which leaves the stored bytes unsealed.
  UdtPacketizer::MarkArqFlag(stored);
  mavel::CopyOnWriteBuffer bytes = stored->buffer();
  // A copy that cannot be sealed is not sent: it would go out in clear.
  if (!SealPacket(&bytes)) {
    LOG_WITH_CONFIG(WARNING, kLocalChannelLogConfig, nullptr)
        << ToString() << " Redundancy copy not encrypted, dropped, seq:"
        << stored->sequence();
    return 0;
  }
  // Only the outgoing copies get the probe flag; the stored builder does not carry it.
  if (probe)
    UdtPacketizer::MarkBandwidthProbeFlag(&bytes);

  udt::UdtPacket packet;
  packet.stream_type = static_cast<int>(stream_type_);
  packet.kind = udt::UdtPacket::kResent;
  packet.priority = static_cast<udt::PacketPriority>(0);
  packet.sequence = stored->sequence();
  packet.timestamp = 0;
  packet.create_time_ms = clock_->NowMs();
  packet.buffer = bytes;

  // The data was sealed once, and each copy is a new packet with the same bytes and sequence
  // number. The sum counts the sealed size: two copies of 1200 bytes return 2400.
  uint32_t sent = 0;
  for (int64_t i = 0; i < copies; ++i) {
    manager_->SendPacket(std::make_unique<udt::UdtPacket>(packet));
    sent += static_cast<uint32_t>(bytes.size());
  }
  return sent;
}

}  // namespace vexa
