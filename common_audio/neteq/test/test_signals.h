// Signals for the jitter-buffer core's tests: tones, noise and, where
// espeak-ng and sox are installed, spoken words rendered at test time.
#ifndef COMMON_AUDIO_NETEQ_TEST_TEST_SIGNALS_H_
#define COMMON_AUDIO_NETEQ_TEST_TEST_SIGNALS_H_

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>


namespace mav_webrtc {
namespace test {

inline std::vector<int16_t> Tone(double hz, int rate, size_t n, double amp) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<int16_t>(
        std::lround(amp * std::sin(2 * M_PI * hz * i / rate)));
  return v;
}

inline std::vector<int16_t> Noise(size_t n, double std_dev, uint32_t seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> dist(0, std_dev);
  std::vector<int16_t> v(n);
  for (auto& s : v) {
    const double x = dist(gen);
    s = static_cast<int16_t>(x > 32767 ? 32767 : x < -32768 ? -32768 : x);
  }
  return v;
}

// "words" spoken by espeak-ng, resampled by sox to `rate`, mono s16. Empty
// when either program is missing or fails.
inline std::vector<int16_t> Speech(const std::string& dir,
                                   const std::string& words,
                                   int rate) {
  const std::string wav = dir + "/speech.wav";
  const std::string raw = dir + "/speech_" + std::to_string(rate) + ".raw";
  const std::string cmd = "espeak-ng -w '" + wav + "' '" + words +
                          "' 2>/dev/null && sox '" + wav +
                          "' -t raw -e signed -b 16 -c 1 -r " +
                          std::to_string(rate) + " '" + raw +
                          "' 2>/dev/null";
  if (system(cmd.c_str()) != 0)
    return {};
  std::vector<int16_t> out;
  FILE* f = fopen(raw.c_str(), "rb");
  if (!f)
    return {};
  int16_t buf[4096];
  size_t got;
  while ((got = fread(buf, sizeof(int16_t), 4096, f)) > 0)
    out.insert(out.end(), buf, buf + got);
  fclose(f);
  return out;
}

}  // namespace test
}  // namespace mav_webrtc

#endif  // COMMON_AUDIO_NETEQ_TEST_TEST_SIGNALS_H_
