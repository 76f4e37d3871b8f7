// RateStatistics: a sliding-window rate meter for pacing and bandwidth
// accounting. Counts go into one bucket per millisecond of the window, used
// circularly, so that an update costs O(1) and nothing is allocated after
// construction. The owner serialises access (no lock; one sequence at a
// time); times are milliseconds of the monotonic clock.
#ifndef MAVEL_BASE_CORE_RATE_STATISTICS_H_
#define MAVEL_BASE_CORE_RATE_STATISTICS_H_

#include <stdint.h>

#include <memory>

#include "base/optional.h"

namespace mavel {

class RateStatistics {
 public:
  // `scale` turns a count per millisecond into the reported unit: 8000
  // gives bits per second from bytes. A window of 0 ms or less is taken as
  // 1 ms (and logged as an error).
  RateStatistics(int64_t max_window_ms, float scale);
  RateStatistics(const RateStatistics&) = delete;
  RateStatistics& operator=(const RateStatistics&) = delete;
  ~RateStatistics();

  void Reset();

  // Adds `count` at `now_ms`; a time earlier than the window's start is
  // ignored.
  void Update(uint64_t count, int64_t now_ms);
  // Every room-transport packet carries 28 bytes of headers on the wire; an
  // empty packet adds nothing.
  void UpdateUdtPacket(uint64_t count, int64_t now_ms);

  // The rate over the window ending at `now_ms`; no value until enough of
  // the window is covered. Drops buckets that left the window, hence the
  // mutable state behind this const face.
  mav_base::Optional<uint32_t> Rate(int64_t now_ms) const;

  // False, with nothing changed, when `min_active_window_ms` is negative or
  // longer than the window.
  bool SetMinActiveWindowSize(int64_t min_active_window_ms);

  int64_t max_window_ms() const { return max_window_ms_; }

 private:
  struct Bucket {
    uint64_t sum = 0;
    uint64_t samples = 0;
  };

  void EraseOld(int64_t now_ms) const;
  bool NothingAdded() const { return oldest_time_ + max_window_ms_ == 0; }

  // Set before the buckets are sized by it.
  const int64_t max_window_ms_;
  const std::unique_ptr<Bucket[]> buckets_;
  mutable uint64_t accumulated_count_ = 0;
  mutable uint64_t num_samples_ = 0;
  // -max_window_ms_ while nothing was ever added.
  mutable int64_t oldest_time_;
  mutable uint32_t oldest_index_ = 0;
  const float scale_;
  const int64_t current_window_ms_;
  int64_t min_active_window_ms_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_RATE_STATISTICS_H_
