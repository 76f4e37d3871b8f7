/*
 * Keeps sent packets in a deque indexed by sequence number and grants resends from it under rate
 * limits. PutPacket culls old slots and then files the packet; the list form of GetPackets finds
 * each slot and passes it to AudioRule or VideoRule. A grant updates the slot and a meter before
 * the slot is copied out, so the copy carries the new state. The meters feed back into later
 * decisions, both through VideoRule and through GetStats, which gates the second pass. Padding and
 * the single-number lookup are const and charge nothing.
 */
#include "vexa/arq/udt_packet_history.h"

#include <algorithm>
#include <utility>

#include "base/time/default_tick_clock.h"

namespace vexa {

namespace {

constexpr int64_t kMeterWindowMs = 1000;
// Turns bytes per millisecond into bits per second: 8 bits times 1,000. A full window of 1,000
// bytes reads as 8,000.
constexpr float kBitsPerSecondFromBytes = 8000.0f;
constexpr int64_t kMinActiveWindowMs = 50;
// IP and UDP headers of each packet on the wire.
constexpr size_t kUdpIpOverhead = 28;
constexpr int kSecondPassLoss = 41;
constexpr double kSecondPassShare = 0.3;

// The slot must hold a packet; callers rule out placeholders first.
size_t PacketSize(const UdtPacketHistory::StoredPacket& slot) {
  return slot.packet->buffer().size();
}

}  // namespace

UdtPacketHistory::UdtPacketHistory(bool audio_mode,
                                   const mav_base::TickClock* clock)
    : audio_mode_(audio_mode),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      resend_meter_(kMeterWindowMs, kBitsPerSecondFromBytes),
      extra_resend_meter_(kMeterWindowMs, kBitsPerSecondFromBytes) {
  rate_limiter_ = std::make_unique<mavel::RateLimiter>(clock_, kMeterWindowMs);
  rate_limiter_->SetMaxRate(arq_rate_);
  resend_meter_.SetMinActiveWindowSize(kMinActiveWindowMs);
  extra_resend_meter_.SetMinActiveWindowSize(kMinActiveWindowMs);
}

UdtPacketHistory::~UdtPacketHistory() = default;

// Repeating the current setting does nothing, so a second enable doesn't discard what the limiter
// has already measured. RTT, loss, cache duration and the extra rate survive switching off.
void UdtPacketHistory::SetStorageEnabled(bool enabled) {
  if (enabled == storage_enabled_)
    return;
  storage_enabled_ = enabled;
  if (enabled) {
    rate_limiter_ =
        std::make_unique<mavel::RateLimiter>(clock_, kMeterWindowMs);
    // The new limiter starts from arq_rate_, which is the default after a switch-off unless
    // SetArqRate was called in between.
    rate_limiter_->SetMaxRate(arq_rate_);
    return;
  }
  rate_limiter_.reset();
  ResetMeters();
  slots_.clear();
  last_over_budget_ = mav_base::TimeTicks();
  last_high_priority_over_budget_ = mav_base::TimeTicks();
  arq_rate_ = kDefaultArqRate;
}

void UdtPacketHistory::ResetMeters() {
  // Reset also restores the meters' default active window.
  resend_meter_.Reset();
  extra_resend_meter_.Reset();
  resend_meter_.SetMinActiveWindowSize(kMinActiveWindowMs);
  extra_resend_meter_.SetMinActiveWindowSize(kMinActiveWindowMs);
}

void UdtPacketHistory::SetArqRate(uint32_t bps) {
  arq_rate_ = bps;
  if (rate_limiter_)
    rate_limiter_->SetMaxRate(bps);
}

void UdtPacketHistory::SetCacheDuration(uint32_t ms) {
  cache_duration_ms_ =
      std::clamp(ms, kMinCacheDurationMs, kMaxCacheDurationMs);
}

// The factor is a whole number, so the window grows in steps: an RTT of 400 ms gives 1,200 / 1,000
// = 1 and leaves the cache duration as it is, while 700 ms gives 2 and doubles 2,000 to 4,000.
uint32_t UdtPacketHistory::KeepingWindowMs() const {
  uint64_t window = cache_duration_ms_;
  const uint64_t three_rtt = uint64_t{3} * rtt_ms_;
  if (three_rtt > 1000) {
    const uint64_t factor = three_rtt / 1000;
    window = static_cast<uint64_t>(static_cast<float>(cache_duration_ms_) *
                                   static_cast<float>(factor));
    window = std::clamp<uint64_t>(window, kMinCacheDurationMs,
                                  kMaxCacheDurationMs);
  }
  return static_cast<uint32_t>(window);
}

int64_t UdtPacketHistory::SlotIndex(uint32_t sequence_number) const {
  if (slots_.empty())
    return 0;
  // Unsigned subtraction followed by the signed cast keeps distances right across the 2^32 wrap:
  // with 0xFFFFFFFE in front, number 1 has index 3 and 0xFFFFFFFD has index -1.
  return static_cast<int32_t>(sequence_number -
                              slots_.front().sequence_number);
}

// Null for an index outside the slots, which covers an empty history, where SlotIndex gives 0. The
// pointer is good only until slots are added or removed.
UdtPacketHistory::StoredPacket* UdtPacketHistory::SlotAt(int64_t index) {
  if (index < 0 || static_cast<size_t>(index) >= slots_.size())
    return nullptr;
  return &slots_[static_cast<size_t>(index)];
}

void UdtPacketHistory::Cull(mav_base::TimeTicks now) {
  while (slots_.size() > kMaxSlots)
    slots_.pop_front();
  const mav_base::TimeDelta window =
      mav_base::TimeDelta::FromMilliseconds(KeepingWindowMs());
  // Placeholders have a null send time, so they count as expired once they reach the front. The
  // walk stops at the first slot young enough to stay, whatever lies behind it.
  while (!slots_.empty() && slots_.front().send_time + window < now)
    slots_.pop_front();
}

void UdtPacketHistory::PutPacket(std::unique_ptr<UdtPacketizer> packet,
                                 udt::PacketPriority priority,
                                 mav_base::TimeTicks send_time) {
  if (!storage_enabled_ || !packet)
    return;
  // Culling comes before SlotIndex because indexes count from the front slot. It happens only
  // here, so an expired packet can still be found until the next store.
  Cull(clock_->NowTicks());
  // Read now, since the packet is moved into its slot below.
  const uint32_t s = packet->sequence();
  int64_t i = SlotIndex(s);
  if (!slots_.empty()) {
    const int64_t newest = static_cast<int64_t>(slots_.size()) - 1;
    if (i - newest > static_cast<int64_t>(kMaxSlots)) {
      // A counter jump: the gap would not fit, so the history starts over.
      slots_.clear();
      i = 0;
    } else if (i < 0 && newest - i + 1 > static_cast<int64_t>(kMaxSlots)) {
      // Too old to keep beside the newest packets.
      return;
    }
  }
  // A late packet older than the front. The deque can't be empty here, as SlotIndex gives 0 for an
  // empty one. Placeholders are pushed down to and including s, which makes s the front.
  if (i < 0) {
    const uint32_t old_first = slots_.front().sequence_number;
    for (uint32_t n = old_first - 1;; --n) {
      StoredPacket placeholder;
      placeholder.sequence_number = n;
      slots_.push_front(std::move(placeholder));
      if (n == s)
        break;
    }
    i = 0;
  }
  // Appends until index i exists; on an empty history this creates the first slot, numbered s.
  while (static_cast<int64_t>(slots_.size()) <= i) {
    StoredPacket placeholder;
    placeholder.sequence_number =
        slots_.empty() ? s : slots_.back().sequence_number + 1;
    slots_.push_back(std::move(placeholder));
  }
  StoredPacket& slot = slots_[static_cast<size_t>(i)];
  // Storing a number again starts afresh: the resend state and counts of the earlier packet are
  // cleared.
  slot = StoredPacket();
  slot.packet.emplace(std::move(*packet));
  slot.priority = priority;
  slot.send_time = send_time;
  slot.sequence_number = s;
  // Appending may have gone past the limit; the oldest slots give way.
  while (slots_.size() > kMaxSlots)
    slots_.pop_front();
}

std::optional<UdtPacketHistory::StoredPacket> UdtPacketHistory::AudioRule(
    StoredPacket* slot,
    bool redundancy) {
  if (!slot || !slot->packet || !rate_limiter_)
    return std::nullopt;
  const size_t size = PacketSize(*slot);
  // The limiter is asked before anything is recorded, so a refused packet changes neither its slot
  // nor the meter.
  if (!rate_limiter_->TryUseRate(size + kUdpIpOverhead))
    return std::nullopt;
  resend_meter_.UpdateUdtPacket(size, clock_->NowMs());
  if (redundancy)
    slot->audio_redundancy = true;
  else
    ++slot->audio_resend_count;
  return *slot;
}

std::optional<UdtPacketHistory::StoredPacket> UdtPacketHistory::VideoRule(
    StoredPacket* slot) {
  if (!slot || !slot->packet)
    return std::nullopt;
  const mav_base::TimeTicks now = clock_->NowTicks();
  const int64_t now_ms = clock_->NowMs();
  const size_t size = PacketSize(*slot);
  const uint64_t bits = uint64_t{size} * 8;
  // The request counts itself in: with an idle meter, a 200-byte packet already uses 1,600 bits.
  const uint64_t used = resend_meter_.Rate(now_ms).value_or(0) + bits;
  // A null time means the rate never ran out.
  const bool recent =
      !last_high_priority_over_budget_.is_null() &&
      now < last_high_priority_over_budget_ + mav_base::TimeDelta::FromSeconds(20);
  // Being below arq_rate_ also means the rate isn't zero, so the division is sound.
  if (used < arq_rate_) {
    const float x = static_cast<float>(used) / static_cast<float>(arq_rate_);
    const bool long_ago =
        last_over_budget_.is_null() ||
        now > last_over_budget_ + mav_base::TimeDelta::FromSeconds(10);
    // A packet not resent since its last refusal always passes here, as does high priority. The
    // thresholds therefore hold back repeats of medium and low priority after the rate has run
    // out.
    const bool grant =
        (recent ? x <= 0.3f : x <= 0.5f) || (!recent && long_ago) ||
        slot->video_resend_state == 0 ||
        slot->priority == udt::kPacketPriorityHigh ||
        (slot->priority == udt::kPacketPriorityMedium && x <= 0.75f);
    if (grant) {
      resend_meter_.UpdateUdtPacket(size, now_ms);
      slot->video_resend_state = 1;
      return *slot;
    }
    // Decides how many requests are refused in a row. While `recent` holds, a low-priority packet
    // at x = 0.4 goes from 1 to 2, then to 0, and the third request is granted; otherwise it drops
    // to 0 at once.
    slot->video_resend_state =
        recent && slot->video_resend_state == 1 ? 2 : 0;
    return std::nullopt;
  }
  // Noted for a refused request of any priority; it starts the 10 s memory.
  last_over_budget_ = now;
  if (slot->priority != udt::kPacketPriorityHigh)
    return std::nullopt;
  last_high_priority_over_budget_ = now;
  const uint64_t extra = extra_resend_meter_.Rate(now_ms).value_or(0) + bits;
  // With the extra rate at its initial 0 this always refuses. Grants here go to the separate meter
  // and leave video_resend_state alone.
  if (extra >= high_priority_extra_rate_)
    return std::nullopt;
  extra_resend_meter_.UpdateUdtPacket(size, now_ms);
  return *slot;
}

UdtPacketHistory::Result UdtPacketHistory::GetPackets(
    const std::vector<uint32_t>& sequence_numbers) {
  Result result;
  if (!storage_enabled_) {
    result.not_found = sequence_numbers;
    return result;
  }
  for (uint32_t s : sequence_numbers) {
    StoredPacket* slot = SlotAt(SlotIndex(s));
    // A placeholder does have a slot, so its number ends up in neither list: the rules refuse it
    // silently.
    if (!slot) {
      // Older than the window or newer than anything sent: the requester
      // may stop asking.
      result.not_found.push_back(s);
      continue;
    }
    auto granted = audio_mode_ ? AudioRule(slot, false) : VideoRule(slot);
    if (granted)
      result.packets.push_back(std::move(*granted));
  }
  // Under heavy loss, while retransmissions use little of the rate, the
  // packets go twice. Every grant is counted against the rate, so every
  // granted copy goes out.
  const double share = kSecondPassShare * arq_rate_;
  // At the default rate of 102,400 the share is 30,720 bits per second.
  if (GetStats() < share && loss_ >= kSecondPassLoss) {
    for (uint32_t s : sequence_numbers) {
      // Checked again before each packet because every copy raises the measured rate; the last one
      // may overshoot the share.
      if (GetStats() >= share)
        break;
      StoredPacket* slot = SlotAt(SlotIndex(s));
      if (!slot)
        continue;
      // The copy must pass the same rule again and can be refused. For audio it sets the
      // redundancy flag instead of raising the resend count.
      auto granted = audio_mode_ ? AudioRule(slot, true) : VideoRule(slot);
      if (granted)
        result.packets.push_back(std::move(*granted));
    }
  }
  return result;
}

std::optional<UdtPacketHistory::StoredPacket> UdtPacketHistory::GetPackets(
    uint32_t sequence_number) const {
  if (!storage_enabled_ || slots_.empty())
    return std::nullopt;
  const int64_t i = SlotIndex(sequence_number);
  if (i < 0 || static_cast<size_t>(i) >= slots_.size())
    return std::nullopt;
  const StoredPacket& slot = slots_[static_cast<size_t>(i)];
  if (!slot.packet)
    return std::nullopt;
  return slot;
}

std::vector<UdtPacketHistory::StoredPacket>
UdtPacketHistory::GetPacketsForPadding(
    const std::vector<uint32_t>& sequence_numbers,
    uint32_t budget_bytes,
    uint32_t max_age_ms) const {
  std::vector<StoredPacket> chosen;
  if (!storage_enabled_)
    return chosen;
  const mav_base::TimeTicks now = clock_->NowTicks();
  const mav_base::TimeDelta max_age =
      mav_base::TimeDelta::FromMilliseconds(max_age_ms);
  uint64_t total = 0;
  // False once the budget is spent.
  auto take = [&](const StoredPacket& slot) {
    // Placeholders and packets that are too old are skipped without ending the walk.
    if (!slot.packet || now - slot.send_time > max_age)
      return true;
    // Added before the test, so the first packet that doesn't fit ends the selection even if a
    // smaller one follows: with a budget of 250, 100-byte packets stop after two.
    total += PacketSize(slot);
    if (total > budget_bytes)
      return false;
    chosen.push_back(slot);
    return true;
  };
  for (uint32_t s : sequence_numbers) {
    if (slots_.empty())
      break;
    const int64_t i = SlotIndex(s);
    if (i < 0 || static_cast<size_t>(i) >= slots_.size())
      continue;
    if (!take(slots_[static_cast<size_t>(i)]))
      return chosen;
  }
  // Listed packets aren't excluded here, which is how one can come twice. Placeholders carry low
  // priority and are passed over by `take` in the last round.
  for (udt::PacketPriority priority :
       {udt::kPacketPriorityHigh, udt::kPacketPriorityMedium,
        udt::kPacketPriorityLow}) {
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
      if (it->priority != priority)
        continue;
      if (!take(*it))
        return chosen;
    }
  }
  return chosen;
}

uint32_t UdtPacketHistory::GetStats() const {
  const int64_t now_ms = clock_->NowMs();
  // Summed in 64 bits and capped, so two large rates can't wrap to a small one.
  const uint64_t sum = uint64_t{resend_meter_.Rate(now_ms).value_or(0)} +
                       extra_resend_meter_.Rate(now_ms).value_or(0);
  return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

}  // namespace vexa
