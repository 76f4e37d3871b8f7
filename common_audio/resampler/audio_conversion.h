// Conversions between the float sample form of the sinc resamplers (16-bit
// scale, -32768..32767) and 16-bit PCM.
#ifndef COMMON_AUDIO_RESAMPLER_AUDIO_CONVERSION_H_
#define COMMON_AUDIO_RESAMPLER_AUDIO_CONVERSION_H_

#include <stddef.h>
#include <stdint.h>

namespace mav_webrtc {

// Clamps each value to -32768..32767 and rounds half away from zero; a
// NaN becomes 0.
int16_t FloatS16ToS16(float v);
void FloatS16ToS16(const float* in, size_t n, int16_t* out);

}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_RESAMPLER_AUDIO_CONVERSION_H_
