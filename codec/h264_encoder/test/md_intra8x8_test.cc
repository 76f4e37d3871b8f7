#include "codec/h264_encoder/md_intra8x8.h"

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// Neighbour availability of the four 8x8 blocks (bits: 1 left, 2 top,
// 4 top-left, 8 top-right) inside a macroblock whose own neighbours are
// given by the same bits.
TEST(IntraDecision8x8Test, BlockNeighboursFollowTheMacroblockNeighbours) {
  struct Case {
    uint8_t mb;
    uint8_t blocks[4];
  };
  const Case cases[] = {
      // First macroblock of a slice: only what lies inside the macroblock.
      {0, {0, 1, 2 | 8, 1 | 2 | 4}},
      // Left only.
      {1, {1, 1, 15, 1 | 2 | 4}},
      // Top only: block 0's top-right is still in the top macroblock.
      {2, {2 | 8, 1 | 2 | 4, 2 | 8, 1 | 2 | 4}},
      // Top and top-right: block 1 reaches into the top-right macroblock.
      {2 | 8, {2 | 8, 1 | 2 | 4 | 8, 2 | 8, 1 | 2 | 4}},
      // Everything around.
      {15, {15, 15, 15, 1 | 2 | 4}},
  };
  for (const Case& c : cases) {
    for (int b = 0; b < 4; ++b)
      EXPECT_EQ(NeighborIntraOfI8x8(c.mb, b), c.blocks[b])
          << int(c.mb) << " block " << b;
  }
}

}  // namespace
}  // namespace Qv264Enc
