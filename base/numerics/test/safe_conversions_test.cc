/*
 * Pins saturated_cast at the edges of the destination range: tables of input and expected output
 * cover narrowing integers and floating-point sources, and single checks cover signed to unsigned
 * and back.
 */
#include "base/numerics/safe_conversions.h"

#include <stdint.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mav_base {
namespace safe_conversions_test {
namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

TEST(SaturatedCastTest, Int64ToIntClampsAtTheInt32Range) {
  struct Case {
    int64_t in;
    int out;
  } const kCases[] = {
      {0, 0},
      {-7, -7},
      {kInt32Max, kInt32Max},
      {int64_t{kInt32Max} + 1, kInt32Max},
      {kInt32Min, kInt32Min},
      {int64_t{kInt32Min} - 1, kInt32Min},
      {kInt64Max, kInt32Max},
      {kInt64Min, kInt32Min},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    // Both the name in internal and the one exported to mav_base must resolve and agree.
    EXPECT_EQ(c.out, internal::saturated_cast<int>(c.in));
    EXPECT_EQ(c.out, saturated_cast<int>(c.in));
  }
}

// 2^63 equals the exclusive upper bound the cast computes, so it clamps instead of reaching the
// final static_cast, which would be undefined for it.
TEST(SaturatedCastTest, DoubleToInt64TruncatesAndClamps) {
  struct Case {
    double in;
    int64_t out;
  } const kCases[] = {
      {2.9, 2},
      {-2.9, -2},
      {9223372036854775808.0, kInt64Max},  // 2^63
      {-9223372036854775808.0, kInt64Min},
      {1e300, kInt64Max},
      {-1e300, kInt64Min},
      {std::numeric_limits<double>::infinity(), kInt64Max},
      {std::nan(""), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, saturated_cast<int64_t>(c.in));
  }
}

TEST(SaturatedCastTest, MixedSignedness) {
  EXPECT_EQ(0u, saturated_cast<uint32_t>(-1));
  EXPECT_EQ(255, saturated_cast<uint8_t>(300));
  EXPECT_EQ(kInt64Max, saturated_cast<int64_t>(~uint64_t{0}));
  // -0.5 is already below the minimum 0, so it clamps before any truncation.
  EXPECT_EQ(0u, saturated_cast<uint64_t>(-0.5));
}

}  // namespace
}  // namespace safe_conversions_test
}  // namespace mav_base
