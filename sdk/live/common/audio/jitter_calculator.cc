#include "sdk/live/common/audio/jitter_calculator.h"

#include <stdlib.h>

namespace mavel {
namespace live {

JitterCalculator::JitterCalculator(int32_t frame_duration_ms)
    : frame_duration_ms_(frame_duration_ms) {}

void JitterCalculator::Update(int64_t now_ms) {
  if (last_arrival_ms_ != 0) {
    accumulated_deviation_ms_ +=
        static_cast<int32_t>(now_ms - last_arrival_ms_ - frame_duration_ms_);
    ++sample_count_;
    if (sample_count_ != 0)
      average_deviation_ms_ = accumulated_deviation_ms_ / sample_count_;
  }
  last_arrival_ms_ = now_ms;
}

int32_t JitterCalculator::GetAvgJitter() const {
  return abs(average_deviation_ms_);
}

void JitterCalculator::Reset() {
  last_arrival_ms_ = 0;
  accumulated_deviation_ms_ = 0;
  sample_count_ = 0;
  average_deviation_ms_ = 0;
}

}  // namespace live
}  // namespace mavel
