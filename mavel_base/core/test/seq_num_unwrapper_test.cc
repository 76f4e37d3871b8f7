/*
 * Checks wrap-aware ordering of sequence numbers and the two unwrappers that turn wrapping values
 * into continuous int64 positions. An unwrapper carries its position from call to call, so the
 * expectations inside a test depend on the order of the Unwrap calls. Separate instances are used
 * where a case needs a fresh start.
 */
#include "mavel_base/core/seq_num_unwrapper.h"

#include <stdint.h>

#include <vector>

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
  // When a and b are exactly half the range apart, both directions are equally long and the larger
  // raw value counts as ahead: 0x8064 beats 100, but 100 does not beat 0x8064.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.ahead, AheadOf<uint16_t>(c.a, c.b)) << c.a << " " << c.b;
    EXPECT_EQ(c.ahead || c.a == c.b, AheadOrAt<uint16_t>(c.a, c.b));
  }
  EXPECT_TRUE((AheadOf<uint32_t>(0u, 0xFFFFFFFFu)));
  EXPECT_TRUE((AheadOf<uint32_t>(0x80000000u, 0u)));
  EXPECT_FALSE((AheadOf<uint32_t>(0u, 0x80000000u)));
  // A modulus below the type's range: 65279 is just before 0.
  EXPECT_TRUE((AheadOf<uint16_t, 65280>(0, 65279)));
  // Going forward from 65279 to 0 takes one step modulo 65280, while MinDiff takes the shorter way
  // round: 65535 to 1 is 2, not 65534.
  EXPECT_EQ(1, (ForwardDiff<uint16_t, 65280>(65279, 0)));
  EXPECT_EQ(2, (MinDiff<uint16_t>(65535, 1)));
}

TEST(SeqNumUnwrapperTest, StepsBySignedShortestDistance) {
  SeqNumUnwrapper<uint16_t> u;
  EXPECT_EQ(65530, u.Unwrap(65530));
  // 65530 to 4 is ten steps forward, so the position becomes 65540.
  EXPECT_EQ(65536 + 4, u.Unwrap(4));
  EXPECT_EQ(65535, u.Unwrap(65535));
  // Exactly half the range back from 65535: the smaller value is behind.
  EXPECT_EQ(0x7FFF, u.Unwrap(0x7FFF));

  SeqNumUnwrapper<uint16_t> back;
  EXPECT_EQ(10, back.Unwrap(10));
  // 10 to 65530 is sixteen steps back; positions may go negative.
  EXPECT_EQ(-6, back.Unwrap(65530));

  SeqNumUnwrapper<uint32_t> u32;
  EXPECT_EQ(0xFFFFFFFFll, u32.Unwrap(0xFFFFFFFFu));
  EXPECT_EQ(0x100000000ll, u32.Unwrap(0u));

  SeqNumUnwrapper<uint16_t, 65280> inner;
  EXPECT_EQ(65279, inner.Unwrap(65279));
  EXPECT_EQ(65280, inner.Unwrap(0));
}

using FrameIdUnwrapper = TruncatedSeqNumUnwrapper<uint16_t, 256, 65535>;
using PtsUnwrapper = TruncatedSeqNumUnwrapper<uint32_t, 0, 0xFFFFFFFFu>;

TEST(TruncatedSeqNumUnwrapperTest, FrameIdsStartOneRangeUpAndWrapToGroupOne) {
  FrameIdUnwrapper u;
  // 256 maps to 0, and the first result adds one range of 65535 - 256 + 1 = 65280.
  EXPECT_EQ(65280, u.Unwrap(256));
  EXPECT_EQ(65281, u.Unwrap(257));
  // Group 255 frame 255, then group 1 frame 0: one step on.
  FrameIdUnwrapper wrap;
  const int64_t last = wrap.Unwrap(65535);
  EXPECT_EQ(last + 1, wrap.Unwrap(256));
  // Backward steps are not clamped.
  EXPECT_EQ(last, wrap.Unwrap(65535));
  EXPECT_EQ(last - 10, wrap.Unwrap(65525));
  // A group id of 0 wraps below the range: mapped 100 then 65300 is -80.
  FrameIdUnwrapper low;
  const int64_t at100 = low.Unwrap(356);
  EXPECT_EQ(at100 - 80, low.Unwrap(20));
}

TEST(TruncatedSeqNumUnwrapperTest, HalfwayTieStepsForwardOnlyToTheLarger) {
  FrameIdUnwrapper u;
  const int64_t a = u.Unwrap(256);           // mapped 0
  // 32640 is exactly half of 65280.
  EXPECT_EQ(a + 32640, u.Unwrap(256 + 32640));  // larger: forward
  EXPECT_EQ(a, u.Unwrap(256));               // smaller: back
}

TEST(TruncatedSeqNumUnwrapperTest, ResetNeverGoesBack) {
  struct Case {
    std::vector<uint16_t> before;
    uint16_t after;
    int64_t expected;
  };
  const Case kCases[] = {
      {{}, 256, 0},
      // Results up to 70000: the next multiple of 65280 is 130560.
      {{256, 256 + 4720}, 256, 130560},
      {{256, 256 + 4720}, 300, 130604},
      // Highest exactly one range: the base stays there.
      {{256}, 256, 65280},
  };
  for (const auto& c : kCases) {
    FrameIdUnwrapper u;
    for (uint16_t v : c.before)
      u.Unwrap(v);
    // After Reset the base is the highest result rounded up to a multiple of 65280, or 0 when
    // nothing was unwrapped.
    u.Reset();
    EXPECT_EQ(c.expected, u.Unwrap(c.after)) << c.after;
  }
}

TEST(TruncatedSeqNumUnwrapperTest, FullRange32Bit) {
  PtsUnwrapper u;
  const int64_t top = u.Unwrap(0xFFFFFFFFu);
  EXPECT_EQ(0x1FFFFFFFFll, top);
  EXPECT_EQ(top + 1, u.Unwrap(0u));
  EXPECT_EQ(top, u.Unwrap(0xFFFFFFFFu));
  u.Reset();
  // The highest result, 0x200000000, is already a multiple of the 32-bit range, so it becomes the
  // base.
  EXPECT_EQ(0x200000000ll + 5, u.Unwrap(5u));
  PtsUnwrapper fresh;
  fresh.Reset();
  EXPECT_EQ(7, fresh.Unwrap(7u));
}

}  // namespace
}  // namespace mavel
