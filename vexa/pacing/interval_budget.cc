/*
 * Keeps a signed byte balance that elapsed time raises and sent bytes lower. Both its ceiling and
 * its floor follow from the target rate, so a new rate clamps the balance again.
 */
#include "vexa/pacing/interval_budget.h"

#include <algorithm>

namespace vexa {

IntervalBudget::IntervalBudget(int initial_target_rate_kbps,
                               bool can_build_up_underuse)
    : can_build_up_underuse_(can_build_up_underuse) {
  set_target_rate_kbps(initial_target_rate_kbps);
}

void IntervalBudget::set_target_rate_kbps(int target_rate_kbps) {
  target_rate_kbps_ = target_rate_kbps;
  max_bytes_in_budget_ = static_cast<int64_t>(target_rate_kbps) * kWindowFactor;
  // std::clamp needs lo <= hi; a negative target gives an inverted range.
  const int64_t bound = std::max<int64_t>(max_bytes_in_budget_, 0);
  bytes_remaining_ = std::min(std::max(bytes_remaining_, -bound), bound);
}

void IntervalBudget::IncreaseBudget(int64_t delta_time_ms) {
  // kbps times ms gives bits, and / 8 turns them into bytes: 800 kbps over 20 ms adds 2,000.
  int64_t bytes = static_cast<int64_t>(target_rate_kbps_) * delta_time_ms / 8;
  // A negative balance is below the limit too, so overuse carries over and is paid back.
  if (bytes_remaining_ < kCarryOverBytes || can_build_up_underuse_)
    bytes += bytes_remaining_;
  bytes_remaining_ = std::min(bytes, max_bytes_in_budget_);
}

void IntervalBudget::UseBudget(int64_t bytes) {
  bytes_remaining_ =
      std::max(bytes_remaining_ - bytes, -max_bytes_in_budget_);
}

int64_t IntervalBudget::bytes_remaining() const {
  return std::max<int64_t>(bytes_remaining_, 0);
}

}  // namespace vexa
