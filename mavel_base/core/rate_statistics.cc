#include "mavel_base/core/rate_statistics.h"

#include "base/logging.h"
#include "base/numerics/safe_conversions.h"

namespace mavel {

namespace {

// Every packet of the room transport carries this much header on the wire.
constexpr uint64_t kUdtPacketOverheadBytes = 28;

// A window without buckets would be indexed out of range and divided by.
int64_t ValidWindow(int64_t window_ms) {
  if (window_ms > 0)
    return window_ms;
  LOG(ERROR) << "RateStatistics window " << window_ms
             << " ms is not positive, using 1 ms";
  return 1;
}

}  // namespace

RateStatistics::RateStatistics(int64_t max_window_ms, float scale)
    : max_window_ms_(ValidWindow(max_window_ms)),
      buckets_(new Bucket[max_window_ms_]()),
      oldest_time_(-max_window_ms_),
      scale_(scale),
      current_window_ms_(max_window_ms_),
      min_active_window_ms_(max_window_ms_ / 2) {}

RateStatistics::~RateStatistics() = default;

void RateStatistics::Reset() {
  accumulated_count_ = 0;
  num_samples_ = 0;
  oldest_time_ = -max_window_ms_;
  oldest_index_ = 0;
  min_active_window_ms_ = max_window_ms_ / 2;
  for (int64_t i = 0; i < max_window_ms_; ++i)
    buckets_[i] = Bucket();
}

void RateStatistics::Update(uint64_t count, int64_t now_ms) {
  if (now_ms < oldest_time_)
    return;
  EraseOld(now_ms);
  if (NothingAdded())
    oldest_time_ = now_ms;

  // After erasing, now lies within one window of the oldest time, so one
  // subtraction brings the index back into range.
  uint32_t index = static_cast<uint32_t>(now_ms - oldest_time_) + oldest_index_;
  if (index >= static_cast<uint32_t>(max_window_ms_))
    index -= static_cast<uint32_t>(max_window_ms_);
  buckets_[index].sum += count;
  ++buckets_[index].samples;
  accumulated_count_ += count;
  ++num_samples_;
}

void RateStatistics::UpdateUdtPacket(uint64_t count, int64_t now_ms) {
  if (count != 0)
    Update(count + kUdtPacketOverheadBytes, now_ms);
}

mav_base::Optional<uint32_t> RateStatistics::Rate(int64_t now_ms) const {
  EraseOld(now_ms);
  if (num_samples_ == 0)
    return mav_base::nullopt;
  const int64_t active_window_ms = now_ms - oldest_time_ + 1;
  // A time before the oldest sample leaves no window to divide by. One
  // sample alone says nothing about a rate until it has aged a whole window.
  if (active_window_ms <= 0 || active_window_ms < min_active_window_ms_ ||
      (num_samples_ <= 1 && active_window_ms < current_window_ms_)) {
    return mav_base::nullopt;
  }
  const float scale = scale_ / static_cast<float>(active_window_ms);
  // Saturates: a float beyond 32 bits must not be cast directly.
  return mav_base::saturated_cast<uint32_t>(
      scale * static_cast<float>(accumulated_count_) + 0.5f);
}

bool RateStatistics::SetMinActiveWindowSize(int64_t min_active_window_ms) {
  if (min_active_window_ms < 0 || min_active_window_ms > current_window_ms_)
    return false;
  min_active_window_ms_ = min_active_window_ms;
  return true;
}

void RateStatistics::EraseOld(int64_t now_ms) const {
  if (NothingAdded())
    return;
  const int64_t new_oldest_time = now_ms - current_window_ms_;
  if (new_oldest_time < oldest_time_)
    return;
  while (num_samples_ != 0 && oldest_time_ <= new_oldest_time) {
    Bucket& bucket = buckets_[oldest_index_];
    accumulated_count_ -= bucket.sum;
    num_samples_ -= bucket.samples;
    bucket = Bucket();
    if (++oldest_index_ >= static_cast<uint32_t>(max_window_ms_))
      oldest_index_ = 0;
    ++oldest_time_;
  }
  oldest_time_ = new_oldest_time + 1;
}

}  // namespace mavel
