#include "codec/h264_encoder/lowres_cost.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "codec/h264_encoder/common/memory_align.h"
#include "codec/h264_encoder/lookahead_analysis.h"
#include "codec/h264_encoder/mv_pred.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

constexpr int32_t kMvRange = 64;

class LowresCostTest : public ::testing::Test {
 protected:
  LowresCostTest() : memory_(16), mvd_(52 * (8 * kMvRange + 1)) {
    MvdCostInit(mvd_.data(), 8 * kMvRange + 1);
    search_.pMvdCost = mvd_.data() + 12 * (8 * kMvRange + 1) + 4 * kMvRange;
    search_.iMvdCostRange = 4 * kMvRange;
    search_.iRange = kMvRange / 2;
  }
  ~LowresCostTest() override {
    for (TagPicture* p : pics_)
      FreePicture(&memory_, &p);
  }

  // A `w` x `h` picture whose luma is f(x, y), with its lowres plane.
  template <typename F>
  TagPicture* Picture(int32_t w, int32_t h, F f) {
    TagPicture* pic = AllocPicture(&memory_, w, h, false);
    EXPECT_NE(pic, nullptr);
    EXPECT_TRUE(AllocPictureLowres(&memory_, pic));
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x)
        pic->pData[0][y * pic->iLineSize[0] + x] = f(x, y);
    }
    BuildLowresPlane(pic->pData[0], pic->iLineSize[0], w, h, pic->pLowresData,
                     pic->iLowresStride);
    memset(pic->pQuantOffsets, 0, pic->iMbCount * sizeof(float));
    pic->uiLookaheadFrameType = 3;
    pics_.push_back(pic);
    return pic;
  }

  Qv264Common::CMemoryAlign memory_;
  std::vector<uint16_t> mvd_;
  TagLowresSearch search_;
  std::vector<TagPicture*> pics_;
};

uint8_t Flat(int32_t, int32_t) {
  return 128;
}

// A smooth pattern, so a descent from any start reaches the match.
uint8_t Waves(int32_t x, int32_t y) {
  return static_cast<uint8_t>(128 + 50 * sin(x / 9.0) + 40 * cos(y / 11.0));
}

TEST_F(LowresCostTest, FlatPicturesCostTheirFixedTerms) {
  TagPicture* ref = Picture(64, 48, Flat);
  TagPicture* pic = Picture(64, 48, Flat);
  ASSERT_EQ(LowresFrameCost(pic, ref, search_), 0);
  // Intra: SAD 0 + 5 x lambda + 4; inter: SAD 0 + two zero MVD costs + 4.
  for (int32_t i = 0; i < pic->iMbCount; ++i) {
    EXPECT_EQ(pic->piLowresIntraCost[i], 9) << i;
    EXPECT_EQ(pic->piLowresBestCost[i], 6u | kLowresInterChosen) << i;
    EXPECT_EQ(pic->iMvLowres[2 * i], 0);
  }
  EXPECT_EQ(pic->iLowresIntraCostSum, 9 * 12);
  EXPECT_EQ(pic->iLowresBestCostSum, 6 * 12);
  EXPECT_TRUE(pic->bLowresCostsDone);

  // Intra only: the inter estimate is the no-cost mark, intra wins.
  TagPicture* idr = Picture(64, 48, Flat);
  ASSERT_EQ(LowresFrameCost(idr, nullptr, search_), 0);
  EXPECT_EQ(idr->piLowresBestCost[5], 9u);
  EXPECT_EQ(idr->iLowresBestCostSum, 9 * 12);

  // Done once: a second call keeps the first reference's costs.
  ref->pLowresData[0] = 0;
  ASSERT_EQ(LowresFrameCost(pic, nullptr, search_), 0);
  EXPECT_EQ(pic->iLowresBestCostSum, 6 * 12);

  TagPicture bare = {};
  EXPECT_EQ(LowresFrameCost(&bare, ref, search_), 1);
}

TEST_F(LowresCostTest, SearchFindsAShiftedPicture) {
  // The picture is the reference moved 8 samples right, 4 lowres samples.
  TagPicture* ref = Picture(128, 96, Waves);
  TagPicture* pic =
      Picture(128, 96, [](int32_t x, int32_t y) { return Waves(x - 8, y); });
  ASSERT_EQ(LowresFrameCost(pic, ref, search_), 0);
  int32_t matched = 0;
  for (int32_t y = 0; y < pic->iMbHeight; ++y) {
    for (int32_t x = 1; x < pic->iMbWidth; ++x) {
      const int32_t i = y * pic->iMbWidth + x;
      matched += pic->iMvLowres[2 * i] == -16 && pic->iMvLowres[2 * i + 1] == 0;
      EXPECT_TRUE(pic->piLowresBestCost[i] & kLowresInterChosen) << i;
      EXPECT_LT(pic->piLowresBestCost[i] & kLowresCostMask,
                static_cast<uint32_t>(pic->piLowresIntraCost[i]));
    }
  }
  // Blocks away from the left edge all find the shift.
  EXPECT_EQ(matched, pic->iMbHeight * (pic->iMbWidth - 1));
}

TEST_F(LowresCostTest, TreeLowersTheQpOfWhatLaterPicturesInherit) {
  TagPicture* queue[3] = {Picture(64, 48, Flat), Picture(64, 48, Flat),
                          Picture(64, 48, Flat)};
  queue[0]->uiLookaheadFrameType = 1;
  MacroBlockTree(queue, 3, search_);
  // Newest: intra 9, best 6 hands on (9 - 6) x (4.5 + 0) / 9 + 0.5 = 2;
  // the middle one (9 - 6) x (4.5 + 2) / 9 + 0.5 = 2.67 -> 2.
  for (int32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(queue[2]->pPropagateCost[i], 0);
    EXPECT_EQ(queue[1]->pPropagateCost[i], 2);
    EXPECT_EQ(queue[0]->pPropagateCost[i], 2);
  }
  // Offset scale 256 for AQ 0: e = (256 x 9 + 128) >> 8 = 9.
  const float d = -2.0f * (QvsLog2(9 + 4) - QvsLog2(9));
  for (int32_t i = 0; i < 12; ++i)
    EXPECT_FLOAT_EQ(queue[0]->pQuantOffsets[i], d) << i;
  EXPECT_FLOAT_EQ(queue[0]->fMbtreeMeanOffset, d);
  EXPECT_FLOAT_EQ(queue[1]->pQuantOffsets[0], 0.0f);

  // A lone P picture without costs keeps its offsets.
  TagPicture* lone = Picture(64, 48, Flat);
  lone->pQuantOffsets[3] = 1.5f;
  MacroBlockTree(&lone, 1, search_);
  EXPECT_FLOAT_EQ(lone->pQuantOffsets[3], 1.5f);
  EXPECT_FLOAT_EQ(lone->fMbtreeMeanOffset, 0.0f);
}

TEST(LowresAnalysisSwitchTest, OnForALookaheadOutsideLowComplexity) {
  const struct Case {
    int lookahead, complexity;
    bool tree, lowres, tree_kept;
  } kCases[] = {
      {0, MEDIUM_COMPLEXITY, true, false, false},
      {3, MEDIUM_COMPLEXITY, true, true, true},
      {3, HIGH_COMPLEXITY, false, true, false},
      {3, LOW_COMPLEXITY, true, false, false},
  };
  std::vector<uint8_t> planes(64 * 48 * 3 / 2);
  for (size_t i = 0; i < planes.size(); ++i)
    planes[i] = static_cast<uint8_t>(i * 7 + (i >> 6));
  for (const Case& c : kCases) {
    CQv264SVCEncoder* encoder = nullptr;
    Qv264CreateSVCEncoder(&encoder);
    TagEncParamExt param;
    encoder->GetDefaultParams(&param);
    param.iPicWidth = 64;
    param.iPicHeight = 48;
    param.fMaxFrameRate = 30;
    param.iRCMode = RC_MODE_OFF;
    param.iComplexityMode = static_cast<EComplexityMode>(c.complexity);
    param.iLookahead = c.lookahead;
    param.bEnableMbtree = c.tree;
    ASSERT_EQ(0, encoder->InitializeExt(&param));
    const TagQvsEncCtx* ctx = encoder->encoder_context();
    EXPECT_EQ(c.lowres, ctx->bHaveLowres) << c.lookahead << c.complexity;
    EXPECT_EQ(c.tree_kept, ctx->pSvcParam->bEnableMbtree);
    // The first `lookahead` inputs are held back, the next is coded.
    for (int n = 0; n <= c.lookahead + 1; ++n) {
      Source_Picture_s pic = {};
      pic.iColorFormat = colorFormatI420;
      pic.iPicWidth = 64;
      pic.iPicHeight = 48;
      pic.iStride[0] = 64;
      pic.iStride[1] = pic.iStride[2] = 32;
      pic.pData[0] = planes.data();
      pic.pData[1] = planes.data() + 64 * 48;
      pic.pData[2] = pic.pData[1] + 32 * 24;
      SFrameBSInfo info;
      memset(&info, 0, sizeof(info));
      EXPECT_EQ(n < c.lookahead ? cmLookaheadSkip : cmResultSuccess,
                encoder->EncodeFrame(&pic, &info))
          << n;
    }
    Qv264DestroySVCEncoder(encoder);
  }
}

}  // namespace
}  // namespace Qv264Enc
