// AudioReceiveJitter: the largest gap between audio packet arrivals since
// the last read. Owned by a remote audio channel: Update() runs on its
// packet path (which alone touches `last_arrival_`), GetJitter() on its
// statistics path; `max_gap_` is kept under `lock_`.
#ifndef VEXA_STATS_AUDIO_RECEIVE_JITTER_H_
#define VEXA_STATS_AUDIO_RECEIVE_JITTER_H_

#include <stdint.h>

#include "base/synchronization/lock.h"

namespace vexa {

class AudioReceiveJitter {
 public:
  AudioReceiveJitter();
  AudioReceiveJitter(const AudioReceiveJitter&) = delete;
  AudioReceiveJitter& operator=(const AudioReceiveJitter&) = delete;
  ~AudioReceiveJitter();

  void Update(int64_t arrival_ms);
  // Returns the largest gap in ms and starts over.
  uint32_t GetJitter();

 private:
  mav_base::Lock lock_;
  uint32_t max_gap_ = 0;  // under lock_
  int64_t last_arrival_ = 0;
};

}  // namespace vexa

#endif  // VEXA_STATS_AUDIO_RECEIVE_JITTER_H_
