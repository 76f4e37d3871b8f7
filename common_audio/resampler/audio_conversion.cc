#include "common_audio/resampler/audio_conversion.h"

namespace mav_webrtc {

int16_t FloatS16ToS16(float v) {
  if (v >= 32767.0f)
    return 32767;
  if (v <= -32768.0f)
    return -32768;
  if (!(v == v))
    return 0;
  return static_cast<int16_t>(v > 0.0f ? v + 0.5f : v - 0.5f);
}

void FloatS16ToS16(const float* in, size_t n, int16_t* out) {
  for (size_t i = 0; i < n; ++i)
    out[i] = FloatS16ToS16(in[i]);
}

}  // namespace mav_webrtc
