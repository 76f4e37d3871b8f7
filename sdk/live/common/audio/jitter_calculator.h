// JitterCalculator: the mean signed deviation of packet arrival intervals
// from one packet's duration, over one measuring cycle. Owned by the audio
// jitter-buffer controller; used on the buffer's lock only.
#ifndef SDK_LIVE_COMMON_AUDIO_JITTER_CALCULATOR_H_
#define SDK_LIVE_COMMON_AUDIO_JITTER_CALCULATOR_H_

#include <stdint.h>

namespace mavel {
namespace live {

class JitterCalculator {
 public:
  explicit JitterCalculator(int32_t frame_duration_ms);

  int32_t frame_duration_ms() const { return frame_duration_ms_; }

  // One packet arrived at `now_ms`.
  void Update(int64_t now_ms);
  // Absolute value of the mean signed deviation: early and late arrivals
  // cancel, so a steady but shifted stream reads as calm.
  int32_t GetAvgJitter() const;
  void Reset();

 private:
  const int32_t frame_duration_ms_;
  int64_t last_arrival_ms_ = 0;
  int32_t accumulated_deviation_ms_ = 0;
  int32_t sample_count_ = 0;
  int32_t average_deviation_ms_ = 0;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_AUDIO_JITTER_CALCULATOR_H_
