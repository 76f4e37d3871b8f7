// AudioMuteDetector: watches the PCM a jitter buffer hands to playout and
// says whether the remote audio is silent (no block louder than 9 for 2 s)
// or quiet (a 300 ms window peaking below 350). Used on the playout thread
// only; the flags are atomic so the statistics path can read them.
#ifndef VEXA_AUDIO_JITTER_AUDIO_MUTE_DETECTOR_H_
#define VEXA_AUDIO_JITTER_AUDIO_MUTE_DETECTOR_H_

#include <stdint.h>

#include <atomic>

#include "base/containers/span.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"

namespace vexa {

class AudioMuteDetector {
 public:
  // `clock` (the default tick clock when null) outlives the detector.
  explicit AudioMuteDetector(const mav_base::TickClock* clock = nullptr);

  void Detect(mav_base::span<const int16_t> samples);
  bool IsMute() const { return mute_.load(std::memory_order_relaxed); }
  bool IsLowVolume() const {
    return low_volume_.load(std::memory_order_relaxed);
  }

 private:
  const mav_base::TickClock* const clock_;
  std::atomic<bool> mute_{false};
  mav_base::TimeTicks last_loud_;
  mav_base::TimeTicks window_start_;
  uint16_t window_peak_ = 0;
  std::atomic<bool> low_volume_{false};
};

}  // namespace vexa

#endif  // VEXA_AUDIO_JITTER_AUDIO_MUTE_DETECTOR_H_
