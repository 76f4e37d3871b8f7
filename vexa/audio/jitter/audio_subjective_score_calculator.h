// AudioSubjectiveScoreCalculator: turns the pattern of lost packets the RTC
// jitter buffer decodes around into a 0-100 quality score per statistics
// interval, with factor tables for music (48 kHz) and voice (16 kHz).
// Used under the owning jitter buffer's statistics lock.
#ifndef VEXA_AUDIO_JITTER_AUDIO_SUBJECTIVE_SCORE_CALCULATOR_H_
#define VEXA_AUDIO_JITTER_AUDIO_SUBJECTIVE_SCORE_CALCULATOR_H_

#include <stdint.h>

#include <vector>

#include "mavel_base/core/audio_packet.h"

namespace vexa {

class AudioSubjectiveScoreCalculator {
 public:
  AudioSubjectiveScoreCalculator();

  // One call per decoded packet.
  void Update(const mavel::audio::AudioPacketMetadata& metadata);
  void SetValid(bool valid);
  void Reset();
  int GetScoreAndReset(int sample_rate, int channels, bool low_volume);

 private:
  void Clear();

  uint16_t last_sequence_ = 0xFFFF;
  int32_t last_timestamp_ = -1;
  uint16_t run_start_sequence_ = 0xFFFF;
  int32_t run_start_timestamp_ = -1;
  int frames_per_packet_ = 0;
  bool first_ = true;
  bool valid_ = true;
  static constexpr size_t kReservedRuns = 256;
  std::vector<int> run_lengths_;
  std::vector<int> loss_bursts_;
  int64_t frame_total_ = 0;
};

}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_AUDIO_SUBJECTIVE_SCORE_CALCULATOR_H_
