/*
 * Pins down TimeDelta's conversions, factories and arithmetic, mostly through tables of
 * microsecond counts and expected results. The recurring theme is saturation: the two ends of
 * int64_t act as plus and minus infinity, and a result that doesn't fit lands on one of them
 * instead of wrapping. The operator tables also run the compound forms, so that `+=`, `*=` and
 * `/=` can't drift from `+`, `*` and `/`. Sums and differences with no meaningful value end the
 * process and are covered by the death test.
 */
#include <stdint.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/time/time.h"

namespace mav_base {
namespace time_delta_test {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The count goes in unscaled, so Us(kMax) and Us(kMin) serve as the two infinities in the tables.
TimeDelta Us(int64_t us) {
  return TimeDelta::FromMicroseconds(us);
}

// Plain conversions cut toward zero, while the rounded-up one goes toward plus infinity: 1001 us
// gives 1 and 2, but -1500 us gives -1 both ways. kMax stays kMax in every unit; kMin is divided
// like a finite value.
TEST(TimeDeltaTest, IntegerConversionsTruncateAndKeepInfinity) {
  struct Case {
    int64_t us;
    int64_t seconds;
    int64_t ms;
    int64_t ms_rounded_up;
  } const kCases[] = {
      {0, 0, 0, 0},
      {999, 0, 0, 1},
      {1000, 0, 1, 1},
      {1001, 0, 1, 2},
      {-1, 0, 0, 0},
      {-1500, 0, -1, -1},
      {-2000, 0, -2, -2},
      {1999999, 1, 1999, 2000},
      {-1999999, -1, -1999, -1999},
      {kMax, kMax, kMax, kMax},
      {kMin, kMin / 1000000, kMin / 1000, kMin / 1000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.us);
    const TimeDelta d = Us(c.us);
    EXPECT_EQ(c.us, d.InMicroseconds());
    EXPECT_EQ(c.seconds, d.InSeconds());
    EXPECT_EQ(c.ms, d.InMilliseconds());
    EXPECT_EQ(c.ms_rounded_up, d.InMillisecondsRoundedUp());
  }
}

TEST(TimeDeltaTest, FloatingConversions) {
  EXPECT_DOUBLE_EQ(1.5, Us(1500000).InSecondsF());
  // The fraction survives here, where InSeconds would give 0 for the same delta.
  EXPECT_DOUBLE_EQ(-0.0015, Us(-1500).InSecondsF());
  EXPECT_DOUBLE_EQ(1.5, Us(1500).InMillisecondsF());
  EXPECT_EQ(std::numeric_limits<double>::infinity(),
            TimeDelta::Max().InSecondsF());
  EXPECT_EQ(std::numeric_limits<double>::infinity(),
            TimeDelta::Max().InMillisecondsF());
  // Only +infinity is special in conversions.
  EXPECT_TRUE(std::isfinite(TimeDelta::Min().InSecondsF()));
}

// Fractions of a microsecond are dropped toward zero, so 1999 ns is 1 us and -1.9 us is -1. kMax /
// 1000 + 1 is the smallest millisecond count that overflows: times 1000 it passes kMax by 193. NaN
// becomes zero rather than an infinity.
TEST(TimeDeltaTest, FactoriesScaleAndSaturate) {
  struct Case {
    TimeDelta delta;
    int64_t us;
  } const kCases[] = {
      {TimeDelta::FromSeconds(2), 2000000},
      {TimeDelta::FromSeconds(-2), -2000000},
      {TimeDelta::FromMilliseconds(3), 3000},
      {TimeDelta::FromNanoseconds(1999), 1},
      {TimeDelta::FromNanoseconds(-1999), -1},
      {TimeDelta::FromSecondsD(1.5), 1500000},
      {TimeDelta::FromSecondsD(-0.0000019), -1},
      {TimeDelta::FromMillisecondsD(2.5), 2500},
      {TimeDelta::FromSeconds(kMax), kMax},
      {TimeDelta::FromSeconds(kMin), kMin},
      {TimeDelta::FromMilliseconds(kMax / 1000 + 1), kMax},
      {TimeDelta::FromSecondsD(1e300), kMax},
      {TimeDelta::FromSecondsD(-std::numeric_limits<double>::infinity()), kMin},
      {TimeDelta::FromMillisecondsD(std::nan("")), 0},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kCases[i].us, kCases[i].delta.InMicroseconds());
  }
  EXPECT_TRUE(TimeDelta::Max().is_max());
  EXPECT_TRUE(TimeDelta::Min().is_min());
  EXPECT_TRUE(TimeDelta().is_zero());
}

// For positive values the whole seconds are taken out and the rest is scaled by 1000: 1500000 us
// leaves 500000 us, or 500000000 ns. With kMax the seconds stay infinite and the nanoseconds come
// from its last six digits, 775807. The kMin row needs a 64-bit tv_nsec.
TEST(TimeDeltaTest, ToTimeSpec) {
  struct Case {
    int64_t us;
    int64_t sec;
    int64_t nsec;
  } const kCases[] = {
      {0, 0, 0},
      {999999, 0, 999999000},
      {1000000, 1, 0},
      {1500000, 1, 500000000},
      {-1, 0, -1000},
      // Negative values stay entirely in the nanoseconds.
      {-1500000, 0, -1500000000},
      // Far negative values saturate rather than overflow.
      {kMin, 0, kMin},
      {kMax, kMax, 775807000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.us);
    const struct timespec ts = Us(c.us).ToTimeSpec();
    EXPECT_EQ(c.sec, ts.tv_sec);
    EXPECT_EQ(c.nsec, ts.tv_nsec);
  }
}

TEST(TimeDeltaTest, AdditionAndSubtractionSaturate) {
  // Just over half the range: kBig + kBig is kMax + 19, so the sum of two finite values overflows,
  // while kBig - kBig is still an exact 0.
  constexpr int64_t kBig = kMax / 2 + 10;
  struct Case {
    int64_t a;
    int64_t b;
    int64_t sum;
    int64_t difference;
  } const kCases[] = {
      {5, 7, 12, -2},
      {kBig, kBig, kMax, 0},
      {-kBig, -kBig, kMin, 0},
      {kBig, -kBig, 0, kMax},
      {-kBig, kBig, 0, kMin},
      // +/-infinity as the right operand wins over any finite value.
      {12, kMax, kMax, kMin},
      {-12, kMin, kMin, kMax},
      {kMax, kMax, kMax, /*unused*/ 0},
      {kMin, kMin, kMin, /*unused*/ 0},
      // An infinite left operand with a finite right one clamps.
      {kMax, 1, kMax, kMax - 1},
      {kMin, -1, kMin, kMin + 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(c.sum, (Us(c.a) + Us(c.b)).InMicroseconds());
    TimeDelta accumulated = Us(c.a);
    accumulated += Us(c.b);
    EXPECT_EQ(c.sum, accumulated.InMicroseconds());
    // Subtracting an infinity from itself is fatal, so the rows marked unused must skip this step;
    // the death test covers them.
    if (c.a != c.b || (c.a != kMax && c.a != kMin)) {
      EXPECT_EQ(c.difference, (Us(c.a) - Us(c.b)).InMicroseconds());
    }
  }
}

// On overflow the signs of both operands pick the end: two negatives give kMax, mixed signs give
// kMin. kMin * -1.0 would be one more than kMax, so it saturates too.
TEST(TimeDeltaTest, MultiplicationOverflowFollowsSigns) {
  struct Case {
    int64_t us;
    double factor;
    int64_t product;
  } const kCases[] = {
      {2, 3.0, 6},
      {1000, 0.5, 500},
      {3, 0.5, 1},    // truncated
      {-3, 0.5, -1},  // toward zero
      {kMax / 2, 4.0, kMax},
      {kMax / 2, -4.0, kMin},
      {-(kMax / 2), 4.0, kMin},
      {-(kMax / 2), -4.0, kMax},
      {kMax, 2.0, kMax},
      {kMin, 2.0, kMin},
      {kMin, -1.0, kMax},
      {7, std::numeric_limits<double>::infinity(), kMax},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.us << " * " << c.factor);
    EXPECT_EQ(c.product, (Us(c.us) * c.factor).InMicroseconds());
    EXPECT_EQ(c.product, (c.factor * Us(c.us)).InMicroseconds());
    TimeDelta d = Us(c.us);
    d *= c.factor;
    EXPECT_EQ(c.product, d.InMicroseconds());
  }
}

// Dividing by zero yields an infinity of the opposite sign to the dividend: 10 / 0 is kMin and -10
// / 0 is kMax. kMin / -1 is the one quotient of nonzero integers that doesn't fit in int64_t, and
// it becomes kMax.
TEST(TimeDeltaTest, DivisionOverflowCountsZeroDivisorAsNegative) {
  struct Case {
    int64_t us;
    int divisor;
    int64_t quotient;
  } const kCases[] = {
      {10, 3, 3},     {-10, 3, -3},     {10, -3, -3},    {10, 0, kMin},
      {-10, 0, kMax}, {kMin, -1, kMax}, {kMin, 1, kMin},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.us << " / " << c.divisor);
    EXPECT_EQ(c.quotient, (Us(c.us) / c.divisor).InMicroseconds());
    TimeDelta d = Us(c.us);
    d /= c.divisor;
    EXPECT_EQ(c.quotient, d.InMicroseconds());
  }
}

TEST(TimeDeltaTest, Comparisons) {
  EXPECT_LT(Us(-1), Us(0));
  EXPECT_LT(TimeDelta::Min(), TimeDelta::Max());
  EXPECT_EQ(TimeDelta::FromMilliseconds(1), Us(1000));
  EXPECT_NE(Us(1), Us(2));
  // FromSeconds(kMax) saturates, so the two sides are equal here.
  EXPECT_GE(TimeDelta::Max(), TimeDelta::FromSeconds(kMax));
}

// In each case the failed check names the bound that the left operand sits on: `value < max` when
// it is Max(), `value > min` when it is Min(). The pattern is a regular expression, hence the
// escaped parentheses.
TEST(TimeDeltaDeathTest, AddingOppositeInfinitiesIsFatal) {
  EXPECT_DEATH(TimeDelta::Max() + TimeDelta::Min(),
               "Check failed: value < std::numeric_limits<int64_t>::max\\(\\)");
  EXPECT_DEATH(TimeDelta::Min() + TimeDelta::Max(),
               "Check failed: value > std::numeric_limits<int64_t>::min\\(\\)");
  EXPECT_DEATH(TimeDelta::Max() - TimeDelta::Max(),
               "Check failed: value < std::numeric_limits<int64_t>::max\\(\\)");
  EXPECT_DEATH(TimeDelta::Min() - TimeDelta::Min(),
               "Check failed: value > std::numeric_limits<int64_t>::min\\(\\)");
}

}  // namespace
}  // namespace time_delta_test
}  // namespace mav_base
