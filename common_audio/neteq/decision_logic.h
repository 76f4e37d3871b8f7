// DecisionLogic: what the jitter-buffer core does with the next 10 ms block
// (play, conceal, join, shorten or lengthen), from the smoothed buffer
// level, the delay manager's limits, the next packet and the previous
// block's mode. The owner keeps the mode and calls ExpandDecision with each
// decision it carries out. Owned by its jitter buffer, which serialises all
// calls; the packet buffer, delay manager, level filter and tick timer are
// the owner's and outlive this.
#ifndef COMMON_AUDIO_NETEQ_DECISION_LOGIC_H_
#define COMMON_AUDIO_NETEQ_DECISION_LOGIC_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "common_audio/neteq/tick_timer.h"

namespace mav_webrtc {

class BufferLevelFilter;
class DelayManager;
class Expand;
class PacketBuffer;
class SyncBuffer;
struct Packet;

// Decision results.
enum Operations {
  kUndefined = -1,
  kExpand = 0,
  kMerge = 1,
  kFastAccelerate = 2,
  kPreemptiveExpand = 3,
  kAccelerate = 4,
  kNormal = 5,
};

// What the previous block did.
enum Modes {
  kModeNormal = 0,
  kModeExpand = 1,
  kModeMerge = 2,
  kModeAccelerateSuccess = 3,
  kModeAccelerateLowEnergy = 4,
  kModeAccelerateFail = 5,
  kModePreemptiveExpandSuccess = 6,
  kModePreemptiveExpandLowEnergy = 7,
  kModePreemptiveExpandFail = 8,
  kModeError = 9,
};

enum PlayoutMode : int { kPlayoutOn = 0 };

class DecisionLogic {
 public:
  // A DecisionLogicNormal; the pointers are not owned.
  static DecisionLogic* Create(int fs_hz,
                               size_t output_size_samples,
                               PlayoutMode playout_mode,
                               const PacketBuffer& packet_buffer,
                               DelayManager* delay_manager,
                               BufferLevelFilter* buffer_level_filter,
                               const TickTimer* tick_timer);

  DecisionLogic(int fs_hz,
                size_t output_size_samples,
                PlayoutMode playout_mode,
                const PacketBuffer& packet_buffer,
                DelayManager* delay_manager,
                BufferLevelFilter* buffer_level_filter,
                const TickTimer* tick_timer);
  DecisionLogic(const DecisionLogic&) = delete;
  DecisionLogic& operator=(const DecisionLogic&) = delete;
  virtual ~DecisionLogic();

  void SoftReset();
  void SetSampleRate(int fs_hz, size_t output_size_samples);

  // `next_packet` is the packet buffer's first packet, or null.
  // `reset_decoder` is set only after a long run of expands.
  Operations GetDecision(const SyncBuffer& sync_buffer,
                         const Expand& expand,
                         const Packet* next_packet,
                         Modes prev_mode,
                         bool* reset_decoder);

  virtual void ExpandDecision(Operations operation);

  void SetChorusParams(bool enabled,
                       int configured_max_cache_ms,
                       int effective_max_cache_ms);

  void set_packet_length_samples(size_t value) {
    packet_length_samples_ = value;
  }
  void set_sample_memory(int32_t value) { sample_memory_ = value; }
  void set_prev_time_scale(bool value) { prev_time_scale_ = value; }
  int sample_memory() const { return sample_memory_; }
  size_t packet_length_samples() const { return packet_length_samples_; }
  int num_consecutive_expands() const { return num_consecutive_expands_; }

 protected:
  static constexpr int kMinTimescaleInterval = 5;
  static constexpr int kResetTimescaleInterval = 6;

  virtual Operations GetDecisionSpecialized(const SyncBuffer& sync_buffer,
                                            const Expand& expand,
                                            const Packet* next_packet,
                                            Modes prev_mode,
                                            bool* reset_decoder) = 0;

  void FilterBufferLevel(size_t buffer_size_samples);
  bool TimescaleAllowed() const;
  bool IsNeedAccelerateInChorusMode() const;
  bool UnderTargetLevel() const;

  const PacketBuffer& packet_buffer_;
  DelayManager* delay_manager_;
  BufferLevelFilter* buffer_level_filter_;
  const TickTimer* tick_timer_;
  int fs_mult_;
  size_t output_size_samples_;
  size_t packet_length_samples_ = 0;
  int sample_memory_ = 0;
  bool prev_time_scale_ = false;
  std::unique_ptr<TickTimer::Countdown> timescale_countdown_;
  int num_consecutive_expands_ = 0;
  PlayoutMode playout_mode_;
  bool chorus_enabled_ = false;
  int chorus_configured_max_cache_ms_ = 0;
  int chorus_effective_max_cache_ms_ = 0;
};

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_DECISION_LOGIC_H_
