// IntervalBudget: the byte budget of the UDP pacer. Each interval adds the
// bytes the target rate allows for its length; sending spends them. The
// budget holds at most 200 ms of the target rate; overuse may drive it
// negative, to at most the same amount. Unless underuse may build up, only
// a leftover below one packet (1,500 bytes) carries into the next interval.
// A plain value owned by its pacer, used on the pacer's sequence.
#ifndef VEXA_PACING_INTERVAL_BUDGET_H_
#define VEXA_PACING_INTERVAL_BUDGET_H_

#include <stdint.h>

namespace vexa {

class IntervalBudget {
 public:
  IntervalBudget(int initial_target_rate_kbps, bool can_build_up_underuse);

  void set_target_rate_kbps(int target_rate_kbps);
  void IncreaseBudget(int64_t delta_time_ms);
  void UseBudget(int64_t bytes);

  // Never below 0.
  int64_t bytes_remaining() const;
  // May be negative after overuse.
  int64_t bytes_remaining_include_overuse() const { return bytes_remaining_; }
  int target_rate_kbps() const { return target_rate_kbps_; }
  int64_t max_bytes_in_budget() const { return max_bytes_in_budget_; }

 private:
  // 200 ms of the target rate: kbps × 200 / 8.
  static constexpr int64_t kWindowFactor = 25;
  static constexpr int64_t kCarryOverBytes = 1500;

  int target_rate_kbps_ = 0;
  int64_t max_bytes_in_budget_ = 0;
  int64_t bytes_remaining_ = 0;
  const bool can_build_up_underuse_;
};

}  // namespace vexa

#endif  // VEXA_PACING_INTERVAL_BUDGET_H_
