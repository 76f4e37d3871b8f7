// NetEQParams: the audio jitter buffer's tuning the server may push: how
// long a packet may wait, the delay-peak detector's sensitivity and the
// delay manager's limit probability. A plain copyable value; -1 in the
// first and last fields means not set.
#ifndef VEXA_INTERNAL_NETEQ_PARAMS_H_
#define VEXA_INTERNAL_NETEQ_PARAMS_H_

#include <stdint.h>

namespace vexa {

struct NetEQParams {
  int32_t expired_duration = -1;  // ms
  float peak_detector_height_factor = 1.0f;
  float peak_detector_period_factor = 2.0f;
  // 0: the delay manager's default share.
  float limit_probability = 0.0f;
  // ms; 0xFFFFFFFF (-1) when not set.
  uint32_t hold_time = static_cast<uint32_t>(-1);
};

}  // namespace vexa

#endif  // VEXA_INTERNAL_NETEQ_PARAMS_H_
