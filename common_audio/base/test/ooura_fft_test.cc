// OouraFFT: the real DFT against a direct sum and against KISS FFT, the
// round trip through ifft, and the sizes it refuses.
#include "common_audio/base/ooura_fft.h"

#include <kiss_fftr.h>
#include <math.h>

#include <algorithm>
#include <complex>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace audiofft {
namespace ooura_fft_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The seed fixes the generator's sequence, so a failure repeats on the next run with the same
// samples.
std::vector<float> Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> out(n);
  for (float& v : out)
    v = d(rng);
  return out;
}

struct Spectrum {
  std::vector<float> re;
  std::vector<float> im;
};

Spectrum Forward(OouraFFT& fft, const std::vector<float>& x) {
  // A real input of n samples has n / 2 + 1 distinct bins, 257 for 512. The 99 filling makes a bin
  // that fft leaves unwritten stand out.
  Spectrum s{std::vector<float>(x.size() / 2 + 1, 99.0f),
             std::vector<float>(x.size() / 2 + 1, 99.0f)};
  fft.fft(x.data(), s.re.data(), s.im.data());
  return s;
}

// The tests scale their tolerance by this value, since float rounding error follows the size of
// the whole spectrum and not that of a single small bin.
double LargestMagnitude(const Spectrum& s) {
  double m = 0;
  for (size_t k = 0; k < s.re.size(); ++k)
    m = std::max(m, std::hypot(double{s.re[k]}, double{s.im[k]}));
  return m;
}

TEST(OouraFFTTest, MatchesDirectSum) {
  for (size_t n : {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 4096}) {
    const std::vector<float> x = Noise(n, static_cast<unsigned>(n));
    OouraFFT fft;
    fft.init(n);
    ASSERT_EQ(fft.size(), n);
    const Spectrum s = Forward(fft, x);
    const double scale = LargestMagnitude(s);
    for (size_t k = 0; k <= n / 2; ++k) {
      std::complex<double> sum = 0;
      // The phase repeats every n steps, so j * k is reduced modulo n to keep the angle within one
      // turn and the reference sum precise. With n = 8, j = 3 and k = 3, the product 9 becomes 1.
      for (size_t j = 0; j < n; ++j)
        sum += double{x[j]} * std::polar(1.0, -2 * kPi * double(j * k % n) / n);
      ASSERT_NEAR(s.re[k], sum.real(), 1e-5 * scale) << n << " bin " << k;
      ASSERT_NEAR(s.im[k], sum.imag(), 1e-5 * scale) << n << " bin " << k;
    }
    // The first and last bins of a real signal have no imaginary part, and here they must be
    // exactly zero, not just close.
    EXPECT_EQ(s.im[0], 0.0f) << n;
    EXPECT_EQ(s.im[n / 2], 0.0f) << n;
  }
}

TEST(OouraFFTTest, InverseGivesTheInputBack) {
  for (size_t n : {2, 4, 8, 64, 512, 2048}) {
    const std::vector<float> x = Noise(n, 7 + static_cast<unsigned>(n));
    OouraFFT fft;
    fft.init(n);
    Spectrum s = Forward(fft, x);
    // Not read by the inverse.
    s.im[0] = 5.0f;
    s.im[n / 2] = -5.0f;
    std::vector<float> back(n, 99.0f);
    // The result is compared with x directly, so ifft must include the 1 / n scaling itself;
    // callers do not divide.
    fft.ifft(back.data(), s.re.data(), s.im.data());
    for (size_t i = 0; i < n; ++i)
      ASSERT_NEAR(back[i], x[i], 1e-5) << n << " sample " << i;
  }
}

TEST(OouraFFTTest, AgreesWithKissFft) {
  for (size_t n : {16, 256, 512, 1024}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      const std::vector<float> x = Noise(n, seed * 1000 + n);
      OouraFFT fft;
      fft.init(n);
      const Spectrum s = Forward(fft, x);

      kiss_fftr_cfg cfg =
          kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
      ASSERT_NE(cfg, nullptr);
      std::vector<kiss_fft_cpx> k(n / 2 + 1);
      kiss_fftr(cfg, x.data(), k.data());
      // Freed before the comparisons, because a failing ASSERT returns from the test at once and
      // would leak the configuration.
      kiss_fftr_free(cfg);

      const double scale = LargestMagnitude(s);
      for (size_t b = 0; b <= n / 2; ++b) {
        // The tolerance is ten times wider than against the direct sum, as here both sides carry
        // single precision error.
        ASSERT_NEAR(s.re[b], k[b].r, 1e-4 * scale) << n << " bin " << b;
        ASSERT_NEAR(s.im[b], k[b].i, 1e-4 * scale) << n << " bin " << b;
      }
    }
  }
}

TEST(OouraFFTTest, SineLandsInItsBin) {
  OouraFFT fft;
  fft.init(512);
  std::vector<float> x(512);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<float>(cos(2 * kPi * 10 * i / 512.0));
  const Spectrum s = Forward(fft, x);
  // A cosine of amplitude 1 with exactly 10 cycles in 512 samples puts 512 / 2 = 256 into the real
  // part of bin 10. Whole cycles leave nothing in the neighbouring bin 11.
  EXPECT_NEAR(s.re[10], 256.0f, 1e-3);
  EXPECT_NEAR(s.im[10], 0.0f, 1e-3);
  EXPECT_NEAR(s.re[11], 0.0f, 1e-3);
}

TEST(OouraFFTTest, RefusesSizesThatAreNotPowersOfTwo) {
  for (size_t n : {0, 1, 3, 6, 100, 513}) {
    OouraFFT fft;
    // Starting from a valid size shows that a refused init drops the earlier one instead of
    // keeping it.
    fft.init(512);
    fft.init(n);
    EXPECT_EQ(fft.size(), 0u) << n;
    std::vector<float> x(1024, 1.0f);
    std::vector<float> re(1024, 7.0f);
    std::vector<float> im(1024, 7.0f);
    // With size 0 both transforms must leave their outputs alone, so the 7s in re and the 1s in x
    // survive.
    fft.fft(x.data(), re.data(), im.data());
    fft.ifft(x.data(), re.data(), im.data());
    EXPECT_EQ(re, std::vector<float>(1024, 7.0f)) << n;
    EXPECT_EQ(x, std::vector<float>(1024, 1.0f)) << n;
  }
  OouraFFT fft;
  fft.init(8);
  float data[8] = {};
  float re[5] = {};
  // Null arguments must return without touching memory; reaching the end of the test is the check.
  // Five bins match the size of 8.
  fft.fft(nullptr, re, re);
  fft.fft(data, nullptr, re);
  fft.ifft(nullptr, re, re);
  fft.ifft(data, re, nullptr);
}

TEST(OouraFFTTest, ChangesSize) {
  OouraFFT fft;
  for (size_t n : {512, 8, 512, 2048}) {
    fft.init(n);
    const std::vector<float> x = Noise(n, 3);
    const Spectrum s = Forward(fft, x);
    OouraFFT fresh;
    fresh.init(n);
    const Spectrum t = Forward(fresh, x);
    // Exact equality: a reused object must behave bit for bit like a new one, so nothing kept from
    // the previous size may leak in, also when 512 comes back after 8.
    EXPECT_EQ(s.re, t.re) << n;
    EXPECT_EQ(s.im, t.im) << n;
  }
}

}  // namespace
}  // namespace ooura_fft_test
}  // namespace audiofft
}  // namespace audio
}  // namespace mavel
