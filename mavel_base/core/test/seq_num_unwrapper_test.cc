#include "mavel_base/core/seq_num_unwrapper.h"

#include <stdint.h>

#include <gtest/gtest.h>

namespace mavel {
namespace {

TEST(SeqNumOrderTest, AheadOfIsWrapAwareAndBreaksTheHalfwayTie) {
  struct Case {
    uint16_t a;
    uint16_t b;
    bool ahead;
  } const kCases[] = {
      {1, 0, true},          {0, 1, false},     {5, 5, false},
      {0, 65535, true},      {65535, 0, false}, {0x7FFF, 0, true},
      {0x8000, 0, true},     {0, 0x8000, false}, {0x8001, 0, false},
      {100, 0x8064, false},  {0x8064, 100, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.ahead, AheadOf<uint16_t>(c.a, c.b)) << c.a << " " << c.b;
    EXPECT_EQ(c.ahead || c.a == c.b, AheadOrAt<uint16_t>(c.a, c.b));
  }
  EXPECT_TRUE((AheadOf<uint32_t>(0u, 0xFFFFFFFFu)));
  EXPECT_TRUE((AheadOf<uint32_t>(0x80000000u, 0u)));
  EXPECT_FALSE((AheadOf<uint32_t>(0u, 0x80000000u)));
  // A modulus below the type's range: 65279 is just before 0.
  EXPECT_TRUE((AheadOf<uint16_t, 65280>(0, 65279)));
  EXPECT_EQ(1, (ForwardDiff<uint16_t, 65280>(65279, 0)));
  EXPECT_EQ(2, (MinDiff<uint16_t>(65535, 1)));
}

TEST(SeqNumUnwrapperTest, StepsBySignedShortestDistance) {
  SeqNumUnwrapper<uint16_t> u;
  EXPECT_EQ(65530, u.Unwrap(65530));
  EXPECT_EQ(65536 + 4, u.Unwrap(4));
  EXPECT_EQ(65535, u.Unwrap(65535));
  // Exactly half the range back from 65535: the smaller value is behind.
  EXPECT_EQ(0x7FFF, u.Unwrap(0x7FFF));

  SeqNumUnwrapper<uint16_t> back;
  EXPECT_EQ(10, back.Unwrap(10));
  EXPECT_EQ(-6, back.Unwrap(65530));

  SeqNumUnwrapper<uint32_t> u32;
  EXPECT_EQ(0xFFFFFFFFll, u32.Unwrap(0xFFFFFFFFu));
  EXPECT_EQ(0x100000000ll, u32.Unwrap(0u));

  SeqNumUnwrapper<uint16_t, 65280> inner;
  EXPECT_EQ(65279, inner.Unwrap(65279));
  EXPECT_EQ(65280, inner.Unwrap(0));
}

}  // namespace
}  // namespace mavel
