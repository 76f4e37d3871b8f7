#include "codec/h264_encoder/lookahead_analysis.h"

#include <math.h>

#include <vector>

#include "codec/h264_encoder/common/memory_align.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

TEST(LookaheadAnalysisTest, Log2FollowsTheTableWithinItsSteps) {
  const struct {
    uint32_t x;
    float expected;
  } kCases[] = {{1, 0.0f},       {2, 1.0f},         {3, 1.58496f},
                {1024, 10.0f},   {1500, 10.55075f}, {0x80000000u, 31.0f},
                {65535, 15.99f}, {7, 2.80735f}};
  for (const auto& c : kCases)
    EXPECT_NEAR(QvsLog2(c.x), c.expected, 0.012f) << c.x;
  EXPECT_EQ(g_kuiExp2Lut[0], 0);
  EXPECT_EQ(g_kuiExp2Lut[63], 250);
}

TEST(LookaheadAnalysisTest, FlatGreyPictureGetsTheLowestAqOffsets) {
  Qv264Common::CMemoryAlign memory(16);
  TagPicture* pic = AllocPicture(&memory, 64, 48, false);
  ASSERT_NE(pic, nullptr);
  for (int p = 0; p < 3; ++p) {
    const int rows = p ? 24 : 48;
    for (int y = 0; y < rows; ++y)
      memset(pic->pData[p] + y * pic->iLineSize[p], 128, p ? 32 : 64);
  }
  for (int i = 0; i < pic->iMbCount; ++i)
    pic->pQuantOffsets[i] = 0;
  QvsAdaptiveQuantFrame(pic, 4, 3);
  // No AC energy: (log2(1) - 14.427) x 1.0397.
  for (int i = 0; i < 12; ++i)
    EXPECT_NEAR(pic->pQuantOffsets[i], -15.0f, 0.01f) << i;
  EXPECT_NEAR(pic->fAqMeanOffset, -7.5f, 0.01f);
  // A textured macroblock gets a higher offset than a flat one.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      pic->pData[0][y * pic->iLineSize[0] + x] = ((x ^ y) & 1) ? 255 : 0;
  for (int i = 0; i < 12; ++i)
    pic->pQuantOffsets[i] = 0;
  QvsAdaptiveQuantFrame(pic, 4, 3);
  EXPECT_GT(pic->pQuantOffsets[0], 2.0f);
  EXPECT_NEAR(pic->pQuantOffsets[1], -15.0f, 0.01f);
  FreePicture(&memory, &pic);
}

TEST(LookaheadAnalysisTest, LowresPlaneAveragesAndRepeatsItsEdges) {
  const int w = 8, h = 4, stride = 4 + 2 * kLowresBorder;
  std::vector<uint8_t> src(w * h);
  for (int i = 0; i < w * h; ++i)
    src[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> buffer(stride * (2 + 2 * kLowresBorder), 0);
  uint8_t* dst = buffer.data() + kLowresBorder * stride + kLowresBorder;
  BuildLowresPlane(src.data(), w, w, h, dst, stride);
  // ((a + b + 1) >> 1 + (c + d + 1) >> 1 + 1) >> 1 of 0, 7, 56, 63.
  EXPECT_EQ(dst[0], ((4 + 60 + 1) >> 1));
  EXPECT_EQ(dst[-1], dst[0]);
  EXPECT_EQ(dst[-kLowresBorder], dst[0]);
  EXPECT_EQ(dst[3 + kLowresBorder], dst[3]);
  EXPECT_EQ(dst[-kLowresBorder * stride + 2], dst[2]);
  EXPECT_EQ(dst[(1 + kLowresBorder) * stride + 1], dst[stride + 1]);
}

TEST(LookaheadAnalysisTest, PropagatedCostsSaturate) {
  // (intra - best) (intra / 2 + prop) / intra + 0.5
  EXPECT_EQ(MbTreePropagateAmount(100, 40 | kLowresInterChosen, 10), 36);
  EXPECT_EQ(MbTreePropagateAmount(100, 120, 10), 0);
  EXPECT_EQ(MbTreePropagateAmount(60000, 0, 32767), kMaxPropagateCost);
  const int32_t intra[1] = {60000};
  const uint32_t best[1] = {kLowresInterChosen};
  const int16_t mvs[2] = {0, 0};
  const uint16_t prop[1] = {32767};
  uint16_t ref[1] = {30000};
  MbTreePropagate(intra, best, mvs, prop, 1, 1, ref);
  EXPECT_EQ(ref[0], kMaxPropagateCost);
}

TEST(LookaheadAnalysisTest, AVectorLeftOfThePictureGivesColumnZeroNothing) {
  // 3x2 blocks; block (0, 0) points one block left, block (1, 0) half a
  // block right and down.
  const int32_t intra[6] = {100, 100, 100, 100, 100, 100};
  const uint32_t best[6] = {
      kLowresInterChosen, kLowresInterChosen, 100, 100, 100, 100};
  const int16_t mvs[12] = {-32, 0, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint16_t prop[6] = {};
  uint16_t ref[6] = {};
  MbTreePropagate(intra, best, mvs, prop, 3, 2, ref);
  // Block 1 passes 50, a quarter to each of (1,0), (2,0), (1,1), (2,1).
  EXPECT_EQ(ref[0], 0);
  EXPECT_EQ(ref[3], 0);
  EXPECT_EQ(ref[1], 13);
  EXPECT_EQ(ref[2], 13);
  EXPECT_EQ(ref[4], 13);
  EXPECT_EQ(ref[5], 13);
}

TEST(LookaheadAnalysisTest, NothingPropagatedLeavesTheOffsets) {
  float offsets[4] = {0.0f, -3.0f, 2.5f, 0.0f};
  const int32_t intra[4] = {100, 200, 300, 0};
  const uint16_t none[4] = {};
  EXPECT_FLOAT_EQ(MbTreeOffsets(offsets, intra, none, 4), 0.0f);
  EXPECT_FLOAT_EQ(offsets[1], -3.0f);
  EXPECT_FLOAT_EQ(offsets[2], 2.5f);
  // Blocks later pictures inherit from get a lower QP.
  const uint16_t inherited[4] = {100, 0, 0, 100};
  const float mean = MbTreeOffsets(offsets, intra, inherited, 4);
  EXPECT_LT(offsets[0], -2.0f);
  EXPECT_FLOAT_EQ(offsets[3], 0.0f);  // no intra cost, no offset
  EXPECT_FLOAT_EQ(mean, offsets[0] / 4);
}

}  // namespace
}  // namespace Qv264Enc
