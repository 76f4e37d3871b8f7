/*
 * Reduces each PCM block to one level and drives two independent flags from it: low volume from
 * the highest level of a window, mute from the time since the last loud block.
 */
#include "vexa/audio/jitter/audio_mute_detector.h"

#include <stdlib.h>

#include <algorithm>

#include "base/time/default_tick_clock.h"
#include "common_audio/neteq/signal_processing_library.h"

namespace vexa {

namespace {

constexpr int64_t kLevelWindowMs = 300;
constexpr uint16_t kLowVolumeLevel = 350;
constexpr uint16_t kSilentLevel = 9;
constexpr int64_t kMuteAfterMs = 2000;

}  // namespace

AudioMuteDetector::AudioMuteDetector(const mav_base::TickClock* clock)
    : clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

void AudioMuteDetector::Detect(mav_base::span<const int16_t> samples) {
  int level = 0;
  if (!samples.empty()) {
    level = abs(static_cast<int>(
        Mavel_WebRtcSpl_MaxValueW16(samples.data(), samples.size())));
  }
  // An empty block counts as level 0; the magnitude of -32768 is 32768, which still fits the
  // unsigned 16 bits.
  const uint16_t level16 = static_cast<uint16_t>(std::min(level, 32768));
  window_peak_ = std::max(window_peak_, level16);
  const mav_base::TimeTicks now = clock_->NowTicks();
  if (window_start_.is_null()) {
    // Silence is measured from the first block, not from the clock's
    // origin.
    window_start_ = now;
    last_loud_ = now;
    return;
  }
  // The block that closes a window counts in its peak: with 10 ms blocks the flag is updated at
  // 310 ms.
  if ((now - window_start_).InMilliseconds() > kLevelWindowMs) {
    low_volume_.store(window_peak_ < kLowVolumeLevel,
                      std::memory_order_relaxed);
    window_peak_ = 0;
    window_start_ = now;
  }
  // One loud block unmutes at once, while muting needs an unbroken quiet stretch.
  if (level16 > kSilentLevel) {
    mute_.store(false, std::memory_order_relaxed);
    last_loud_ = now;
  } else if (!IsMute() && (now - last_loud_).InMilliseconds() > kMuteAfterMs) {
    mute_.store(true, std::memory_order_relaxed);
  }
}

}  // namespace vexa
