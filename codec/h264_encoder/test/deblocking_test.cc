#include "codec/h264_encoder/deblocking.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// A reconstruction of `w` x `h` macroblocks, each macroblock flat at its
// own level, with the macroblock records the filter reads.
class DeblockingTest : public ::testing::Test {
 protected:
  void Build(int w, int h, int qp) {
    w_ = w;
    h_ = h;
    const int n = w * h;
    luma_.assign(16 * w * 16 * h, 0);
    cb_.assign(8 * w * 8 * h, 0);
    cr_.assign(8 * w * 8 * h, 0);
    mvs_.assign(16 * n, SMVUnitXY{0, 0});
    refs_.assign(4 * n, 0);
    counts_.assign(24 * n, 0);
    mbs_.assign(n, TagMB{});
    for (int i = 0; i < n; ++i) {
      TagMB& mb = mbs_[i];
      mb.iMbXY = i;
      mb.iMbX = static_cast<int16_t>(i % w);
      mb.iMbY = static_cast<int16_t>(i / w);
      mb.uiMbType = MB_TYPE_INTRA16x16;
      mb.sMv = &mvs_[16 * i];
      mb.pRefIndex = &refs_[4 * i];
      mb.pNonZeroCount = &counts_[24 * i];
      mb.uiLumaQp = static_cast<uint8_t>(qp);
      mb.uiChromaQp = g_kuiChromaQpTable[qp];
      // A checkerboard of levels 8 apart, inside every threshold at the
      // QPs the tests use.
      const uint8_t level = ((mb.iMbX + mb.iMbY) & 1) ? 108 : 100;
      for (int y = 0; y < 16; ++y)
        memset(&luma_[(mb.iMbY * 16 + y) * 16 * w + mb.iMbX * 16], level, 16);
      for (int y = 0; y < 8; ++y) {
        memset(&cb_[(mb.iMbY * 8 + y) * 8 * w + mb.iMbX * 8], level, 8);
        memset(&cr_[(mb.iMbY * 8 + y) * 8 * w + mb.iMbX * 8], level, 8);
      }
    }
    pic_ = TagPicture{};
    pic_.pData[0] = luma_.data();
    pic_.pData[1] = cb_.data();
    pic_.pData[2] = cr_.data();
    pic_.iLineSize[0] = 16 * w;
    pic_.iLineSize[1] = pic_.iLineSize[2] = 8 * w;
    layer_ = TagDqLayer{};
    layer_.iMbWidth = w;
    layer_.iMbHeight = h;
    layer_.sMbDataP = mbs_.data();
    layer_.pDecPic = &pic_;
    table_ = TagQvsFuncPointerList{};
    DeblockingInit(&table_.sDeblockingFunc, 0);
    QvsBlockFuncInit(&table_.pfNonZeroCountToFlags, 0);
  }

  uint8_t Luma(int x, int y) const { return luma_[y * 16 * w_ + x]; }

  int w_ = 0, h_ = 0;
  std::vector<uint8_t> luma_, cb_, cr_;
  std::vector<SMVUnitXY> mvs_;
  std::vector<int8_t> refs_, counts_;
  std::vector<TagMB> mbs_;
  TagPicture pic_;
  TagDqLayer layer_;
  TagQvsFuncPointerList table_;
};

TEST_F(DeblockingTest, DisableValueAndLowQpLeaveTheSamples) {
  struct Case {
    int disable;
    int qp;
    int alpha_offset;
    bool changes;
  };
  const Case kCases[] = {
      {1, 36, 0, false},
      {0, 36, 0, true},
      // Alpha and beta are 0 up to index 15: every edge is skipped.
      {0, 10, 0, false},
      {0, 15, 0, false},
      {0, 10, 12, true},
  };
  for (const Case& c : kCases) {
    Build(2, 2, c.qp);
    layer_.iLoopFilterDisableIdc = c.disable;
    layer_.iLoopFilterAlphaC0Offset = c.alpha_offset;
    layer_.iLoopFilterBetaOffset = c.alpha_offset;
    const std::vector<uint8_t> luma = luma_, cb = cb_;
    TagQvsEncCtx ctx = {};
    TagDqLayer* layers[1] = {&layer_};
    ctx.ppDqLayerList = layers;
    ctx.pFuncList = &table_;
    PerformDeblockingFilter(&ctx);
    EXPECT_EQ(c.changes, luma != luma_) << c.disable << " " << c.qp;
    EXPECT_EQ(c.changes, cb != cb_) << c.disable << " " << c.qp;
  }
}

TEST_F(DeblockingTest, ValueTwoKeepsTheEdgeBetweenSlices) {
  for (int disable : {0, 2}) {
    // Two rows of two macroblocks, one slice per row.
    Build(2, 2, 36);
    layer_.iLoopFilterDisableIdc = disable;
    for (int i = 0; i < 4; ++i)
      mbs_[i].uiSliceIdc = static_cast<uint16_t>(i / 2);
    for (TagMB& mb : mbs_) {
      TagDeblockingFilter filter = {};
      filter.pCsData[0] = luma_.data() + mb.iMbY * 16 * 32 + mb.iMbX * 16;
      filter.pCsData[1] = cb_.data() + mb.iMbY * 8 * 16 + mb.iMbX * 8;
      filter.pCsData[2] = cr_.data() + mb.iMbY * 8 * 16 + mb.iMbX * 8;
      filter.iCsStride[0] = 32;
      filter.iCsStride[1] = filter.iCsStride[2] = 16;
      filter.iMbStride = 2;
      filter.uiFilterIdc = disable != 0;
      DeblockingMbAvcbase(&table_, &mb, &filter);
    }
    // Rows 15 and 16 meet at the slice edge; column 16 is inside a slice.
    const bool slice_edge_kept = Luma(4, 15) == 100 && Luma(4, 16) == 108;
    EXPECT_EQ(disable == 2, slice_edge_kept) << disable;
    EXPECT_NE(100, Luma(15, 4)) << disable;
    EXPECT_NE(108, Luma(16, 4)) << disable;
  }
}

TEST_F(DeblockingTest, Intra8x8KeepsItsOddLumaEdges) {
  for (uint32_t type : {MB_TYPE_INTRA4x4, MB_TYPE_INTRA8x8}) {
    Build(1, 1, 36);
    // A step inside the macroblock on every 4-sample column.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        luma_[y * 16 + x] = static_cast<uint8_t>(100 + (x / 4) * 6);
    mbs_[0].uiMbType = type;
    const std::vector<uint8_t> before = luma_;
    layer_.iLoopFilterDisableIdc = 0;
    DeblockingFilterFrameAvcbase(&layer_, &table_);
    const bool odd_edges_kept = Luma(3, 8) == before[8 * 16 + 3] &&
                                Luma(4, 8) == before[8 * 16 + 4] &&
                                Luma(11, 8) == before[8 * 16 + 11] &&
                                Luma(12, 8) == before[8 * 16 + 12];
    EXPECT_EQ(type == MB_TYPE_INTRA8x8, odd_edges_kept) << type;
    EXPECT_NE(before[8 * 16 + 7], Luma(7, 8)) << type;  // edge 2
  }
}

TEST_F(DeblockingTest, StrengthsFollowCoefficientsReferencesAndMotion) {
  struct Case {
    const char* what;
    uint32_t type;       // of the right macroblock
    int8_t right_ref;    // its references, all four
    SMVUnitXY right_mv;  // its vectors, all sixteen
    int8_t left_count;   // coefficients of the left one's block 3
    uint8_t edge;        // strength of segment 0 of the shared edge
  };
  const Case kCases[] = {
      {"equal motion", MB_TYPE_16x16, 0, {0, 0}, 0, 0},
      {"different reference", MB_TYPE_16x16, 1, {0, 0}, 0, 1},
      {"three quarter samples", MB_TYPE_16x16, 0, {3, -3}, 0, 0},
      {"four quarter samples", MB_TYPE_16x16, 0, {0, 4}, 0, 1},
      {"coefficients across", MB_TYPE_SKIP, 0, {0, 0}, 2, 2},
      {"intra neighbour", MB_TYPE_SKIP, 0, {0, 0}, -1, 4},
  };
  for (const Case& c : kCases) {
    Build(2, 1, 30);
    mbs_[0].uiMbType = c.left_count < 0 ? MB_TYPE_INTRA4x4 : MB_TYPE_SKIP;
    mbs_[0].pNonZeroCount[3] = c.left_count < 0 ? 0 : c.left_count;
    mbs_[1].uiMbType = c.type;
    memset(mbs_[1].pRefIndex, c.right_ref, 4);
    for (int b = 0; b < 16; ++b)
      mbs_[1].sMv[b] = c.right_mv;
    DeblockStrengths bs;
    Qv264DeblockingBSCalc_c(&table_, &mbs_[1], bs, c.type, 2, true, false);
    EXPECT_EQ(c.edge, bs[0][0][0]) << c.what;
    EXPECT_EQ(0, bs[1][0][0]) << c.what;  // no top neighbour
    for (int e = 1; e < 4; ++e)
      EXPECT_EQ(0, bs[0][e][0] | bs[1][e][0]) << c.what;
  }
}

TEST_F(DeblockingTest, InnerStrengthsOfPartitionedMacroblocks) {
  Build(1, 1, 30);
  TagMB& mb = mbs_[0];
  mb.uiMbType = MB_TYPE_8x8;
  // Right 8x8s take reference 1, the bottom-left one a vector 4 away.
  mb.pRefIndex[1] = mb.pRefIndex[3] = 1;
  for (int y = 2; y < 4; ++y)
    for (int x = 0; x < 2; ++x)
      mb.sMv[y * 4 + x] = SMVUnitXY{4, 0};
  mb.pNonZeroCount[0] = 1;  // block (0,0)
  DeblockStrengths bs;
  Qv264DeblockingBSCalc_c(&table_, &mb, bs, mb.uiMbType, 1, false, false);
  // Vertical edge 1 row 0: coefficients; edge 2: the reference changes;
  // edge 2 rows 2-3: the vector changes too; edge 3: nothing.
  EXPECT_EQ(2, bs[0][1][0]);
  EXPECT_EQ(0, bs[0][1][1]);
  EXPECT_EQ(1, bs[0][2][0]);
  EXPECT_EQ(1, bs[0][2][3]);
  EXPECT_EQ(0, bs[0][3][2]);
  // Horizontal edge 2 columns 0-1: vector 4 apart; columns 2-3 equal.
  EXPECT_EQ(1, bs[1][2][0]);
  EXPECT_EQ(0, bs[1][2][2]);
  EXPECT_EQ(2, bs[1][1][0]);
  // The same motion inside a 16x16 macroblock counts coefficients only.
  Qv264DeblockingBSCalc_c(&table_, &mb, bs, MB_TYPE_16x16, 1, false, false);
  EXPECT_EQ(0, bs[0][2][0]);
  EXPECT_EQ(2, bs[0][1][0]);
}

TEST(DeblockingWantedTest, PicturesSomethingPredictsFromOrAllWhenDumped) {
  struct Case {
    uint8_t nal_ref_idc;
    int32_t temporal_id;
    int32_t highest;
    bool dump;
    bool filtered;
  };
  const Case kCases[] = {
      {3, 0, 0, false, true},
      {0, 0, 0, false, false},
      {3, 0, 2, false, true},
      {1, 1, 2, false, true},
      {0, 2, 2, false, false},
      {3, 2, 2, false, false},
      // The dump is the decoder's picture: top layers are filtered too.
      {0, 2, 2, true, true},
      {3, 2, 2, true, true},
      {0, 0, 0, true, true},
  };
  for (const Case& c : kCases) {
    TagQvsSvcCodingParam param = {};
    param.bEnableDumpRec = c.dump;
    TagQvsEncCtx ctx = {};
    ctx.pSvcParam = &param;
    ctx.uiNalRefIdc = c.nal_ref_idc;
    ctx.uiTemporalId = c.temporal_id;
    EXPECT_EQ(c.filtered, DeblockingWanted(&ctx, c.highest))
        << int(c.nal_ref_idc) << " " << c.temporal_id << " " << c.highest
        << " dump " << c.dump;
  }
}

// The filter with every processor level's kernels (the one-pass intra
// kernel among them where the processor has AVX2) gives the portable
// kernels' picture: intra macroblocks of both transform sizes and of QPs
// apart (averaged edge QPs), slices that keep their edges, random samples.
TEST_F(DeblockingTest, EveryKernelLevelFiltersAsThePortableOne) {
  const uint32_t cpu = Qv264CPUFeatureDetect(nullptr);
  struct Case {
    const char* what;
    uint32_t cpu;
  };
  const Case kCases[] = {
      {"sse2", cpu & kQvsCpuSse2},
      {"detected", cpu},
  };
  uint32_t seed = 3;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 6; ++round) {
    Build(4, 3, 30);
    layer_.iLoopFilterDisableIdc = round % 3 == 2 ? 2 : 0;
    layer_.iLoopFilterAlphaC0Offset = round % 2 ? 6 : 0;
    layer_.iLoopFilterBetaOffset = round % 2 ? 6 : 0;
    const int spread = round < 3 ? 12 : 255;
    for (uint8_t* plane : {luma_.data(), cb_.data(), cr_.data()}) {
      const size_t size = plane == luma_.data() ? luma_.size() : cb_.size();
      for (size_t i = 0; i < size; ++i) {
        const int v =
            100 + static_cast<int>(next() % (2 * spread + 1)) - spread;
        plane[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
    for (TagMB& mb : mbs_) {
      static constexpr uint32_t kTypes[] = {MB_TYPE_INTRA4x4, MB_TYPE_INTRA8x8,
                                            MB_TYPE_INTRA16x16};
      mb.uiMbType = kTypes[next() % 3];
      const int qp = 16 + static_cast<int>(next() % 36);
      mb.uiLumaQp = static_cast<uint8_t>(qp);
      mb.uiChromaQp = g_kuiChromaQpTable[qp];
      mb.uiSliceIdc = static_cast<uint16_t>(mb.iMbY);
    }
    const std::vector<uint8_t> luma = luma_, cb = cb_, cr = cr_;
    DeblockingInit(&table_.sDeblockingFunc, 0);
    DeblockingFilterFrameAvcbase(&layer_, &table_);
    const std::vector<uint8_t> want_luma = luma_, want_cb = cb_, want_cr = cr_;
    ASSERT_NE(luma, want_luma);
    for (const Case& c : kCases) {
      luma_ = luma;
      cb_ = cb;
      cr_ = cr;
      DeblockingInit(&table_.sDeblockingFunc, c.cpu);
      DeblockingFilterFrameAvcbase(&layer_, &table_);
      EXPECT_EQ(want_luma, luma_) << c.what << " round " << round;
      EXPECT_EQ(want_cb, cb_) << c.what << " round " << round;
      EXPECT_EQ(want_cr, cr_) << c.what << " round " << round;
    }
  }
}

}  // namespace
}  // namespace Qv264Enc
