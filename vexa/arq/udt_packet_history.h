// UdtPacketHistory: the packets a local channel sent in the last few
// seconds, kept so that it can answer the server's retransmission requests
// and resend old packets as padding. It decides which requested packets may
// go out again under the retransmission rate limit (audio: a plain rate
// limiter; video: thresholds by priority and by how lately the rate ran
// out) and hands back copies of the unencrypted builders; the channel marks
// them as retransmissions, encrypts and sends them.
//
// One slot per sequence number from the oldest kept packet to the newest,
// placeholders filling the gaps, so a lookup is an index. At most
// kMaxSlots slots: a number far past the newest starts the history over,
// one far below the oldest is dropped.
//
// Owned by its local channel, which calls every operation under its own
// lock; the history has no lock. Every time it reads comes from the clock
// given at construction.
#ifndef VEXA_ARQ_UDT_PACKET_HISTORY_H_
#define VEXA_ARQ_UDT_PACKET_HISTORY_H_

#include <stdint.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "base/time/time.h"
#include "mavel_base/core/rate_limiter.h"
#include "mavel_base/core/rate_statistics.h"
#include "vexa/udt/packet_priority.h"
#include "vexa/udt/udt_packetizer.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace vexa {

class UdtPacketHistory {
 public:
  static constexpr size_t kMaxSlots = 9600;
  static constexpr uint32_t kDefaultArqRate = 102400;
  static constexpr uint32_t kMinCacheDurationMs = 2000;
  static constexpr uint32_t kMaxCacheDurationMs = 4000;

  struct StoredPacket {
    // Empty in a placeholder.
    std::optional<UdtPacketizer> packet;
    udt::PacketPriority priority = udt::kPacketPriorityLow;
    // Null in a placeholder.
    mav_base::TimeTicks send_time;
    uint32_t sequence_number = 0;
    // 0 not resent since the last refusal, 1 resent, 2 refused once after
    // a resend.
    uint32_t video_resend_state = 0;
    uint32_t audio_resend_count = 0;
    // A second copy was granted under heavy loss.
    bool audio_redundancy = false;
  };

  struct Result {
    std::vector<StoredPacket> packets;
    // Requested numbers outside the slots, older than the oldest or newer
    // than the newest (or all, storage off).
    std::vector<uint32_t> not_found;
  };

  // `clock` (not owned, must outlive the history) is the default tick
  // clock unless a test injects one.
  explicit UdtPacketHistory(bool audio_mode,
                            const mav_base::TickClock* clock = nullptr);
  UdtPacketHistory(const UdtPacketHistory&) = delete;
  UdtPacketHistory& operator=(const UdtPacketHistory&) = delete;
  ~UdtPacketHistory();

  void SetRtt(uint32_t rtt_ms) { rtt_ms_ = rtt_ms; }
  // Off drops every slot and resets the meters and the ARQ rate.
  void SetStorageEnabled(bool enabled);
  void SetArqRate(uint32_t bps);
  void SetHighPriorityPacketExtraArqRate(uint32_t bps) {
    high_priority_extra_rate_ = bps;
  }
  // Clamped to 2,000 to 4,000 ms.
  void SetCacheDuration(uint32_t ms);
  void UpdateLoss(int loss_percent) { loss_ = loss_percent; }

  void PutPacket(std::unique_ptr<UdtPacketizer> packet,
                 udt::PacketPriority priority,
                 mav_base::TimeTicks send_time);

  // Retransmission lookup under the rate limits: every packet it grants,
  // and so counts against the rate, is in the result (under heavy loss
  // some twice).
  Result GetPackets(const std::vector<uint32_t>& sequence_numbers);
  // The stored packet of one number, without limits or bookkeeping; empty
  // for a placeholder, a number outside the slots or storage off.
  std::optional<StoredPacket> GetPackets(uint32_t sequence_number) const;

  // Packets to resend as padding: first the listed numbers, then by
  // priority from the newest, while their sizes fit `budget_bytes` and
  // none is older than `max_age_ms`. A packet may come twice.
  std::vector<StoredPacket> GetPacketsForPadding(
      const std::vector<uint32_t>& sequence_numbers,
      uint32_t budget_bytes,
      uint32_t max_age_ms) const;

  // Bits per second of granted retransmissions, both meters.
  uint32_t GetStats() const;

  void Clear() { slots_.clear(); }

  // The keeping window for the current RTT and cache duration.
  uint32_t KeepingWindowMs() const;
  size_t slot_count() const { return slots_.size(); }
  // Sequence number of the oldest slot; 0 without slots.
  uint32_t first_sequence_number() const {
    return slots_.empty() ? 0 : slots_.front().sequence_number;
  }
  uint32_t arq_rate() const { return arq_rate_; }
  uint32_t cache_duration_ms() const { return cache_duration_ms_; }

 private:
  // Signed distance of `sequence_number` from the first slot; 0 without
  // slots.
  int64_t SlotIndex(uint32_t sequence_number) const;
  StoredPacket* SlotAt(int64_t index);
  void Cull(mav_base::TimeTicks now);
  std::optional<StoredPacket> AudioRule(StoredPacket* slot, bool redundancy);
  std::optional<StoredPacket> VideoRule(StoredPacket* slot);
  void ResetMeters();

  const bool audio_mode_;
  const mav_base::TickClock* const clock_;
  uint32_t rtt_ms_ = 0;
  bool storage_enabled_ = true;
  uint32_t arq_rate_ = kDefaultArqRate;
  uint32_t high_priority_extra_rate_ = 0;
  std::deque<StoredPacket> slots_;
  // Present while storage is enabled.
  std::unique_ptr<mavel::RateLimiter> rate_limiter_;
  mavel::RateStatistics resend_meter_;
  mavel::RateStatistics extra_resend_meter_;
  // Null: never.
  mav_base::TimeTicks last_over_budget_;
  mav_base::TimeTicks last_high_priority_over_budget_;
  int loss_ = 0;
  uint32_t cache_duration_ms_ = kMinCacheDurationMs;
};

}  // namespace vexa

#endif  // VEXA_ARQ_UDT_PACKET_HISTORY_H_
