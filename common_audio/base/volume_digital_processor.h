// VolumeDigitalProcessor: the boost above unity volume. Scales 16-bit PCM
// by up to 25.5 dB, then a peak-level detector drives a compressor with a
// -3 dB ceiling and a limiter, so that loud input is held near full scale
// instead of clipping hard. Owned by a VolumeController and used only by the
// audio thread that calls its Process; the process-wide dB table is built
// once by the first set-up and read lock-free once it is marked complete.
#ifndef COMMON_AUDIO_BASE_VOLUME_DIGITAL_PROCESSOR_H_
#define COMMON_AUDIO_BASE_VOLUME_DIGITAL_PROCESSOR_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <span>

#include "common_audio/base/audio_metadata.h"
#include "common_audio/base/volume_boost_kernel.h"

namespace mavel {
namespace audio {

class VolumeDigitalProcessor {
 public:
  // Boost factors: kVolumes[k] = 10^((k + 1) / 40), 0.5 dB to 30 dB.
  static constexpr unsigned kVolumeCount = 60;
  static const float kVolumes[kVolumeCount];

  static constexpr int kMaxKnees = 4;

  // The compressor and limiter of one block stream.
  struct DynamicMonoChannelMemory {
    float gain = 1.0f;        // smoothed, linear
    float ratio = 1.0f;       // below the first knee
    float ceiling_db = 0.0f;  // output at 0 dB input
    float knee_x[kMaxKnees] = {};
    float knee_y[kMaxKnees] = {};
    float knee_inputs[kMaxKnees] = {};
    float slope[kMaxKnees + 1] = {};
    float offset[kMaxKnees + 1] = {};
    float limit_level = -1.0f;
    int knees = 0;
    int segments = 0;
    float attack_coeff = 0.0f;
    float release_coeff = 0.0f;
    float attack_ms = 0.0f;
    float release_ms = 0.0f;
    int limiter = 0;
  };

  // The peak detector: the held level decays linearly in dB.
  struct LevelChannelMemory {
    float level_db = -150.0f;
    float decay_db = 0.0f;  // per sample (mono) or frame (stereo)
    float release_ms = 0.0f;
  };

  VolumeDigitalProcessor();
  VolumeDigitalProcessor(const VolumeDigitalProcessor&) = delete;
  VolumeDigitalProcessor& operator=(const VolumeDigitalProcessor&) = delete;
  ~VolumeDigitalProcessor();

  // Boosts mono or stereo 16-bit PCM in place by kVolumes[index]. A change
  // of `metadata` restarts the level and gain. Left as it came: an index
  // beyond the table, other channel counts, a rate or format it cannot
  // take, and a buffer that is not whole frames.
  void ApplyDigitalVolume(std::span<uint8_t> pcm,
                          const AudioMetadata& metadata,
                          unsigned index);

  // Level of a magnitude relative to 32768 in dB; -infinity for 0. Up to
  // 32768 it is whole dB from the table once that is built.
  static float DbIntIn(int amplitude);

  const DynamicMonoChannelMemory& dynamic_memory() const { return dynamic_; }
  const LevelChannelMemory& level_memory() const { return level_; }

 private:
  void InitAPI();
  void OptionsForSonqNatureMix();
  void DynamicCalculateAPI();
  void LevelCalculateAPI();
  static void InitializeDbTable();
  static float DbIntIn(int amplitude, bool table_ready);

  AudioMetadata metadata_;
  DynamicMonoChannelMemory dynamic_;
  LevelChannelMemory level_;

  // The stages' work on each block, with the curve set up from dynamic_.
  VolumeBoostKernel kernel_;
  VolumeBoostKernel::Curve curve_;

  // Entry i: 20 * log10(i / 32768) truncated, i = 1..32768.
  static int16_t db_short_[32769];
  static std::atomic<bool> cache_need_initialize_;
  static std::atomic<bool> cache_initialized_;
};

}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_BASE_VOLUME_DIGITAL_PROCESSOR_H_
