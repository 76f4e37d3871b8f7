#include "common_audio/neteq/dsp_helper.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "common_audio/neteq/test/test_signals.h"

namespace mav_webrtc {
namespace {

TEST(DspHelperTest, RampsMutesAndFades) {
  const std::vector<int16_t> in = {1000, -2000, 3000, 32767};
  std::vector<int16_t> out(4);
  EXPECT_EQ(16384, DspHelper::RampSignal(in.data(), 4, 16384, 100, out.data()));
  EXPECT_EQ(in, out);
  // From 0 up by 2^20 / 4 per sample (a quarter in Q14 each step).
  EXPECT_EQ(16384, DspHelper::RampSignal(in.data(), 4, 0, 1 << 18, out.data()));
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(-500, out[1]);
  EXPECT_EQ(1500, out[2]);
  // Never below 0.
  EXPECT_EQ(0, DspHelper::RampSignal(in.data(), 4, 100, -(1 << 20),
                                     out.data()));
  std::vector<int16_t> inplace = in;
  DspHelper::RampSignal(inplace.data(), 4, 8192, 0);
  EXPECT_EQ(500, inplace[0]);

  int16_t factor = 8192;
  DspHelper::UnmuteSignal(in.data(), 4, &factor, 64 * 4096, out.data());
  EXPECT_EQ(500, out[0]);
  EXPECT_EQ(16384, factor);
  factor = 16384;
  DspHelper::UnmuteSignal(in.data(), 4, &factor, -64 * 4096, out.data());
  EXPECT_EQ(0, factor);

  std::vector<int16_t> m = in;
  DspHelper::MuteSignal(m.data(), 0, 4);
  EXPECT_EQ(in, m);
  DspHelper::MuteSignal(m.data(), 1 << 19, 4);  // half per sample
  EXPECT_EQ(1000, m[0]);
  EXPECT_EQ(-1000, m[1]);
  EXPECT_EQ(0, m[2]);

  const size_t n = 8;
  const std::vector<int16_t> a(n, 10000), b(n, -10000);
  const int16_t step = static_cast<int16_t>(16384 / (n + 1));
  int16_t mix = static_cast<int16_t>(16384 - step);
  std::vector<int16_t> faded(n);
  DspHelper::CrossFade(a.data(), b.data(), n, &mix, step, faded.data());
  EXPECT_EQ(16384 - step - static_cast<int>(n) * step, mix);
  EXPECT_GT(faded[0], 7500);   // mostly the first signal
  EXPECT_LT(faded[n - 1], -7500);  // mostly the second
}

TEST(DspHelperTest, MinDistortionFindsThePeriod) {
  const auto tone = test::Tone(200, 8000, 400, 8000);  // period 40
  int32_t distortion = -1;
  EXPECT_EQ(40u, DspHelper::MinDistortion(&tone[200], 20, 60, 100,
                                          &distortion));
  EXPECT_LT(distortion, 200);
}

TEST(DspHelperTest, PeakDetectionAtTheEdges) {
  struct Case {
    std::vector<int16_t> data;
    size_t num_peaks;
    int fs_mult;
    size_t index;
    int16_t value;
  } const kCases[] = {
      // Several peaks on a rising vector: the last searched position, with
      // the larger value after it, is estimated linearly.
      {{1, 2, 3, 4, 5, 6}, 2, 1, (4 * 2 + 1) * 1, 5},
      {{1, 2, 3, 4, 5, 6}, 2, 2, (4 * 2 + 1) * 2, 5},
      // One peak at the very last value: the next one counts as 0, so the
      // parabola runs through (5, 6, 0).
      {{1, 2, 3, 4, 5, 6}, 1, 1, 9, 6},
      // At 0 the value is taken as it is.
      {{9, 2, 1, 0}, 1, 2, 0, 9},
      // A symmetric peak in the middle.
      {{0, 5, 10, 5, 0}, 1, 1, 4, 10},
  };
  for (const auto& c : kCases) {
    std::vector<int16_t> data = c.data;
    size_t index[2] = {0, 0};
    int16_t value[2] = {0, 0};
    DspHelper::PeakDetection(data.data(), data.size(), c.num_peaks, c.fs_mult,
                             index, value);
    EXPECT_EQ(c.index, index[0]) << c.data.size() << " " << c.num_peaks;
    EXPECT_EQ(c.value, value[0]) << c.data.size() << " " << c.num_peaks;
  }
  // Exactly 50 values, one peak at the end (the time-stretch call).
  std::vector<int16_t> ramp(50);
  for (int i = 0; i < 50; ++i)
    ramp[i] = static_cast<int16_t>(i * 100);
  size_t index = 0;
  int16_t value = 0;
  DspHelper::PeakDetection(ramp.data(), 50, 1, 2, &index, &value);
  EXPECT_GE(index, 2u * 2 * 48);
  EXPECT_LE(index, 2u * 2 * 49 + 2);
}

TEST(DspHelperTest, ParabolicFitLandsOnTheGridPointNearestTheVertex) {
  const int16_t kPoints[][3] = {
      {5, 10, 5},     {0, 10, 9},       {9, 10, 0},       {100, 1000, 900},
      {800, 1000, 300}, {-50, 4000, 3900}, {2000, 3000, 2990}, {0, 8000, 1},
  };
  for (int fs_mult : {1, 2, 4, 6}) {
    for (const auto& p : kPoints) {
      int16_t points[3] = {p[0], p[1], p[2]};
      size_t index = 10;
      int16_t value = 0;
      DspHelper::ParabolicFit(points, fs_mult, &index, &value);
      // The vertex of the parabola through (-1, p0), (0, p1), (1, p2).
      const double a = (p[0] + p[2] - 2.0 * p[1]) / 2;
      const double b = (p[2] - p[0]) / 2.0;
      const double x = -b / (2 * a);
      const double peak = p[1] - b * b / (4 * a);
      const double grid = 20.0 * fs_mult + x * 2 * fs_mult;
      EXPECT_NEAR(grid, static_cast<double>(index), 0.75)
          << fs_mult << ": " << p[0] << " " << p[1] << " " << p[2];
      EXPECT_LE(value, peak + 1);
      // The value is the parabola's at the chosen grid point.
      const double at = (static_cast<double>(index) - 20.0 * fs_mult) /
                        (2.0 * fs_mult);
      EXPECT_NEAR(a * at * at + b * at + p[1], value, 0.01 * peak + 2)
          << fs_mult << ": " << p[0] << " " << p[1] << " " << p[2];
    }
    // Symmetric points: the middle one itself.
    int16_t sym[3] = {5, 10, 5};
    size_t index = 10;
    int16_t value = 0;
    DspHelper::ParabolicFit(sym, fs_mult, &index, &value);
    EXPECT_EQ(20u * fs_mult, index);
    EXPECT_EQ(10, value);
  }
}

TEST(DspHelperTest, DownsampleTo4kHz) {
  for (int rate : {8000, 16000, 32000, 48000}) {
    const size_t factor = static_cast<size_t>(rate / 4000);
    const std::vector<int16_t> dc(factor * 60 + 8, 4096);
    std::vector<int16_t> out(50);
    ASSERT_EQ(0, DspHelper::DownsampleTo4kHz(dc.data(), dc.size(), 50, rate,
                                             true, out.data()))
        << rate;
    // The taps sum to about 4096 (unity in Q12) at every rate.
    EXPECT_NEAR(4096, out[25], 4096 / 20) << rate;
    EXPECT_EQ(-1, DspHelper::DownsampleTo4kHz(dc.data(), 2, 50, rate, false,
                                              out.data()));
  }
  std::vector<int16_t> in(1000), out(50);
  EXPECT_EQ(-1, DspHelper::DownsampleTo4kHz(in.data(), 1000, 50, 44100, true,
                                            out.data()));
}

TEST(DspHelperTest, CrossCorrelationShiftsOnlyWhenItMustOverflow) {
  const std::vector<int16_t> quiet(100, 100);
  int32_t corr[5];
  EXPECT_EQ(0, CrossCorrelationWithAutoShift(quiet.data(), quiet.data(), 50,
                                             5, 1, corr));
  EXPECT_EQ(50 * 100 * 100, corr[0]);
  const std::vector<int16_t> loud(200, 32000);
  const int shift =
      CrossCorrelationWithAutoShift(&loud[100], &loud[100], 100, 5, -1, corr);
  EXPECT_GT(shift, 0);
  // The shifted sum does not wrap.
  EXPECT_EQ(100 * ((32000 * 32000) >> shift), corr[4]);
}

}  // namespace
}  // namespace mav_webrtc
