/*
 * Checks the fixed-point signal routines against hand-worked values, exact integer arithmetic and
 * floating-point models. Much of it concerns the ends of the number range, where some routines
 * saturate, one sum wraps and others return an error code. Filters and the resampler are tested
 * with the history or state they need from earlier samples. Random inputs use fixed seeds, so
 * failures repeat.
 */
#include "common_audio/neteq/signal_processing_library.h"

#include <stdint.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common_audio/neteq/test/test_signals.h"

namespace {

// The magnitude of the lowest value does not fit its type and is clamped to the highest one. Empty
// input gives the neutral result of each search: 0 for a magnitude, -32768 for a maximum and 0 for
// an index.
TEST(SignalProcessingTest, MaximaAndTheirEdgeCases) {
  const int16_t min16[] = {-32768};
  EXPECT_EQ(32767, Mavel_WebRtcSpl_MaxAbsValueW16(min16, 1));
  EXPECT_EQ(0, Mavel_WebRtcSpl_MaxAbsValueW16(min16, 0));
  EXPECT_EQ(-32768, Mavel_WebRtcSpl_MaxValueW16(min16, 0));
  const int32_t min32[] = {5, std::numeric_limits<int32_t>::min()};
  EXPECT_EQ(0x7FFFFFFF, Mavel_WebRtcSpl_MaxAbsValueW32(min32, 2));
  const int16_t v[] = {3, -9, 7, 9, 9, -2};
  EXPECT_EQ(9, Mavel_WebRtcSpl_MaxAbsValueW16(v, 6));
  EXPECT_EQ(9, Mavel_WebRtcSpl_MaxValueW16(v, 6));
  EXPECT_EQ(3u, Mavel_WebRtcSpl_MaxIndexW16(v, 6));  // the first of equals
  EXPECT_EQ(0u, Mavel_WebRtcSpl_MaxIndexW16(v, 0));
  const int32_t w[] = {-1, 4, 4};
  EXPECT_EQ(1u, Mavel_WebRtcSpl_MaxIndexW32(w, 3));
}

TEST(SignalProcessingTest, SqrtFloorAndDivisionAreExactOverRandomInputs) {
  EXPECT_EQ(0, Mavel_WebRtcSpl_SqrtFloor(0));
  EXPECT_EQ(3, Mavel_WebRtcSpl_SqrtFloor(15));
  EXPECT_EQ(4, Mavel_WebRtcSpl_SqrtFloor(16));
  // 46340 squared is 2147395600, while 46341 squared is already above 0x7FFFFFFF.
  EXPECT_EQ(46340, Mavel_WebRtcSpl_SqrtFloor(0x7FFFFFFF));
  // Division by zero and the one quotient that does not fit, 2^31, both give the largest value.
  // Other quotients are cut toward zero, so -3.5 becomes -3.
  EXPECT_EQ(0x7FFFFFFF, Mavel_WebRtcSpl_DivW32W16(1234, 0));
  EXPECT_EQ(0x7FFFFFFF, Mavel_WebRtcSpl_DivW32W16(
                            std::numeric_limits<int32_t>::min(), -1));
  EXPECT_EQ(-3, Mavel_WebRtcSpl_DivW32W16(-7, 2));

  std::mt19937 gen(7);
  std::uniform_int_distribution<int32_t> any32(
      std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  std::uniform_int_distribution<int> any16(-32768, 32767);
  for (int i = 0; i < 20000; ++i) {
    // Clearing the sign bit keeps the root's argument non-negative.
    const int32_t x = any32(gen) & 0x7FFFFFFF;
    // 64 bits, because (r + 1) squared can exceed the 32-bit range in the check below.
    const int64_t r = Mavel_WebRtcSpl_SqrtFloor(x);
    ASSERT_LE(r * r, x);
    ASSERT_GT((r + 1) * (r + 1), x) << x;
    const int32_t num = any32(gen);
    const int16_t den = static_cast<int16_t>(any16(gen));
    // Here the plain C++ division is undefined or its result does not fit 32 bits, so it cannot
    // serve as the reference.
    if (den == 0 || (den == -1 && num == std::numeric_limits<int32_t>::min()))
      continue;
    ASSERT_EQ(static_cast<int32_t>(int64_t{num} / den),
              Mavel_WebRtcSpl_DivW32W16(num, den));
  }
}

TEST(SignalProcessingTest, ProductsSumsAndShifts) {
  // Each product is shifted before the sum.
  const int16_t a[] = {3, 3, 3, 3, 3};
  const int16_t b[] = {1, 1, 1, 1, 1};
  // 3 >> 1 is 1, five times over; shifting the finished sum of 15 would give 7.
  EXPECT_EQ(5, Mavel_WebRtcSpl_DotProductWithScale(a, b, 5, 1));
  std::vector<int16_t> big(100000, -32768);
  // Each product is 2^30, so two of them already pass the 32-bit maximum and the result saturates.
  EXPECT_EQ(std::numeric_limits<int32_t>::max(),
            Mavel_WebRtcSpl_DotProductWithScale(big.data(), big.data(),
                                                big.size(), 0));

  int32_t corr[3];
  const int16_t s1[] = {1, 2, 3};
  const int16_t s2[] = {1, 1, 2, 2, 3};
  // Each result moves the window on s2 by one: 1 + 2 + 6, then 1 + 4 + 6, then 2 + 4 + 9. Three
  // windows of three samples need all five values of s2.
  Mavel_WebRtcSpl_CrossCorrelation(corr, s1, s2, 3, 3, 0, 1);
  EXPECT_EQ(9, corr[0]);
  EXPECT_EQ(11, corr[1]);
  EXPECT_EQ(15, corr[2]);
  // A wrapping 32-bit sum keeps the hardware value.
  Mavel_WebRtcSpl_CrossCorrelation(corr, big.data(), big.data(), 4, 1, 0, 0);
  // Four products of 2^30 make 2^32, which is 0 in 32 bits. Unlike the dot product above, this
  // routine does not saturate.
  EXPECT_EQ(0, corr[0]);

  // Starts at -1 so that the expected 0 must have been written by the call.
  int scale = -1;
  int16_t e[] = {100, -100, 100, -100};
  EXPECT_EQ(40000, Mavel_WebRtcSpl_Energy(e, 4, &scale));
  EXPECT_EQ(0, scale);
  EXPECT_EQ(0, Mavel_WebRtcSpl_GetScalingSquare(e, 0, 4));
  std::vector<int16_t> loud(1000, 32767);
  const int32_t energy = Mavel_WebRtcSpl_Energy(loud.data(), 1000, &scale);
  EXPECT_EQ(9, scale);  // bits(1000) = 10, Norm(32767^2) = 1
  // Each square is shifted before it is added. The total of 2097024000 just fits 32 bits; a shift
  // of 8 would double it and overflow.
  EXPECT_EQ(1000 * ((32767 * 32767) >> 9), energy);

  int16_t out[4];
  const int16_t in[] = {1000, -1000, 32767, -32768};
  // A positive count shifts right and a negative one left, here and in the 32-to-16-bit version,
  // which also clamps: 70000 becomes 32767.
  Mavel_WebRtcSpl_VectorBitShiftW16(out, 2, in, 2);
  EXPECT_EQ(250, out[0]);
  EXPECT_EQ(-250, out[1]);
  Mavel_WebRtcSpl_VectorBitShiftW16(out, 2, in, -3);
  EXPECT_EQ(8000, out[0]);
  const int32_t in32[] = {70000, -70000, 1 << 20, 3};
  Mavel_WebRtcSpl_VectorBitShiftW32ToW16(out, 4, in32, 0);
  EXPECT_EQ(32767, out[0]);
  EXPECT_EQ(-32768, out[1]);
  Mavel_WebRtcSpl_VectorBitShiftW32ToW16(out, 4, in32, -2);
  EXPECT_EQ(12, out[3]);

  // The gain 16384 is 1.0 with 14 fraction bits, and 8192 is the half added for rounding, so the
  // input comes back unchanged.
  Mavel_WebRtcSpl_AffineTransformVector(out, in, 16384, 8192, 14, 2);
  EXPECT_EQ(1000, out[0]);
  EXPECT_EQ(-1000, out[1]);

  int16_t filled[3];
  Mavel_WebRtcSpl_MemSetW16(filled, -5, 3);
  EXPECT_EQ(-5, filled[2]);
}

TEST(SignalProcessingTest, ScaleAndAddVectorsWithRound) {
  const int16_t a[] = {1, -2, 32767, -32768};
  const int16_t b[] = {9, 9, 9, 9};
  int16_t out[4] = {7, 7, 7, 7};
  // With weights of 1.0 and 0 the first vector must pass through exactly, both extremes included.
  ASSERT_EQ(0, Mavel_WebRtcSpl_ScaleAndAddVectorsWithRound(a, 16384, b, 0, 14,
                                                           out, 4));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(a[i], out[i]);
  ASSERT_EQ(0, Mavel_WebRtcSpl_ScaleAndAddVectorsWithRound(a, 8192, b, 8192,
                                                           14, out, 2));
  EXPECT_EQ(5, out[0]);  // (1 + 9) / 2
  EXPECT_EQ(4, out[1]);  // (-2 + 9) / 2 rounded up
  // A negative shift, a null input and a zero length are rejected before anything is written, so
  // the 7 survives.
  int16_t untouched[1] = {7};
  EXPECT_EQ(-1, Mavel_WebRtcSpl_ScaleAndAddVectorsWithRound(a, 1, b, 1, -1,
                                                            untouched, 1));
  EXPECT_EQ(-1, Mavel_WebRtcSpl_ScaleAndAddVectorsWithRound(nullptr, 1, b, 1,
                                                            0, untouched, 1));
  EXPECT_EQ(-1, Mavel_WebRtcSpl_ScaleAndAddVectorsWithRound(a, 1, b, 1, 0,
                                                            untouched, 0));
  EXPECT_EQ(7, untouched[0]);
}

TEST(SignalProcessingTest, Q12FiltersReadHistoryBeforeTheirBuffers) {
  // y = x[i] + x[i-1] (4096 each in Q12), with two samples of history.
  const int16_t input[] = {10, 20, 1, 2, 3};
  const int16_t b[] = {4096, 4096};
  int16_t out[3];
  // The caller passes a pointer past the history. Two coefficients reach back one sample: 1 + 20 =
  // 21, while the 10 is not touched.
  Mavel_WebRtcSpl_FilterMAFastQ12(input + 2, out, b, 2, 3);
  EXPECT_EQ(21, out[0]);
  EXPECT_EQ(3, out[1]);
  EXPECT_EQ(5, out[2]);
  // Saturation of the Q12 sum: 32767 * 4096 * 2 clamps to 134215679.
  const int16_t loud[] = {32767, 32767};
  // The clamp is the largest sum that still fits after rounding: 134215679 + 2048 is 2^27 - 1, and
  // shifted right by 12 that is 32767.
  Mavel_WebRtcSpl_FilterMAFastQ12(loud + 1, out, b, 2, 1);
  EXPECT_EQ(32767, out[0]);

  // y = x - 0.5 y[-1], with one value of state in front of the output.
  const int16_t a[] = {4096, 2048};
  const int16_t x[] = {100, 0, 0};
  int16_t y[4] = {0};
  // Output starts at y + 1 because the filter reads y[0] as the previous output. The coefficient
  // 2048 is 0.5, so 100 is followed by -50 and 25.
  Mavel_WebRtcSpl_FilterARFastQ12(x, y + 1, a, 2, 3);
  EXPECT_EQ(100, y[1]);
  EXPECT_EQ(-50, y[2]);
  EXPECT_EQ(25, y[3]);
}

TEST(SignalProcessingTest, DownsampleFastChecksItsInput) {
  const int16_t b[] = {4096};
  std::vector<int16_t> in(10);
  for (int i = 0; i < 10; ++i)
    in[i] = static_cast<int16_t>(i * 100);
  int16_t out[4] = {-1, -1, -1, -1};
  // Needs delay + factor * (out_len - 1) + 1 = 1 + 3 * 3 + 1 = 11 > 10.
  EXPECT_EQ(-1, Mavel_WebRtcSpl_DownsampleFast(in.data(), 10, out, 4, b, 1,
                                               3, 1));
  EXPECT_EQ(-1, out[0]);
  EXPECT_EQ(-1, Mavel_WebRtcSpl_DownsampleFast(in.data(), 10, out, 0, b, 1,
                                               3, 1));
  EXPECT_EQ(-1, Mavel_WebRtcSpl_DownsampleFast(in.data(), 10, out, 3, b, 0,
                                               3, 1));
  // Three outputs need 1 + 3 * 2 + 1 = 8 samples, which fit. The single coefficient is 1.0, so the
  // results are the inputs at 1, 4 and 7.
  ASSERT_EQ(0, Mavel_WebRtcSpl_DownsampleFast(in.data(), 10, out, 3, b, 1, 3,
                                              1));
  EXPECT_EQ(100, out[0]);
  EXPECT_EQ(400, out[1]);
  EXPECT_EQ(700, out[2]);
}

// Reflection and predictor coefficients of the floating-point recursion.
bool FloatLevinson(const std::vector<double>& r,
                   std::vector<double>* a,
                   std::vector<double>* k) {
  // The order is one less than the number of lags, so r needs at least one entry, and r[0] must
  // not be 0 because it is the first divisor.
  const size_t order = r.size() - 1;
  a->assign(order + 1, 0);
  k->assign(order, 0);
  (*a)[0] = 1;
  double err = r[0];
  for (size_t i = 1; i <= order; ++i) {
    double acc = r[i];
    for (size_t j = 1; j < i; ++j)
      acc += (*a)[j] * r[i - j];
    const double ki = -acc / err;
    (*k)[i - 1] = ki;
    // Entries j and i - j are updated from each other, so the old values must be kept until the
    // step is complete.
    std::vector<double> prev = *a;
    for (size_t j = 1; j < i; ++j)
      (*a)[j] = prev[j] + ki * prev[i - j];
    (*a)[i] = ki;
    // The remaining error shrinks with every step. A coefficient of exactly 1 or -1 would make it
    // 0 and the next division meaningless, so the test with such input does not use this model.
    err *= 1 - ki * ki;
  }
  return true;
}

TEST(SignalProcessingTest, LevinsonDurbinFollowsTheFloatingPointRecursion) {
  // AR(6) data: x[n] = e[n] - sum c[j] x[n - j].
  const double c[] = {-1.2, 0.7, -0.3, 0.25, -0.1, 0.05};
  std::mt19937 gen(3);
  std::normal_distribution<double> noise(0, 1000);
  std::vector<double> x(8000, 0);
  // Begins at 6 because the sum reads six earlier samples; those before it stay 0.
  for (size_t n = 6; n < x.size(); ++n) {
    double v = noise(gen);
    for (int j = 0; j < 6; ++j)
      v -= c[j] * x[n - 1 - j];
    x[n] = v;
  }
  std::vector<double> rd(7, 0);
  for (size_t lag = 0; lag <= 6; ++lag)
    for (size_t n = lag; n < x.size(); ++n)
      rd[lag] += x[n] * x[n - lag];
  // Brings r[0] to 1e9, inside the 32-bit range but with plenty of precision. A common factor does
  // not change the coefficients, which depend on ratios of the lags.
  const double scale = 1e9 / rd[0];
  int32_t r[7];
  for (int i = 0; i <= 6; ++i) {
    rd[i] *= scale;
    r[i] = static_cast<int32_t>(std::lround(rd[i]));
  }
  std::vector<double> fa, fk;
  FloatLevinson(rd, &fa, &fk);
  int16_t a[7];
  int16_t k[6];
  ASSERT_EQ(1, Mavel_WebRtcSpl_LevinsonDurbin(r, a, k, 6));
  EXPECT_EQ(4096, a[0]);
  for (int i = 1; i <= 6; ++i) {
    // The predictor has 12 fraction bits and the reflection coefficients 15, so the tolerances are
    // about 0.001 and 0.00025.
    EXPECT_NEAR(fa[i] * 4096, a[i], 4) << i;
    EXPECT_NEAR(fk[i - 1] * 32768, k[i - 1], 8) << i;
  }
  // And the model recovers the generator's coefficients roughly.
  for (int i = 1; i <= 6; ++i)
    EXPECT_NEAR(c[i - 1], a[i] / 4096.0, 0.1) << i;
}

TEST(SignalProcessingTest, LevinsonDurbinStopsAtAnUnstableCoefficient) {
  // Nearly fully correlated: the first coefficient is all but -1.
  int32_t r[11];
  for (int i = 0; i <= 10; ++i)
    r[i] = 1000 - i;
  int16_t a[11];
  int16_t k[10];
  Mavel_WebRtcSpl_LevinsonDurbin(r, a, k, 10);
  // The first coefficient is -r[1] / r[0] = -0.999, and -0.999 * 32768 is about -32735.
  EXPECT_NEAR(-32735, k[0], 2);
  // r[2] = -r[0]: the second reflection coefficient is +1.
  const int32_t singular[] = {1000, 0, -1000, 0};
  k[2] = 1234;
  // The return value 0 reports the unstable step. The offending coefficient is still stored before
  // the recursion stops.
  EXPECT_EQ(0, Mavel_WebRtcSpl_LevinsonDurbin(singular, a, k, 3));
  EXPECT_EQ(0, k[0]);
  EXPECT_GT(k[1], 32750);
  EXPECT_EQ(1234, k[2]);  // nothing after the unstable one
}

TEST(SignalProcessingTest, ResamplerKeepsAToneAtItsFrequencyAndLevel) {
  Mavel_WebRtcSpl_State48khzTo8khz state;
  Mavel_WebRtcSpl_ResetResample48khzTo8khz(&state);
  int32_t scratch[kMavelResample48khzTo8khzScratch];
  const double amp = 10000;
  const auto in = mav_webrtc::test::Tone(1000, 48000, 480 * 50, amp);
  std::vector<int16_t> out(80 * 50);
  // Fifty blocks of 10 ms, 480 samples in and 80 out. The state carries the filter history from
  // block to block, so it is reset once, before the loop.
  for (int b = 0; b < 50; ++b)
    Mavel_WebRtcSpl_Resample48khzTo8khz(&in[b * 480], &out[b * 80], &state,
                                        scratch);
  // Skip the filters' start; then correlate with 1 kHz at 8 kHz.
  double re = 0, im = 0, power = 0;
  const size_t start = 800;
  // Sine and cosine together make the result independent of the phase shift the filters add. The
  // 3200 samples left are 400 whole periods of 8.
  for (size_t n = start; n < out.size(); ++n) {
    re += out[n] * std::cos(2 * M_PI * 1000 * n / 8000);
    im += out[n] * std::sin(2 * M_PI * 1000 * n / 8000);
    power += static_cast<double>(out[n]) * out[n];
  }
  const size_t count = out.size() - start;
  // For a sine this yields its amplitude, and 1 dB allows roughly 8913 to 11220.
  const double level = 2 * std::sqrt(re * re + im * im) / count;
  EXPECT_NEAR(0, 20 * std::log10(level / amp), 1.0);
  // Nearly all of the power is at 1 kHz.
  EXPECT_GT(level * level / 2, 0.95 * power / count);
}

TEST(SignalProcessingTest, ShiftW32SaturatesLeftAndShiftsRight) {
  // Positive shifts go left and negative ones right. Counts beyond 31 are valid too: right shifts
  // end at 0 or -1 according to the sign, and left shifts of nonzero values saturate.
  struct Case {
    int32_t value;
    int shift;
    int32_t expected;
  } const kCases[] = {
      {3, 2, 12},
      {-3, 2, -12},
      {12, -2, 3},
      {-12, -2, -3},
      {1 << 20, 12, INT32_MAX},
      {-(1 << 20), 12, INT32_MIN},
      {5, 0, 5},
      {INT32_MAX, -40, 0},
      {-1, -40, -1},
      {1, 40, INT32_MAX},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected, Mavel_WebRtcSpl_ShiftW32(c.value, c.shift))
        << c.value << " " << c.shift;
  }
}

}  // namespace
