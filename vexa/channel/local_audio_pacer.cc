/*
 * Holds back audio that runs ahead of the last sent video timestamp and lets it go at intervals
 * that widen with the lead. The video side stores its timestamp through NotifyVideoPacketSent, and
 * SendCachedAudioPacketIfNeeded tests the queue's front packet against the reference it is given.
 * Admission measures from last_media_sent_, so OnMediaPacketSent has to follow a first-time send.
 * The duration and byte totals change along with the queue, so trimming and GetAudioCacheBytes
 * need not walk the packets.
 */
#include "vexa/channel/local_audio_pacer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/logging.h"
#include "base/time/default_tick_clock.h"

namespace vexa {

namespace {

// The local channels' lines: five per 20 s, fifty in all, per statement.
constexpr mav_logging::LogConfig kLocalChannelLogConfig{true, 20000, 5,
                                                        50,   false, false};

// Pacing against video pays off only for a long video pacing delay.
constexpr int kMinVideoPacingDelayMs = 600;
// Audio may run this far ahead of the video reference without waiting.
constexpr int64_t kMaxFreeLeadMs = 299;
// From this lead on, a held packet leaves once the hold has lasted 60 s.
constexpr int64_t kLongLeadMs = 3500;
constexpr mav_base::TimeDelta kMaxHold = mav_base::TimeDelta::FromSeconds(60);
// The pacing queue is trimmed once it holds more than the larger of 1.5 ×
// the video's pacing delay and 5 s.
constexpr uint32_t kMinTrimThresholdMs = 5000;
// Packet framing, header extensions and encryption on top of the payload.
constexpr double kFramingOverhead = 1.4;

// The wait between two released packets grows with the lead.
int ExtraIntervalMs(int64_t lead_ms) {
  if (lead_ms < 500)
    return 5;
  if (lead_ms < 1500)
    return 10;
  if (lead_ms < 2500)
    return 15;
  if (lead_ms < kLongLeadMs)
    return 25;
  return 40;
}

// A zero or negative length counts as 0. Adding and removing both go through here, so a packet
// takes off exactly what it put on.
uint32_t FrameLengthOf(const mavel::audio::AudioPacket& packet) {
  return packet.metadata.frame_length_ms > 0
             ? static_cast<uint32_t>(packet.metadata.frame_length_ms)
             : 0;
}

// Only the channel thread writes the totals; the video side reads them.
void Subtract(std::atomic<uint32_t>* total, uint32_t value) {
  // Stops at 0 instead of wrapping: 10 minus 20 gives 0, not 4294967286.
  const uint32_t current = total->load();
  total->store(current > value ? current - value : 0);
}

}  // namespace

LocalAudioPacer::LocalAudioPacer(Delegate* delegate,
                                 PacingSyncInterface* pacing_sync,
                                 const mav_base::TickClock* clock)
    : delegate_(delegate),
      pacing_sync_(pacing_sync),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

LocalAudioPacer::~LocalAudioPacer() = default;

void LocalAudioPacer::UpdateAudioPacingSendStatus() {
  const bool on =
      pacing_sync_ && pacing_sync_->IsVideoBitrateAdjustByClient() &&
      pacing_sync_->GetVideoMaxPacingDelayMs() > kMinVideoPacingDelayMs &&
      audio_pacing_bitrate_.load() != 0;
  // The exchange returns the previous mode, so a line is logged only on a change. Switching off
  // does not send the queue by itself; the next SendCachedAudioPacketIfNeeded call empties it.
  if (pacing_send_.exchange(on) != on) {
    LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
        << delegate_->ToString() << " change send mode, pacing send: " << on;
  }
}

bool LocalAudioPacer::AllowSendAudioPacketInPacingMode(
    std::optional<uint32_t> reference,
    uint32_t ts) {
  if (!reference)
    return true;
  // Without an earlier send there is no interval to measure, and this test also guards the
  // dereference of last_media_sent_ below. Packets of a FEC group that still collects pass at
  // once.
  if (!last_media_sent_ || !delegate_->IsFecGroupCollectionComplete()) {
    hold_start_.reset();
    return true;
  }
  // The signed difference keeps the order right when the 32-bit timestamp wraps: reference 5 and
  // ts 4294967290 give 11, so the audio is behind the video and may go.
  if (static_cast<int32_t>(*reference - ts) >= 0) {
    hold_start_.reset();
    return true;
  }
  const int64_t lead_ms = static_cast<int64_t>(ts - *reference);
  if (lead_ms <= kMaxFreeLeadMs) {
    hold_start_.reset();
    return true;
  }

  // The wait is longer than one frame, so the lead shrinks while video advances in real time. With
  // 20 ms frames and a lead of 1000 ms, more than 30 ms must have passed since the last media
  // packet.
  const mav_base::TimeDelta interval = mav_base::TimeDelta::FromMilliseconds(
      delegate_->RequestedFrameLengthMs() + ExtraIntervalMs(lead_ms));
  const mav_base::TimeTicks now = clock_->NowTicks();
  const bool long_lead = lead_ms >= kLongLeadMs;
  if (!long_lead)
    hold_start_.reset();
  // A release by interval leaves hold_start_ set during a long lead. The 60 s therefore run from
  // the first refusal, not from the latest packet, until one of the resets above ends the hold.
  if (now - *last_media_sent_ > interval)
    return true;
  if (!long_lead)
    return false;
  if (!hold_start_)
    hold_start_ = now;
  return now - *hold_start_ > kMaxHold;
}

void LocalAudioPacer::SendCachedAudioPacketIfNeeded(
    std::optional<uint32_t> reference) {
  while (!queue_.empty()) {
    // Both the mode and the admission are tested again for each packet, so a send that updates
    // last_media_sent_ can hold back the next one. A refused front packet stops the loop, which
    // keeps the queue's order.
    if (pacing_send_.load() &&
        !AllowSendAudioPacketInPacingMode(reference,
                                          queue_.front().packet->timestamp)) {
      break;
    }
    // The packet leaves the queue and the totals before the delegate gets it, so they already
    // agree if the delegate reads them during the send.
    CachedPacket cached = std::move(queue_.front());
    queue_.pop_front();
    Uncount(*cached.packet);
    if (cached.packet->type == mavel::audio::kAudioPacketTypeEndOfStream) {
      delegate_->PacketizeAndSendEos(std::move(cached.packet),
                                     cached.eos_sequence);
    } else {
      delegate_->SendEncodedPacket(std::move(cached.packet));
    }
  }
}

void LocalAudioPacer::DropSomeCachedAudioPacketIfFull() {
  if (queue_.empty())
    return;
  int max_delay_ms =
      pacing_sync_ ? pacing_sync_->GetVideoMaxPacingDelayMs() : 0;
  // Without a usable delay from the video side, 600 ms is kept and the 5 s minimum becomes the
  // threshold.
  if (max_delay_ms <= 0)
    max_delay_ms = kMinVideoPacingDelayMs;
  const uint32_t keep_ms = static_cast<uint32_t>(max_delay_ms);
  const uint32_t threshold_ms =
      std::max(static_cast<uint32_t>(max_delay_ms * 1.5), kMinTrimThresholdMs);
  if (cached_duration_ms_.load() <= threshold_ms)
    return;

  // Trimming goes well below the threshold, so it does not start again with the next packet. With
  // a delay of 2000 ms the threshold is 5000 ms; a queue of 5020 ms in 20 ms frames loses 151
  // packets and keeps 2000 ms.
  int dropped = 0;
  while (!queue_.empty() && cached_duration_ms_.load() > keep_ms) {
    Uncount(*queue_.back().packet);
    queue_.pop_back();
    ++dropped;
  }
  LOG_WITH_CONFIG(INFO, kLocalChannelLogConfig, nullptr)
      << delegate_->ToString() << " drop cache audio packet count: " << dropped
      << " current cache ms: " << cached_duration_ms_.load();
}

void LocalAudioPacer::AppendCachedAudioPacket(
    std::unique_ptr<mavel::audio::AudioPacket> packet,
    uint32_t eos_sequence) {
  if (!packet)
    return;
  // Both totals are read from the packet before it is moved into the queue.
  cached_duration_ms_.store(cached_duration_ms_.load() +
                            FrameLengthOf(*packet));
  cached_bytes_.store(cached_bytes_.load() +
                      static_cast<uint32_t>(packet->payload.size()));
  queue_.push_back(CachedPacket{std::move(packet), eos_sequence});
}

void LocalAudioPacer::OnMediaPacketSent() {
  last_media_sent_ = clock_->NowTicks();
}

// Pacing goes off first, so a NotifyVideoPacketSent call that starts later returns false and
// leaves the reference alone. Queued packets are destroyed without being sent.
void LocalAudioPacer::Reset() {
  pacing_send_.store(false);
  audio_pacing_bitrate_.store(0);
  video_reference_ts_.store(0);
  resend_ratio_.store(0);
  server_loss_.store(0);
  cached_duration_ms_.store(0);
  cached_bytes_.store(0);
  queue_.clear();
  last_media_sent_.reset();
  hold_start_.reset();
}

std::optional<uint32_t> LocalAudioPacer::video_reference() const {
  const uint32_t ts = video_reference_ts_.load();
  if (ts == 0)
    return std::nullopt;
  return ts;
}

bool LocalAudioPacer::NotifyVideoPacketSent(uint32_t ts) {
  if (!pacing_send_.load())
    return false;
  // A repeated timestamp returns false, so several packets with the same one cause a single pass
  // over the queue.
  return video_reference_ts_.exchange(ts) != ts;
}

int64_t LocalAudioPacer::GetAudioCacheBytes(uint32_t redundancy_rate) const {
  const double with_overhead =
      std::trunc(static_cast<double>(cached_bytes_.load()) * kFramingOverhead);
  const double loss =
      std::max(resend_ratio_.load(), static_cast<double>(server_loss_.load()));
  // The rates are percentages added to a base of 100. With 1000 cached bytes, redundancy 100,
  // resend ratio 5 and server loss 10, 1400 bytes grow by 210 / 100 to 2940.
  const double growth = static_cast<double>(redundancy_rate) + 100.0 + loss;
  return static_cast<int64_t>(with_overhead * growth / 100.0);
}

void LocalAudioPacer::Uncount(const mavel::audio::AudioPacket& packet) {
  Subtract(&cached_duration_ms_, FrameLengthOf(packet));
  Subtract(&cached_bytes_, static_cast<uint32_t>(packet.payload.size()));
}

}  // namespace vexa
