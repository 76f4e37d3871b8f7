/*
 * Smooths the packet count with a first-order recursive filter whose factor follows the target
 * level.
 */
#include "common_audio/neteq/buffer_level_filter.h"

#include <stdint.h>

#include <algorithm>

namespace mav_webrtc {

BufferLevelFilter::BufferLevelFilter() {
  Reset();
}

BufferLevelFilter::~BufferLevelFilter() = default;

void BufferLevelFilter::Reset() {
  filtered_current_level_ = 0;
  level_factor_ = 253;
}

// With factor 253, an old level of 1024 (4 packets) and 5 packets now, the result is 1012 + 3 * 5
// = 1027. Removing 160 samples of a 320-sample packet then takes off 128, half a packet; a
// negative count raises the level.
void BufferLevelFilter::Update(size_t buffer_size_packets,
                               int time_stretched_samples,
                               size_t packet_len_samples) {
  // 64-bit sums: the owner's packet counts are not bounded here.
  int64_t level =
      ((static_cast<int64_t>(level_factor_) * filtered_current_level_) >> 8) +
      static_cast<int64_t>(256 - level_factor_) *
          static_cast<int64_t>(buffer_size_packets);
  if (time_stretched_samples != 0 && packet_len_samples > 0) {
    const int64_t change = static_cast<int64_t>(time_stretched_samples) * 256 /
                           static_cast<int64_t>(packet_len_samples);
    level = std::max<int64_t>(0, level - change);
  }
  filtered_current_level_ =
      static_cast<int>(std::min<int64_t>(level, INT32_MAX));
}

// A higher target gives slower smoothing: the new count weighs 5/256 at the lowest targets and
// 2/256 above 7.
void BufferLevelFilter::SetTargetBufferLevel(int target_buffer_level) {
  if (target_buffer_level <= 1) {
    level_factor_ = 251;
  } else if (target_buffer_level <= 3) {
    level_factor_ = 252;
  } else if (target_buffer_level <= 7) {
    level_factor_ = 253;
  } else {
    level_factor_ = 254;
  }
}

int BufferLevelFilter::filtered_current_level() const {
  return filtered_current_level_;
}

}  // namespace mav_webrtc
