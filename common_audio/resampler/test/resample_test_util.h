// Signals and measures shared by the resampler tests: tones, frames and a
// sine-fit signal-to-noise ratio.
#ifndef COMMON_AUDIO_RESAMPLER_TEST_RESAMPLE_TEST_UTIL_H_
#define COMMON_AUDIO_RESAMPLER_TEST_RESAMPLE_TEST_UTIL_H_

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {
namespace resample_test {

// `frames` of a tone of `amplitude` (full scale 1.0) at `freq` Hz,
// starting at sample `offset`.
inline std::vector<int16_t> Tone(int rate,
                                 double freq,
                                 size_t frames,
                                 double amplitude = 0.5,
                                 size_t offset = 0) {
  std::vector<int16_t> out(frames);
  for (size_t i = 0; i < frames; ++i) {
    out[i] = static_cast<int16_t>(lround(
        amplitude * 32767.0 *
        sin(2.0 * M_PI * freq * static_cast<double>(i + offset) / rate)));
  }
  return out;
}

inline AudioFrame MakeFrame(const int16_t* samples,
                            size_t count,
                            int rate,
                            int channels) {
  AudioFrame f;
  f.SetData(reinterpret_cast<const uint8_t*>(samples), count * 2);
  f.SetSampleRate(rate);
  f.SetChannels(channels);
  return f;
}

inline std::vector<int16_t> Samples(const AudioFrame& f) {
  std::vector<int16_t> out(f.GetSize() / 2);
  if (!out.empty())
    memcpy(out.data(), f.GetData(), out.size() * 2);
  return out;
}

// Least-squares fit of a sine of `freq` Hz (any phase and amplitude, plus
// an offset) to x[skip .. size - skip); the fitted power over the
// residual's, in dB.
inline double SineFitSnrDb(const std::vector<double>& x,
                           int rate,
                           double freq,
                           size_t skip) {
  if (x.size() <= 2 * skip + 16)
    return -1000.0;
  // Normal equations of [cos, sin, 1].
  double m[3][3] = {};
  double v[3] = {};
  const double w = 2.0 * M_PI * freq / rate;
  for (size_t i = skip; i + skip < x.size(); ++i) {
    const double b[3] = {cos(w * i), sin(w * i), 1.0};
    for (int r = 0; r < 3; ++r) {
      v[r] += b[r] * x[i];
      for (int c = 0; c < 3; ++c)
        m[r][c] += b[r] * b[c];
    }
  }
  // Gaussian elimination.
  for (int k = 0; k < 3; ++k) {
    for (int r = k + 1; r < 3; ++r) {
      const double f = m[r][k] / m[k][k];
      for (int c = k; c < 3; ++c)
        m[r][c] -= f * m[k][c];
      v[r] -= f * v[k];
    }
  }
  double a[3];
  for (int k = 2; k >= 0; --k) {
    double s = v[k];
    for (int c = k + 1; c < 3; ++c)
      s -= m[k][c] * a[c];
    a[k] = s / m[k][k];
  }
  double sig = 0.0;
  double err = 0.0;
  for (size_t i = skip; i + skip < x.size(); ++i) {
    const double fit = a[0] * cos(w * i) + a[1] * sin(w * i);
    const double e = x[i] - fit - a[2];
    sig += fit * fit;
    err += e * e;
  }
  return 10.0 * log10(sig / std::max(err, 1e-20));
}

inline std::vector<double> ToDouble(const std::vector<int16_t>& s,
                                    int channels = 1,
                                    int channel = 0) {
  std::vector<double> out;
  out.reserve(s.size() / channels);
  for (size_t i = channel; i < s.size(); i += channels)
    out.push_back(s[i]);
  return out;
}

}  // namespace resample_test
}  // namespace audio
}  // namespace mavel

#endif  // COMMON_AUDIO_RESAMPLER_TEST_RESAMPLE_TEST_UTIL_H_
