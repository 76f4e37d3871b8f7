#include "mavel_base/core/rate_limiter.h"

#include "base/logging.h"
#include "base/time/tick_clock.h"

namespace mavel {

namespace {

// The window divides every admission check.
int64_t ValidWindow(int64_t window_ms) {
  if (window_ms > 0)
    return window_ms;
  LOG(ERROR) << "RateLimiter window " << window_ms
             << " ms is not positive, using 1 ms";
  return 1;
}

}  // namespace

RateLimiter::RateLimiter(const mav_base::TickClock* clock,
                         int64_t max_window_ms)
    : clock_(clock),
      current_rate_(ValidWindow(max_window_ms), 8000.0f),
      window_size_ms_(current_rate_.max_window_ms()) {}

RateLimiter::~RateLimiter() = default;

bool RateLimiter::TryUseRate(size_t packet_bytes) {
  mav_base::AutoLock auto_lock(lock_);
  const int64_t now_ms = clock_->NowMs();
  const mav_base::Optional<uint32_t> current_rate = current_rate_.Rate(now_ms);
  if (current_rate.has_value()) {
    const uint64_t packet_rate = static_cast<uint64_t>(packet_bytes) * 8000u /
                                 static_cast<uint64_t>(window_size_ms_);
    if (*current_rate + packet_rate > max_rate_bps_)
      return false;
  }
  current_rate_.Update(packet_bytes, now_ms);
  return true;
}

void RateLimiter::SetMaxRate(uint32_t max_rate_bps) {
  mav_base::AutoLock auto_lock(lock_);
  max_rate_bps_ = max_rate_bps;
}

}  // namespace mavel
