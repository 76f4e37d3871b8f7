// ScopedDurationCalculator: logs how long a scope took when it took at
// least a threshold, for device steps that may block (session and unit
// configuration). Lives on the stack of one thread.
#ifndef AUDIO_DEVICE_SCOPED_DURATION_CALCULATOR_H_
#define AUDIO_DEVICE_SCOPED_DURATION_CALCULATOR_H_

#include <stdint.h>

#include <string>

#include "base/time/tick_clock.h"
#include "base/time/time.h"

namespace mavel {
namespace audio {

class ScopedDurationCalculator {
 public:
  // At destruction, when at least `threshold_ms` whole milliseconds have
  // gone by, logs "<name> cost <ms>ms" at info level. A null `clock` reads
  // the monotonic clock; a given one is not owned.
  ScopedDurationCalculator(const std::string& name,
                           int64_t threshold_ms,
                           const mav_base::TickClock* clock = nullptr);
  ScopedDurationCalculator(const ScopedDurationCalculator&) = delete;
  ScopedDurationCalculator& operator=(const ScopedDurationCalculator&) = delete;
  ~ScopedDurationCalculator();

 private:
  mav_base::TimeTicks Now() const;

  const std::string name_;
  const int64_t threshold_ms_;
  const mav_base::TickClock* const clock_;
  const mav_base::TimeTicks start_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_DEVICE_SCOPED_DURATION_CALCULATOR_H_
