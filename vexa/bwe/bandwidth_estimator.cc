/*
 * Turns packet arrivals into a bandwidth estimate in three stages: packets fill a group, a
 * finished group yields a rate, and the two best rates are kept until the window closes. The
 * window is checked only when a group completes, so without arrivals the estimate stays as it is.
 */
#include "vexa/bwe/bandwidth_estimator.h"

#include <limits>

#include "base/time/default_tick_clock.h"

namespace vexa {

namespace {

constexpr int64_t kWindowMs = 900;

uint8_t GroupSizeFor(uint32_t packets_in_window) {
  if (packets_in_window <= 99)
    return 3;
  if (packets_in_window <= 139)
    return 5;
  return 7;
}

}  // namespace

BandwidthEstimator::BandwidthEstimator(const mav_base::TickClock* clock)
    : clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

BandwidthEstimator::~BandwidthEstimator() = default;

void BandwidthEstimator::IncomingPacket(mav_base::TimeTicks arrival,
                                        uint64_t bytes) {
  // The first packet only marks the start; its bytes have no interval to be divided by.
  if (group_start_.is_null()) {
    group_start_ = arrival;
    return;
  }
  ++packets_in_group_;
  ++packets_in_window_;
  bytes_in_group_ += bytes;
  // At the start's own instant the elapsed time is zero and cannot divide, so the group stays
  // open.
  if (packets_in_group_ < group_size_ || arrival == group_start_)
    return;

  const uint64_t elapsed_us =
      static_cast<uint64_t>((arrival - group_start_).InMicroseconds());
  // Packets microseconds apart give rates beyond 32 bits: they saturate
  // rather than wrap to an arbitrary value.
  constexpr uint64_t kBitsPerByteAndUs = 8000000;
  constexpr uint64_t kMaxRate = std::numeric_limits<uint32_t>::max();
  uint64_t rate_wide = kMaxRate;
  if (bytes_in_group_ <=
      std::numeric_limits<uint64_t>::max() / kBitsPerByteAndUs) {
    rate_wide = bytes_in_group_ * kBitsPerByteAndUs / elapsed_us;
  }
  const uint32_t rate =
      static_cast<uint32_t>(rate_wide > kMaxRate ? kMaxRate : rate_wide);
  packets_in_group_ = 0;
  bytes_in_group_ = 0;
  group_start_ = arrival;

  // The old best moves down to second place: rates of 5, 9 and 7 leave 9 and 7.
  if (rate > highest_rate_) {
    second_rate_ = highest_rate_;
    highest_rate_ = rate;
  } else if (rate > second_rate_) {
    second_rate_ = rate;
  }

  const mav_base::TimeTicks now = clock_->NowTicks();
  if (window_start_.is_null()) {
    window_start_ = now;
  } else if (now > window_start_ + mav_base::TimeDelta::FromMilliseconds(
                                       kWindowMs)) {
    // A window with a single group gives 0.
    estimate_ = second_rate_;
    window_start_ = now;
    highest_rate_ = 0;
    second_rate_ = 0;
    group_size_ = GroupSizeFor(packets_in_window_);
    packets_in_window_ = 0;
  }
}

}  // namespace vexa
