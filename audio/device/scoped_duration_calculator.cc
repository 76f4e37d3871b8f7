/*
 * Reads a clock at construction and at destruction, and logs the difference if it reaches the
 * threshold.
 */
#include "audio/device/scoped_duration_calculator.h"

#include "base/logging.h"

namespace mavel {
namespace audio {

// clock_ is declared before start_, so it is already set when Now() reads it here.
ScopedDurationCalculator::ScopedDurationCalculator(
    const std::string& name,
    int64_t threshold_ms,
    const mav_base::TickClock* clock)
    : name_(name), threshold_ms_(threshold_ms), clock_(clock), start_(Now()) {}

ScopedDurationCalculator::~ScopedDurationCalculator() {
  const int64_t elapsed_ms = (Now() - start_).InMilliseconds();
  if (elapsed_ms >= threshold_ms_)
    LOG(INFO) << name_ << " cost " << elapsed_ms << "ms";
}

mav_base::TimeTicks ScopedDurationCalculator::Now() const {
  return clock_ ? clock_->NowTicks() : mav_base::TimeTicks::Now();
}

}  // namespace audio
}  // namespace mavel
