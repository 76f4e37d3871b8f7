#include "vexa/stats/level_detector.h"

namespace vexa {

LevelDetector::LevelDetector(uint32_t threshold, uint32_t window_ms)
    : threshold_(threshold),
      window_(mav_base::TimeDelta::FromMilliseconds(window_ms)) {}

uint32_t LevelDetector::Update(int64_t time_ms, uint32_t level) {
  const mav_base::TimeTicks t =
      mav_base::TimeTicks() + mav_base::TimeDelta::FromMilliseconds(time_ms);
  if (!samples_.empty() && t < samples_.back().first)
    return 0;
  if (level < threshold_)
    samples_.clear();
  else
    samples_.emplace_back(t, level);
  if (samples_.empty())
    return 0;
  if (samples_.back().first - samples_.front().first < window_)
    return 0;
  uint64_t sum = 0;
  for (const auto& s : samples_)
    sum += s.second;
  const uint64_t avg = sum / samples_.size();
  // The window is used up: the next report needs a whole new window,
  // starting from the last sample.
  samples_.erase(samples_.begin(), samples_.end() - 1);
  return static_cast<uint32_t>(avg);
}

}  // namespace vexa
