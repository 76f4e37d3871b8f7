/*
 * Checks 64-bit checked arithmetic with tables of operands, expected validity and expected result.
 * Each row runs under a trace that prints its operands, and ExpectResult compares both the
 * validity and the value read with a fallback. The remaining tests cover state: an invalid number
 * stays invalid and spreads to others, valid operations chain, and ValueOrDie on an invalid number
 * ends the process.
 */
#include "base/numerics/checked_math.h"

#include <stdint.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mav_base {
namespace internal {
namespace checked_math_test {
namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr uint64_t kUint64Max = std::numeric_limits<uint64_t>::max();

// T is deduced from both n and value, so their types must match exactly. When valid is false,
// value is ignored and the fallback 77 is expected, which is why failing rows can carry 0.
template <typename T>
void ExpectResult(const CheckedNumeric<T>& n, bool valid, T value) {
  EXPECT_EQ(valid, n.IsValid());
  // An invalid number reads as 0 inside, so the default shows through.
  EXPECT_EQ(valid ? value : T(77), n.ValueOrDefault(77));
}

// 2^63 alone does not fit int64_t, yet -1 + 2^63 = 2^63 - 1 does and must stay valid, while 0 +
// 2^63 must not.
TEST(CheckedNumericTest, SignedPlusUnsignedLeavesRangeOnlyOnTrueOverflow) {
  struct Case {
    int64_t a;
    uint64_t b;
    bool valid;
    int64_t sum;
  } const kCases[] = {
      {1, 2, true, 3},
      {-5, 3, true, -2},
      {kInt64Min, static_cast<uint64_t>(kInt64Max), true, -1},
      {-1, static_cast<uint64_t>(kInt64Max) + 1, true, kInt64Max},
      {kInt64Max, 1, false, 0},
      {0, static_cast<uint64_t>(kInt64Max) + 1, false, 0},
      {-1, kUint64Max, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " + " << c.b);
    CheckedNumeric<int64_t> n(c.a);
    n = n.MathOp<CheckedAddOp>(c.b);
    ExpectResult(n, c.valid, c.sum);
    ExpectResult(CheckedNumeric<int64_t>(c.a) + c.b, c.valid, c.sum);
  }
}

TEST(CheckedNumericTest, UnsignedPlusUnsignedDetectsWrapAround) {
  struct Case {
    uint64_t a;
    uint64_t b;
    bool valid;
    uint64_t sum;
  } const kCases[] = {
      {1, 2, true, 3},
      {kUint64Max - 1, 1, true, kUint64Max},
      {kUint64Max, 1, false, 0},
      {kUint64Max, kUint64Max, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " + " << c.b);
    ExpectResult(CheckedNumeric<uint64_t>(c.a) + c.b, c.valid, c.sum);
  }
}

// 3 * 2.5 = 7.5 gives 7 and -7.5 gives -7, so the fraction is dropped toward zero. kInt64Max
// rounds to 2^63 as a double, and doubling that gives 2^64, out of range.
TEST(CheckedNumericTest, SignedTimesDoubleIsComputedInDoubleAndTruncated) {
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    int64_t a;
    double b;
    bool valid;
    int64_t product;
  } const kCases[] = {
      {3, 2.5, true, 7},
      {-3, 2.5, true, -7},
      {kInt64Min, 1.0, true, kInt64Min},
      {int64_t{1} << 61, 2.0, true, int64_t{1} << 62},
      {kInt64Max, 2.0, false, 0},
      {kInt64Min, -1.0, false, 0},  // 2^63 is just out of range
      {1, kInf, false, 0},
      {1, -kInf, false, 0},
      {1, std::nan(""), false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " * " << c.b);
    ExpectResult(CheckedNumeric<int64_t>(c.a) * c.b, c.valid, c.product);
  }
}

// kInt64Min / -1 would be 2^63, one above kInt64Max, whereas kInt64Max / -1 fits.
TEST(CheckedNumericTest, SignedDividedByIntRejectsZeroAndMinOverMinusOne) {
  struct Case {
    int64_t a;
    int32_t b;
    bool valid;
    int64_t quotient;
  } const kCases[] = {
      {7, 2, true, 3},
      {-7, 2, true, -3},
      {7, -2, true, -3},
      {kInt64Min, 1, true, kInt64Min},
      {kInt64Min, 2, true, kInt64Min / 2},
      {kInt64Max, -1, true, -kInt64Max},
      {7, 0, false, 0},
      {0, 0, false, 0},
      {kInt64Min, -1, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
    ExpectResult(CheckedNumeric<int64_t>(c.a) / c.b, c.valid, c.quotient);
  }
}

TEST(CheckedNumericTest, InvalidStaysInvalidThroughLaterOperations) {
  CheckedNumeric<int64_t> n(kInt64Max);
  n += 1;
  EXPECT_FALSE(n.IsValid());
  n += -5;
  n *= 0.0;
  n /= 1;
  EXPECT_FALSE(n.IsValid());
  EXPECT_EQ(9, n.ValueOrDefault(9));

  // An invalid operand poisons a valid number.
  CheckedNumeric<int64_t> m(4);
  // The return value is dropped, so the check below passes only if MathOp changes m itself.
  m.MathOp<CheckedAddOp>(n);
  EXPECT_FALSE(m.IsValid());
}

TEST(CheckedNumericTest, ChainsOfValidOperations) {
  const CheckedNumeric<int64_t> n = (CheckedNumeric<int64_t>(5) + 3) * 2.0 / 4;
  ASSERT_TRUE(n.IsValid());
  EXPECT_EQ(4, n.ValueOrDie());
}

TEST(CheckedNumericDeathTest, ValueOrDieOnInvalidIsFatal) {
  CheckedNumeric<int64_t> n(1);
  n /= 0;
  // The pattern is matched against the dying process's stderr and names the checked expression, so
  // renaming is_valid_ breaks this test.
  EXPECT_DEATH(n.ValueOrDie(), "Check failed: is_valid_");
}

}  // namespace
}  // namespace checked_math_test
}  // namespace internal
}  // namespace mav_base
