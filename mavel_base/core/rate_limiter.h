// RateLimiter: admits traffic while the bit rate over a sliding window,
// counting the packet being admitted, stays under a maximum. Owned by the
// sender it paces; any thread may call it (one lock guards the state).
#ifndef MAVEL_BASE_CORE_RATE_LIMITER_H_
#define MAVEL_BASE_CORE_RATE_LIMITER_H_

#include <stddef.h>
#include <stdint.h>

#include "base/synchronization/lock.h"
#include "mavel_base/core/rate_statistics.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace mavel {

class RateLimiter {
 public:
  // `clock` is not owned and must outlive the limiter. A window of 0 ms or
  // less is taken as 1 ms (and logged as an error).
  RateLimiter(const mav_base::TickClock* clock, int64_t max_window_ms);
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;
  ~RateLimiter();

  // True when the packet is admitted, and then it is recorded; a refused
  // packet leaves no trace.
  bool TryUseRate(size_t packet_bytes);

  void SetMaxRate(uint32_t max_rate_bps);

 private:
  const mav_base::TickClock* const clock_;
  mav_base::Lock lock_;
  // Guarded by `lock_`.
  RateStatistics current_rate_;
  const int64_t window_size_ms_;
  // Guarded by `lock_`. The default is no limit.
  uint32_t max_rate_bps_ = 4294967295u;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_RATE_LIMITER_H_
