/*
 * Prepares each playout decision and leaves the choice itself to the subclass. GetDecision
 * measures the audio on hand, feeds it to the level filter and then calls GetDecisionSpecialized,
 * which can rely on a fresh level. Between decisions the owner reports packet length, stretched
 * samples and the operation carried out, and these shape the next round. A tick countdown keeps
 * time stretches apart.
 */
#include "common_audio/neteq/decision_logic.h"

#include <algorithm>

#include "common_audio/neteq/buffer_level_filter.h"
#include "common_audio/neteq/decision_logic_normal.h"
#include "common_audio/neteq/delay_manager.h"
#include "common_audio/neteq/expand.h"
#include "common_audio/neteq/packet_buffer.h"
#include "common_audio/neteq/sync_buffer.h"

namespace mav_webrtc {

// The caller owns the returned object and must delete it.
DecisionLogic* DecisionLogic::Create(int fs_hz,
                                     size_t output_size_samples,
                                     PlayoutMode playout_mode,
                                     const PacketBuffer& packet_buffer,
                                     DelayManager* delay_manager,
                                     BufferLevelFilter* buffer_level_filter,
                                     const TickTimer* tick_timer) {
  return new DecisionLogicNormal(fs_hz, output_size_samples, playout_mode,
                                 packet_buffer, delay_manager,
                                 buffer_level_filter, tick_timer);
}

// The tick timer must not be null: the countdown is created from it here. tick_timer_ has to stay
// declared before timescale_countdown_, since members are initialised in declaration order.
DecisionLogic::DecisionLogic(int fs_hz,
                             size_t output_size_samples,
                             PlayoutMode playout_mode,
                             const PacketBuffer& packet_buffer,
                             DelayManager* delay_manager,
                             BufferLevelFilter* buffer_level_filter,
                             const TickTimer* tick_timer)
    : packet_buffer_(packet_buffer),
      delay_manager_(delay_manager),
      buffer_level_filter_(buffer_level_filter),
      tick_timer_(tick_timer),
      fs_mult_(fs_hz / 8000),
      output_size_samples_(output_size_samples),
      timescale_countdown_(
          tick_timer_->GetNewCountdown(kResetTimescaleInterval)),
      playout_mode_(playout_mode) {}

DecisionLogic::~DecisionLogic() = default;

// Clears the stretch bookkeeping and blocks stretching for another kResetTimescaleInterval ticks.
// With a zero packet length the level filter is fed zero packets until the owner sets a length
// again. The expand count and chorus settings are kept.
void DecisionLogic::SoftReset() {
  packet_length_samples_ = 0;
  sample_memory_ = 0;
  prev_time_scale_ = false;
  timescale_countdown_ = tick_timer_->GetNewCountdown(kResetTimescaleInterval);
}

void DecisionLogic::SetSampleRate(int fs_hz, size_t output_size_samples) {
  fs_mult_ = fs_hz / 8000;
  output_size_samples_ = output_size_samples;
}

Operations DecisionLogic::GetDecision(const SyncBuffer& sync_buffer,
                                      const Expand& expand,
                                      const Packet* next_packet,
                                      Modes prev_mode,
                                      bool* reset_decoder) {
  // The overlap at the sync buffer's end is kept back for the next block's
  // seam; the future may be shorter than it after a merge.
  const size_t future = sync_buffer.FutureLength();
  const size_t overlap = expand.overlap_length();
  // The comparison keeps the unsigned subtraction from wrapping. With 100 future samples, an
  // overlap of 30 and 960 buffered samples, the size is 1030.
  const size_t cur_size_samples = (future > overlap ? future - overlap : 0) +
                                  packet_buffer_.NumSamples();
  // The flag survives only if the previous block really was stretched; otherwise sample_memory_
  // must not be taken off the level. This has to come before FilterBufferLevel, which uses and
  // clears the flag.
  prev_time_scale_ =
      prev_time_scale_ && (prev_mode == kModeAccelerateSuccess ||
                           prev_mode == kModeAccelerateLowEnergy ||
                           prev_mode == kModePreemptiveExpandSuccess ||
                           prev_mode == kModePreemptiveExpandLowEnergy);
  FilterBufferLevel(cur_size_samples);
  return GetDecisionSpecialized(sync_buffer, expand, next_packet, prev_mode,
                                reset_decoder);
}

// Any operation other than kExpand ends the run, so the count covers unbroken concealment only.
void DecisionLogic::ExpandDecision(Operations operation) {
  if (operation == kExpand) {
    num_consecutive_expands_++;
  } else {
    num_consecutive_expands_ = 0;
  }
}

void DecisionLogic::SetChorusParams(bool enabled,
                                    int configured_max_cache_ms,
                                    int effective_max_cache_ms) {
  chorus_enabled_ = enabled;
  chorus_configured_max_cache_ms_ = configured_max_cache_ms;
  chorus_effective_max_cache_ms_ = effective_max_cache_ms;
}

void DecisionLogic::FilterBufferLevel(size_t buffer_size_samples) {
  // Set before Update so that the new smoothing factor already applies to this sample.
  buffer_level_filter_->SetTargetBufferLevel(
      delay_manager_->base_target_level());
  size_t buffer_size_packets = 0;
  // Rounds down to whole packets: 1900 samples in packets of 960 count as one. An unknown length
  // counts as none.
  if (packet_length_samples_ > 0)
    buffer_size_packets = buffer_size_samples / packet_length_samples_;
  int sample_memory_local = 0;
  if (prev_time_scale_) {
    sample_memory_local = sample_memory_;
    // Restarted in place: this runs on every playout decision.
    if (timescale_countdown_)
      timescale_countdown_->Restart(kMinTimescaleInterval);
    else
      timescale_countdown_ =
          tick_timer_->GetNewCountdown(kMinTimescaleInterval);
  }
  buffer_level_filter_->Update(buffer_size_packets, sample_memory_local,
                               packet_length_samples_);
  // Cleared so that the same stretched samples are not taken off again at the next decision.
  prev_time_scale_ = false;
}

bool DecisionLogic::TimescaleAllowed() const {
  return !timescale_countdown_ || timescale_countdown_->Finished();
}

// Both levels are cut to whole packets and counted as 20 ms each. With a configured maximum of 200
// and an effective one of 100, it asks for acceleration when the net target is below 80 ms and the
// filtered level is at least 40 ms.
bool DecisionLogic::IsNeedAccelerateInChorusMode() const {
  if (!chorus_enabled_ ||
      chorus_effective_max_cache_ms_ > chorus_configured_max_cache_ms_) {
    return false;
  }
  const int net_target_ms = (delay_manager_->NetTargetLevel() >> 8) * 20;
  const int level_ms =
      (buffer_level_filter_->filtered_current_level() >> 8) * 20;
  return net_target_ms < std::min(chorus_configured_max_cache_ms_, 100) - 20 &&
         level_ms >= std::max(chorus_effective_max_cache_ms_, 100) - 60;
}

// Both sides are in Q8 packets; a level equal to the target still counts as under it.
bool DecisionLogic::UnderTargetLevel() const {
  return buffer_level_filter_->filtered_current_level() <=
         delay_manager_->TargetLevel();
}

}  // namespace mav_webrtc
