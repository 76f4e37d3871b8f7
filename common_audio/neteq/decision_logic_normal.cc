/*
 * Chooses the next operation from how the first waiting packet's timestamp compares with the end
 * of the sync buffer. A matching packet is played, possibly stretched to steer the buffer level; a
 * later one leads to concealment and then a merge; an obsolete one yields kUndefined. The rules
 * depend on the level filtered by the base class just before, and on the expand count that
 * ExpandDecision maintains.
 */
#include "common_audio/neteq/decision_logic_normal.h"

#include "common_audio/neteq/buffer_level_filter.h"
#include "common_audio/neteq/delay_manager.h"
#include "common_audio/neteq/expand.h"
#include "common_audio/neteq/packet.h"
#include "common_audio/neteq/packet_buffer.h"
#include "common_audio/neteq/sync_buffer.h"

namespace mav_webrtc {

namespace {
constexpr int kMaxConsecutiveExpands = 100;
constexpr int kMaxWaitForPacketBlocks = 10;
constexpr uint32_t kMaxLeapBlocks = 100;
}  // namespace

DecisionLogicNormal::~DecisionLogicNormal() = default;

Operations DecisionLogicNormal::GetDecisionSpecialized(
    const SyncBuffer& sync_buffer,
    const Expand& expand,
    const Packet* next_packet,
    Modes prev_mode,
    bool* reset_decoder) {
  // After an error no timestamp is compared: a waiting packet gives kUndefined, and an empty
  // buffer is concealed.
  if (prev_mode == kModeError)
    return next_packet ? kUndefined : kExpand;
  if (!next_packet)
    return NoPacket();
  // Reached only with a packet waiting, so the decoder is reset when there is something to play,
  // from the 101st expand in a row.
  if (num_consecutive_expands_ > kMaxConsecutiveExpands) {
    *reset_decoder = true;
    return kNormal;
  }
  const uint32_t target_timestamp = sync_buffer.end_timestamp();
  const uint32_t available_timestamp = next_packet->timestamp;
  if (target_timestamp == available_timestamp)
    return ExpectedPacketAvailable(prev_mode);
  // Five seconds back; anything older wraps into the future.
  if (PacketBuffer::IsObsoleteTimestamp(
          available_timestamp, target_timestamp,
          static_cast<uint32_t>(40000 * fs_mult_))) {
    return kUndefined;
  }
  return FuturePacketAvailable(sync_buffer, expand, prev_mode,
                               target_timestamp, available_timestamp);
}

// Right after concealment the packet plays unstretched; otherwise the filtered level is held
// between the delay manager's limits.
Operations DecisionLogicNormal::ExpectedPacketAvailable(Modes prev_mode) {
  if (prev_mode == kModeExpand)
    return kNormal;
  int low_limit = 0;
  int high_limit = 0;
  delay_manager_->BufferLimits(&low_limit, &high_limit);
  if (chorus_enabled_) {
    // The limit stands for (high >> 8) packets of 20 ms.
    const int high_ms = (high_limit >> 8) * 20;
    // Chorus mode lowers the limit so that acceleration starts sooner: 2048 is 8 packets or 160 ms
    // and becomes 1638.
    if (high_ms >= 160) {
      high_limit = static_cast<int>(high_limit * 0.8);
    } else if (high_ms >= 140) {
      high_limit = static_cast<int>(high_limit * 0.85);
    } else if (high_ms >= 120) {
      high_limit = static_cast<int>(high_limit * 0.9);
    }
  }
  const int level = buffer_level_filter_->filtered_current_level();
  // At four times the limit the stretch countdown is bypassed; chorus mode still uses the gentler
  // kAccelerate.
  if (static_cast<int64_t>(level) >= 4 * static_cast<int64_t>(high_limit))
    return chorus_enabled_ ? kAccelerate : kFastAccelerate;
  if (TimescaleAllowed()) {
    if (level >= high_limit)
      return kAccelerate;
    if (IsNeedAccelerateInChorusMode())
      return kAccelerate;
    if (level < low_limit)
      return kPreemptiveExpand;
  }
  return kNormal;
}

Operations DecisionLogicNormal::FuturePacketAvailable(
    const SyncBuffer& /*sync_buffer*/,
    const Expand& /*expand*/,
    Modes prev_mode,
    uint32_t target_timestamp,
    uint32_t available_timestamp) {
  if (prev_mode == kModeExpand) {
    // Unsigned subtraction gives the right gap even when the timestamp wraps. With 480-sample
    // blocks and a gap of 960, one expand has covered 480, so waiting may go on; after two, 960 is
    // no longer less than the gap and the packet is merged.
    const uint32_t leap = available_timestamp - target_timestamp;
    const uint64_t waited = static_cast<uint64_t>(num_consecutive_expands_) *
                            output_size_samples_;
    if (leap < kMaxLeapBlocks * output_size_samples_ &&
        num_consecutive_expands_ < kMaxWaitForPacketBlocks &&
        waited < leap && UnderTargetLevel()) {
      return kExpand;
    }
    return kMerge;
  }
  // The gap is concealed for at least one block first, so that a merge has concealment to join
  // onto.
  return kExpand;
}

Operations DecisionLogicNormal::NoPacket() {
  return kExpand;
}

}  // namespace mav_webrtc
