// BandwidthEstimator: the downlink bandwidth from the sizes and arrival
// times of received media packets. Packets are taken in groups (3, 5 or 7
// by the packet rate of the last window); each group gives a rate, and at
// the close of each 900-ms window the estimate becomes the second-highest
// group rate of that window, which a single burst cannot set alone.
//
// Owned by the transport channel, which calls it and reads the estimate
// under its own lock; no lock here. Window times come from the clock given
// at construction, arrival times from the caller.
#ifndef VEXA_BWE_BANDWIDTH_ESTIMATOR_H_
#define VEXA_BWE_BANDWIDTH_ESTIMATOR_H_

#include <stdint.h>

#include "base/time/time.h"

namespace mav_base {
class TickClock;
}  // namespace mav_base

namespace vexa {

class BandwidthEstimator {
 public:
  // `clock` is not owned and must outlive the estimator; null gives the
  // default tick clock.
  explicit BandwidthEstimator(const mav_base::TickClock* clock = nullptr);
  BandwidthEstimator(const BandwidthEstimator&) = delete;
  BandwidthEstimator& operator=(const BandwidthEstimator&) = delete;
  virtual ~BandwidthEstimator();

  void IncomingPacket(mav_base::TimeTicks arrival, uint64_t bytes);

  // Bits per second; 0 until a window closed.
  uint32_t estimate() const { return estimate_; }
  uint8_t group_size() const { return group_size_; }
  // Null until the first group completed; moves at each window close.
  mav_base::TimeTicks window_start() const { return window_start_; }

 private:
  const mav_base::TickClock* const clock_;
  uint8_t group_size_ = 3;
  uint8_t packets_in_group_ = 0;
  uint64_t bytes_in_group_ = 0;
  uint32_t packets_in_window_ = 0;
  mav_base::TimeTicks group_start_;
  uint32_t highest_rate_ = 0;
  uint32_t second_rate_ = 0;
  uint32_t estimate_ = 0;
  mav_base::TimeTicks window_start_;
};

}  // namespace vexa

#endif  // VEXA_BWE_BANDWIDTH_ESTIMATOR_H_
