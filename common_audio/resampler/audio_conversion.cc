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
  // Branch-free, so that the loop vectorises.
  for (size_t i = 0; i < n; ++i) {
    float v = in[i] == in[i] ? in[i] : 0.0f;
    v = v < -32768.0f ? -32768.0f : v;
    v = v > 32767.0f ? 32767.0f : v;
    v += v > 0.0f ? 0.5f : -0.5f;
    out[i] = static_cast<int16_t>(static_cast<int32_t>(v));
  }
}

}  // namespace mav_webrtc
