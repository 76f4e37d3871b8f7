// LevelDetector: reports the average of a level (a loss rate, say) once per
// full time window during which it stayed at or above a threshold; one
// sample below the threshold starts the window again. A copyable value
// used on its owner's sequence only.
#ifndef VEXA_STATS_LEVEL_DETECTOR_H_
#define VEXA_STATS_LEVEL_DETECTOR_H_

#include <stdint.h>

#include <deque>
#include <utility>

#include "base/time/time.h"

namespace vexa {

class LevelDetector {
 public:
  LevelDetector(uint32_t threshold, uint32_t window_ms);

  // Returns the window's average level, or 0 when there is nothing to
  // report. A sample older than the last one is ignored.
  uint32_t Update(int64_t time_ms, uint32_t level);

 private:
  uint32_t threshold_;
  mav_base::TimeDelta window_;
  std::deque<std::pair<mav_base::TimeTicks, uint32_t>> samples_;
};

}  // namespace vexa

#endif  // VEXA_STATS_LEVEL_DETECTOR_H_
