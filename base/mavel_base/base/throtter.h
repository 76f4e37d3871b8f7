// Throtter: a minimum-interval gate. ShouldGo() passes at most once per
// interval, so repeated actions (restarts, warnings, reports, log windows)
// do not run too often; the first call always passes.
//
// Not thread-safe: used on its owner's sequence or behind the owner's lock.
// The tick clock, when given, is not owned and must outlive the gate.
#ifndef BASE_MAVEL_BASE_BASE_THROTTER_H_
#define BASE_MAVEL_BASE_BASE_THROTTER_H_

#include <stdint.h>

#include "base/time/tick_clock.h"
#include "base/time/time.h"

namespace mavel {

class Throtter {
 public:
  // A null `clock` reads the system's monotonic clock.
  explicit Throtter(int interval_ms, const mav_base::TickClock* clock = nullptr)
      : interval_us_(static_cast<int64_t>(interval_ms) * 1000), clock_(clock) {}
  Throtter(const Throtter&) = delete;
  Throtter& operator=(const Throtter&) = delete;

  // True when no pass was recorded or more than the interval has gone by
  // since the last one; a pass records the time. A call exactly one
  // interval after the last pass does not pass.
  bool ShouldGo() {
    const int64_t now_us = NowUs();
    if (last_pass_us_ != 0 && now_us - last_pass_us_ <= interval_us_)
      return false;
    last_pass_us_ = now_us;
    return true;
  }

  // Forgets the last pass: the next call passes.
  void Reset() { last_pass_us_ = 0; }

 private:
  int64_t NowUs() const {
    const mav_base::TimeTicks now =
        clock_ ? clock_->NowTicks() : mav_base::TimeTicks::Now();
    return now.ToInternalValue();
  }

  const int64_t interval_us_;
  const mav_base::TickClock* const clock_;
  // Monotonic microseconds of the last pass; 0 = never passed.
  int64_t last_pass_us_ = 0;
};

}  // namespace mavel

#endif  // BASE_MAVEL_BASE_BASE_THROTTER_H_
