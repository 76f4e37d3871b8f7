// AudioFFT: the facade's sizes and its transform.
#include "common_audio/base/audio_fft.h"

#include <math.h>

#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace audiofft {
namespace {

TEST(AudioFFTTest, ComplexSize) {
  const struct {
    size_t size;
    size_t complex_size;
  } kCases[] = {{2, 2}, {8, 5}, {512, 257}, {4096, 2049}};
  for (const auto& c : kCases)
    EXPECT_EQ(AudioFFT::ComplexSize(c.size), c.complex_size) << c.size;
}

TEST(AudioFFTTest, ImpulseHasAFlatSpectrum) {
  AudioFFT fft;
  fft.init(512);
  std::vector<float> x(512, 0.0f);
  x[0] = 1.0f;
  std::vector<float> re(AudioFFT::ComplexSize(512), 9.0f);
  std::vector<float> im(AudioFFT::ComplexSize(512), 9.0f);
  fft.fft(x.data(), re.data(), im.data());
  for (size_t k = 0; k < re.size(); ++k) {
    ASSERT_NEAR(re[k], 1.0f, 1e-6) << k;
    ASSERT_NEAR(im[k], 0.0f, 1e-6) << k;
  }
  // A delay of one sample turns bin k by -2 pi k / 512.
  x[0] = 0.0f;
  x[1] = 1.0f;
  fft.fft(x.data(), re.data(), im.data());
  for (size_t k = 0; k < re.size(); ++k) {
    const double t = -2 * 3.14159265358979323846 * k / 512;
    ASSERT_NEAR(re[k], cos(t), 1e-6) << k;
    ASSERT_NEAR(im[k], sin(t), 1e-6) << k;
  }
}

}  // namespace
}  // namespace audiofft
}  // namespace audio
}  // namespace mavel
