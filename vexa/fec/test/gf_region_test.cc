/*
 * Checks that the vector kernels of GfRegion multiply and add exactly as the table kernel does,
 * which itself is checked against a few known products. The parameterized test runs once for each
 * vector kernel and feeds both sides the same source and starting destination. The last test ties
 * the default constructor to Best().
 */
#include "vexa/fec/gf_region.h"

#include <stdint.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vexa/fec/gf256.h"

namespace vexa {
namespace {

class GfRegionKernelTest : public testing::TestWithParam<GfRegion::Kernel> {};

// Every coefficient, lengths around the vector widths and odd offsets: the
// vector kernels give the table's bytes exactly.
TEST_P(GfRegionKernelTest, MatchesTableByteForByte) {
  if (!GfRegion::Supported(GetParam()))
    GTEST_SKIP() << "this CPU lacks the kernel's instructions";
  const GfRegion table(GfRegion::Kernel::kTable);
  const GfRegion vector(GetParam());
  EXPECT_EQ(vector.kernel(), GetParam());
  std::mt19937 rng(7);
  std::vector<uint8_t> src(2048 + 3);
  for (auto& b : src)
    b = static_cast<uint8_t>(rng());
  const size_t kLengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 100, 1200,
                             2048};
  for (int c = 0; c < 256; ++c) {
    for (size_t length : kLengths) {
      for (size_t offset : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "c=" << c << " length=" << length
                                        << " offset=" << offset);
        // The 8 spare bytes leave room around the written range: offset 3 has 3 bytes before it
        // and 5 after. Comparing whole vectors therefore also catches a write outside the range.
        std::vector<uint8_t> want(length + 8);
        for (auto& b : want)
          b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> got = want;
        table.MulAdd(static_cast<uint8_t>(c), src.data() + offset,
                     want.data() + offset, length);
        vector.MulAdd(static_cast<uint8_t>(c), src.data() + offset,
                      got.data() + offset, length);
        ASSERT_EQ(got, want);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels,
                         GfRegionKernelTest,
                         testing::Values(GfRegion::Kernel::kSsse3,
                                         GfRegion::Kernel::kAvx2));

TEST(GfRegionTest, TableKernelAddsTheProduct) {
  const GfRegion table(GfRegion::Kernel::kTable);
  uint8_t src[4] = {0x80, 0x01, 0x00, 0xff};
  uint8_t dst[4] = {0x00, 0x10, 0x22, 0x00};
  table.MulAdd(2, src, dst, 4);
  // 2 * 0x80 is 0x100, which the field polynomial 0x11d reduces to 0x1d. Next, 0x10 XOR 2 * 1
  // gives 0x12, and a zero source byte leaves 0x22 alone.
  EXPECT_EQ(dst[0], 0x1d);
  EXPECT_EQ(dst[1], 0x12);
  EXPECT_EQ(dst[2], 0x22);
  EXPECT_EQ(dst[3], Gf256Mul(2, 0xff));
}

TEST(GfRegionTest, BestIsSupported) {
  EXPECT_TRUE(GfRegion::Supported(GfRegion::Best()));
  EXPECT_EQ(GfRegion().kernel(), GfRegion::Best());
}

}  // namespace
}  // namespace vexa
