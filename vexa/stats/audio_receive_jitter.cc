#include "vexa/stats/audio_receive_jitter.h"

namespace vexa {

AudioReceiveJitter::AudioReceiveJitter() = default;
AudioReceiveJitter::~AudioReceiveJitter() = default;

void AudioReceiveJitter::Update(int64_t arrival_ms) {
  if (last_arrival_ != 0) {
    const int32_t diff =
        static_cast<int32_t>(static_cast<uint32_t>(arrival_ms) -
                             static_cast<uint32_t>(last_arrival_));
    const uint32_t gap = diff < 0 ? 0u - static_cast<uint32_t>(diff)
                                  : static_cast<uint32_t>(diff);
    mav_base::AutoLock hold(lock_);
    if (gap > max_gap_)
      max_gap_ = gap;
  }
  last_arrival_ = arrival_ms;
}

uint32_t AudioReceiveJitter::GetJitter() {
  mav_base::AutoLock hold(lock_);
  const uint32_t gap = max_gap_;
  max_gap_ = 0;
  return gap;
}

}  // namespace vexa
