/*
 * Counts a remote stream's packets as they arrive and passes the accepted ones on to the
 * subclass's audio or video path. DeliverPacket does the bookkeeping first, then runs
 * DeliverPacketInternal directly or posts it to the worker task runner. That step takes a delay
 * sample and picks the path by stream type. Id changes and listener changes take the same
 * direct-or-posted route, so they keep their order relative to packets already queued.
 * GetStatsInternal later reads the meters, sequence counters and delay sums into a record.
 */
#include "vexa/channel/remote_channel_base.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/default_tick_clock.h"
#include "vexa/channel/remote_channel_manager_proxy.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/internal/ntp_reliability.h"

namespace vexa {

namespace {

constexpr int64_t kRateWindowMs = 1000;
// Meters are fed bytes against a millisecond window, and one byte per millisecond is 8000 bits per
// second. For example, 125 bytes in a 1000 ms window give 125 * 8000 / 1000 = 1000 bit/s.
constexpr float kBitsPerSecondScale = 8000.0f;
constexpr int64_t kRawSeqWindowMs = 1950;
constexpr int64_t kMixedSeqWindowMs = 450;
constexpr int64_t kMaxP2PDelayMs = 3000;

// One line per second, fifty in all.
constexpr mav_logging::LogConfig kInvalidPacketLogConfig{true, 1000,  1,
                                                         50,   false, false};

// Counts from the null TimeTicks. CalculateNetworkP2PDelay subtracts the clock's NowMs from the
// result, so arrival times must come from the same time base as `clock_`.
int64_t ToMs(mav_base::TimeTicks t) {
  return (t - mav_base::TimeTicks()).InMilliseconds();
}

scoped_refptr<mav_base::SingleThreadTaskRunner> CurrentRunner() {
  // ThreadTaskRunnerHandle::Get needs a handle on the current thread, so a thread without one
  // yields null here.
  if (!mav_base::ThreadTaskRunnerHandle::IsSet())
    return nullptr;
  return mav_base::ThreadTaskRunnerHandle::Get();
}

}  // namespace

// The task runner is captured from the constructing thread, which fixes the thread the proxy is
// bound to. `clock_` must stay declared before both sequence statistics, because members
// initialise in declaration order and these two take the resolved clock, not the possibly null
// argument.
RemoteChannelBase::RemoteChannelBase(RemoteChannelManager* manager,
                                     const internal::InnerChannelId& id,
                                     scoped_refptr<mavel::OnlineLogger> logger,
                                     const mav_base::TickClock* clock)
    : manager_(manager),
      logger_(std::move(logger)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      payload_rate_(kRateWindowMs, kBitsPerSecondScale),
      raw_seq_stats_(kRawSeqWindowMs, clock_),
      id_(id),
      worker_id_(id),
      total_rate_(kRateWindowMs, kBitsPerSecondScale),
      normal_rate_(kRateWindowMs, kBitsPerSecondScale),
      fec_rate_(kRateWindowMs, kBitsPerSecondScale),
      resent_rate_(kRateWindowMs, kBitsPerSecondScale),
      mixed_seq_stats_(kMixedSeqWindowMs, clock_),
      proxy_(std::make_unique<RemoteChannelManagerProxy>(manager,
                                                         CurrentRunner())) {}

// Defined here because the header merely forward-declares RemoteChannelManagerProxy, and
// destroying its unique_ptr needs the complete type.
RemoteChannelBase::~RemoteChannelBase() = default;

std::string RemoteChannelBase::ToString() const {
  std::string text = "[remote-vexa]";
  if (logger_)
    text += logger_->ToString();
  // Takes the id lock itself, so it must not be called with that lock held for writing. The text
  // shows the worker's id, which can trail GetId while an update is still queued.
  mav_base::subtle::AutoReadLock lock(id_lock_);
  text += worker_id_.ToString();
  return text;
}

// The pointer is stored without ownership. Passing null detaches the receiver.
void RemoteChannelBase::SetVideoReceiver(VideoReceiver* receiver) {
  mav_base::AutoLock lock(stats_lock_);
  video_receiver_ = receiver;
}

void RemoteChannelBase::SetVideoSyncTimeSource(
    VideoSyncTimeSourceInterface* source) {
  mav_base::AutoLock lock(stats_lock_);
  video_sync_time_source_ = source;
}

void RemoteChannelBase::SetAudioSyncTimeSource(
    AudioSyncTimeSourceInterface* source) {
  mav_base::AutoLock lock(stats_lock_);
  audio_sync_time_source_ = source;
}

// Reads `id_`, not `worker_id_`, so a new stream type shows here before the worker has handled the
// update.
StreamType RemoteChannelBase::GetType() const {
  mav_base::subtle::AutoReadLock lock(id_lock_);
  return static_cast<StreamType>(id_.stream_type);
}

internal::InnerChannelId RemoteChannelBase::GetId() const {
  mav_base::subtle::AutoReadLock lock(id_lock_);
  return id_;
}

internal::InnerChannelId RemoteChannelBase::worker_id() const {
  mav_base::subtle::AutoReadLock lock(id_lock_);
  return worker_id_;
}

// A copy taken under the lock: the network thread replaces the record
// while media streams read it.
RemoteChannelStats RemoteChannelBase::GetStats() const {
  mav_base::AutoLock lock(stats_lock_);
  return cached_stats_;
}

void RemoteChannelBase::SetCachedStats(const RemoteChannelStats& stats) {
  mav_base::AutoLock lock(stats_lock_);
  cached_stats_ = stats;
}

// Set without a lock, while DeliverPacket reads the pointer on the network thread, so the call
// belongs on that thread.
void RemoteChannelBase::SetMediaSinkInterface(MediaSinkInterface* sink) {
  media_sink_ = sink;
}

void RemoteChannelBase::SetWorkerTaskRunner(
    scoped_refptr<mav_base::SequencedTaskRunner> task_runner) {
  worker_task_runner_ = std::move(task_runner);
}

// Changes the id in two steps: `id_` at once for outside callers, `worker_id_` in sequence with
// the worker's tasks. Packets queued before the change are therefore still handled under the old
// worker id. The bound reference keeps the channel alive until the task has run.
void RemoteChannelBase::UpdateId(const internal::InnerChannelId& id) {
  {
    mav_base::subtle::AutoWriteLock lock(id_lock_);
    id_ = id;
  }
  if (worker_task_runner_) {
    worker_task_runner_->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&RemoteChannelBase::DoUpdateId,
                           scoped_refptr<RemoteChannelBase>(this), id));
    return;
  }
  DoUpdateId(id);
}

void RemoteChannelBase::DoUpdateId(const internal::InnerChannelId& id) {
  {
    mav_base::subtle::AutoWriteLock lock(id_lock_);
    worker_id_ = id;
  }
  // Called after the write lock is released, so an override can call GetId, worker_id or ToString
  // without deadlocking.
  UpdateIdInternal(id);
}

void RemoteChannelBase::SetEncodedDataProcessingListener(
    mav_base::Optional<std::weak_ptr<EncodedDataInterface>> listener) {
  if (worker_task_runner_) {
    worker_task_runner_->PostTask(
        FROM_HERE,
        mav_base::BindOnce(
            &RemoteChannelBase::DoSetEncodedDataProcessingListener,
            scoped_refptr<RemoteChannelBase>(this), std::move(listener)));
    return;
  }
  DoSetEncodedDataProcessingListener(std::move(listener));
}

// `status` is a private copy whose identity fields are overwritten with the worker's id, so
// callers need not fill them.
void RemoteChannelBase::UpdateStreamOutputStatus(StreamOutputStatus status) {
  const internal::InnerChannelId id = worker_id();
  status.user_id = id.user_id;
  status.tinyid = id.tinyid;
  status.stream_type = id.stream_type;
  proxy_->UpdateStreamOutputStatus(status);
}

void RemoteChannelBase::EnsureArqProcessTimerStart() {
  proxy_->EnsureArqProcessTimerStart();
}

void RemoteChannelBase::NotifyFirstAudioFramePlay(const std::string& user_id) {
  proxy_->NotifyFirstAudioFramePlay(user_id);
}

void RemoteChannelBase::SendArqRequest(
    const internal::ArqRequestData& request) {
  proxy_->SendArq(request);
}

void RemoteChannelBase::DeliverPacket(mavel::CopyOnWriteBuffer packet,
                                      mav_base::TimeTicks arrival,
                                      const PacketInfo& info,
                                      const PacketExtInfo& ext) {
  // An attached sink takes the packet before any bookkeeping: no packet times, rates or sequence
  // counts change while it is set.
  if (media_sink_) {
    media_sink_->OnMediaPacket(packet.cdata(), packet.size());
    return;
  }
  // Runs once per channel, before the command is looked at, so a packet with an unknown command
  // also triggers it.
  if (first_packet_time_.is_null()) {
    first_packet_time_ = arrival;
    LOG(INFO) << ToString() << " Recv first UDT packet, tinyid:" << info.tinyid;
    NotifyDataAvailable();
  }
  last_packet_time_ = arrival;

  const int64_t now_ms = clock_->NowMs();
  const uint64_t length = packet.size();
  // The command selects the meter. The first group counts as raw received and the second as
  // recovered by retransmission, both under the raw sequence number. The third feeds a rate meter
  // alone and leaves the raw sequence statistics untouched.
  switch (info.command) {
    case 420:
    case 500:
    case 1010:
      normal_rate_.Update(length, now_ms);
      raw_seq_stats_.AddRawReceivedPacket(info.seq);
      break;
    case 424:
    case 504:
    case 1014:
      resent_rate_.Update(length, now_ms);
      raw_seq_stats_.AddArqRecoveredPacket(info.seq);
      break;
    case 1012:
      fec_rate_.Update(length, now_ms);
      break;
    default:
      LOG_WITH_CONFIG(WARNING, kInvalidPacketLogConfig, nullptr)
          << ToString() << " Invalid UDT Packet, cmd:" << info.command;
      // The hex dump and the subclass's notification happen for the first unknown command alone;
      // later ones leave just the throttled warning. Such packets return before the mixed sequence
      // and total rate are updated.
      if (invalid_packet_logged_)
        return;
      invalid_packet_logged_ = true;
      LOG(WARNING) << ToString() << " First Invalid UDT Packet Data: ["
                   << mav_base::HexEncode(packet.cdata(), packet.size()) << "]";
      NotifyUnknownPacketReceived();
      return;
  }
  // Covers the three accepted groups together, so the mixed sequence statistics and the total rate
  // include retransmissions and FEC.
  mixed_seq_stats_.AddRawReceivedPacket(info.mixed_seq);
  total_rate_.Update(length, now_ms);

  // Checked after the counting, so statistics keep moving while dropping is on. Relaxed order is
  // enough because the flag publishes no other data.
  if (drop_packet_.load(std::memory_order_relaxed))
    return;
  // Must be cut before `packet` is moved into the call or task below.
  mavel::CopyOnWriteBuffer payload =
      packet.Slice(info.payload_offset, info.payload_length);
  if (worker_task_runner_) {
    worker_task_runner_->PostTask(
        FROM_HERE, mav_base::BindOnce(&RemoteChannelBase::DeliverPacketInternal,
                                      scoped_refptr<RemoteChannelBase>(this),
                                      std::move(packet), arrival, info,
                                      std::move(payload), ext));
    return;
  }
  DeliverPacketInternal(std::move(packet), arrival, info, std::move(payload),
                        ext);
}

void RemoteChannelBase::DeliverPacketInternal(mavel::CopyOnWriteBuffer packet,
                                              mav_base::TimeTicks arrival,
                                              const PacketInfo& info,
                                              mavel::CopyOnWriteBuffer payload,
                                              const PacketExtInfo& ext) {
  // A missing send time becomes 0, which the delay calculation treats as no sample.
  CalculateNetworkP2PDelay(ToMs(arrival), ext.send_time_10003.value_or(0));
  if (GetType() == kStreamTypeAudio)
    DeliverAudioPacket(std::move(payload), arrival, info, ext);
  else
    DeliverVideoPacket(std::move(payload), arrival, info, ext);
}

void RemoteChannelBase::CalculateNetworkP2PDelay(int64_t arrival_ms,
                                                 uint16_t send_time) {
  if (send_time == 0 || !internal::GetIsNtpResultReliable())
    return;
  // Moves the arrival onto the network clock by subtracting the packet's age from the current
  // network time. With arrival 40 ms ago and network time 1000040, the result is 1000000, whose
  // low 16 bits are 16960; a send time of 16900 gives a delay of 60 ms.
  const int64_t ntp_arrival = arrival_ms - clock_->NowMs() +
                              static_cast<int64_t>(internal::GetNtpTime());
  const int64_t value = ntp_arrival & 0xFFFF;
  int64_t delay = value - send_time;
  // Undoes the 16-bit wrap: an arrival value of 20 and a send time of 65500 give -65480 + 65536 =
  // 56 ms.
  if (value < send_time)
    delay += 65536;
  // Also discards packets that seem to arrive before they were sent: arrival 100 and send time 105
  // wrap to 65531.
  if (delay > kMaxP2PDelayMs)
    return;
  if (GetType() == kStreamTypeAudio) {
    // The sum grows before the count, and GetStatsInternal loads them in the opposite order, so a
    // counted sample is already in the sum. Neither is reset, which makes the mean span the
    // channel's lifetime.
    audio_delay_sum_.fetch_add(delay);
    audio_delay_count_.fetch_add(1);
  } else {
    video_delay_sum_.fetch_add(delay);
    video_delay_count_.fetch_add(1);
  }
}

RemoteChannelStats RemoteChannelBase::GetStatsInternal(bool) {
  RemoteChannelStats stats;
  const int64_t now_ms = clock_->NowMs();
  const mav_base::Optional<uint32_t> total = total_rate_.Rate(now_ms);
  mav_base::Optional<uint32_t> payload;
  {
    // The payload meter needs the lock because subclasses feed it, possibly on the worker. It is
    // released before the id lock is taken, so the two are not nested here.
    mav_base::AutoLock lock(stats_lock_);
    payload = payload_rate_.Rate(now_ms);
  }
  const PacketReceiveStatistics mixed = mixed_seq_stats_.GetStats();
  {
    mav_base::subtle::AutoReadLock lock(id_lock_);
    stats.tinyid = id_.tinyid;
    stats.user_id = id_.user_id;
    stats.stream_type = static_cast<int32_t>(id_.stream_type);
  }
  // Without a total rate the record carries the ids alone, its other fields left at their
  // defaults.
  if (!total)
    return stats;
  const uint32_t payload_bps = payload ? *payload : 0;
  if (stats.stream_type == kStreamTypeAudio) {
    stats.audio_bitrate = *total;
    stats.audio_expected_packets = mixed.expected;
    stats.audio_received_packets = mixed.received;
    const int64_t count = audio_delay_count_.load();
    if (count > 0) {
      stats.audio_network_delay =
          static_cast<uint32_t>(audio_delay_sum_.load() / count);
    }
    stats.audio_sink.values[0] = payload_bps;
  } else {
    // R1 the received bitrate, R14 and R15 the expected and received
    // packets, R16 the mean network delay.
    stats.video_net.values[0] = *total;
    stats.video_net.values[13] = mixed.expected;
    stats.video_net.values[14] = mixed.received;
    const int64_t count = video_delay_count_.load();
    if (count > 0) {
      stats.video_net.values[15] =
          static_cast<uint32_t>(video_delay_sum_.load() / count);
    }
    stats.video_sink.values[3] = payload_bps;
  }
  return stats;
}

}  // namespace vexa
