// EnergyToLevel: the 0..100 level of a peak.
#include "common_audio/base/energy_calculator.h"

#include "gtest/gtest.h"

namespace mavel {
namespace audio {
namespace {

TEST(EnergyToLevelTest, MapsPeaksToLevels) {
  // The level rounds down: 999 gives 9 and 1000 gives 10, and likewise 5999 gives 49 and 6000
  // gives 50.
  const struct {
    int16_t peak;
    int level;
  } kCases[] = {
      {0, 0},
      {999, 9},
      {1000, 10},
      {4000, 40},
      {5999, 49},
      {6000, 50},
      {15000, 70},
      {32767, 100},
      // Below silence: no level.
      {-1, 0},
      {-999, 0},
      {-1000, 0},
      {-32768, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(EnergyToLevel(c.peak), c.level) << c.peak;
}

TEST(EnergyToLevelTest, RisesWithThePeak) {
  int previous = 0;
  // The counter is an int because an int16_t could never exceed 32767, so the loop would not end.
  for (int peak = 0; peak <= 32767; ++peak) {
    const int level = EnergyToLevel(static_cast<int16_t>(peak));
    // ASSERT stops at the first bad peak.
    ASSERT_GE(level, previous) << peak;
    ASSERT_LE(level, 100) << peak;
    previous = level;
  }
}

}  // namespace
}  // namespace audio
}  // namespace mavel
