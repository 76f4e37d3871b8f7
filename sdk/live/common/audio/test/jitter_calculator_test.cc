/*
 * Feeds arrival times to the calculator and checks the mean deviation from the expected interval
 * given to the constructor.
 */
#include "sdk/live/common/audio/jitter_calculator.h"

#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace live {
namespace {

TEST(JitterCalculatorTest, AveragesSignedDeviationOfArrivals) {
  struct Case {
    const char* name;
    std::vector<int64_t> arrivals;
    int32_t expected;
  };
  // With 23 expected, a gap of 63 deviates by 40 and one of -17 by -40, so they cancel. Two gaps
  // of 3 give a mean of -20, reported as 20.
  const Case kCases[] = {
      {"steady", {1000, 1023, 1046, 1069}, 0},
      {"one sample is no interval", {1000}, 0},
      {"late", {1000, 1063}, 40},
      {"early and late cancel", {1000, 1063, 1046}, 0},
      {"early reads as absolute", {1000, 1003, 1006}, 20},
      {"integer mean", {1000, 1024, 1048}, 1},
  };
  for (const auto& c : kCases) {
    JitterCalculator calc(23);
    for (int64_t t : c.arrivals)
      calc.Update(t);
    EXPECT_EQ(c.expected, calc.GetAvgJitter()) << c.name;
  }
}

TEST(JitterCalculatorTest, ResetForgetsLastArrival) {
  JitterCalculator calc(20);
  calc.Update(1000);
  calc.Update(1100);
  EXPECT_EQ(80, calc.GetAvgJitter());
  calc.Reset();
  EXPECT_EQ(0, calc.GetAvgJitter());
  // Measured against the old arrival at 1100, this would give 3880.
  calc.Update(5000);  // No interval yet after a reset.
  EXPECT_EQ(0, calc.GetAvgJitter());
  calc.Update(5020);
  EXPECT_EQ(0, calc.GetAvgJitter());
}

}  // namespace
}  // namespace live
}  // namespace mavel
