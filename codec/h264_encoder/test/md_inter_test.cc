#include "codec/h264_encoder/md_inter.h"

#include <string.h>

#include <vector>

#include "codec/h264_encoder/md_intra.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// A 64x32 encoder (4 x 2 macroblocks) that has coded a flat picture as
// IDR and then as P, so that its layer, cache and reference are those of
// a P picture.
class InterDecisionTest : public testing::Test {
 protected:
  InterDecisionTest() {
    Qv264CreateSVCEncoder(&encoder_);
    TagEncParamExt param;
    encoder_->GetDefaultParams(&param);
    param.iPicWidth = 64;
    param.iPicHeight = 32;
    param.fMaxFrameRate = 30;
    param.iRCMode = RC_MODE_OFF;
    param.iMultipleThreadIdc = 1;
    param.iLoopFilterDisableIdc = 1;
    param.sSpatialLayers[0].iDLayerQp = 26;
    planes_.assign(64 * 32 * 3 / 2, 128);
    EXPECT_EQ(0, encoder_->InitializeExt(&param));
  }
  ~InterDecisionTest() override { Qv264DestroySVCEncoder(encoder_); }

  TagQvsEncCtx* ctx() {
    return const_cast<TagQvsEncCtx*>(encoder_->encoder_context());
  }
  int Encode() {
    Source_Picture_s pic = {};
    pic.iColorFormat = colorFormatI420;
    pic.iPicWidth = 64;
    pic.iPicHeight = 32;
    pic.iStride[0] = 64;
    pic.iStride[1] = pic.iStride[2] = 32;
    pic.pData[0] = planes_.data();
    pic.pData[1] = planes_.data() + 64 * 32;
    pic.pData[2] = planes_.data() + 64 * 32 + 32 * 16;
    SFrameBSInfo info;
    memset(&info, 0, sizeof(info));
    const int result = encoder_->EncodeFrame(&pic, &info);
    type_ = info.eFrameType;
    return result;
  }

  CQv264SVCEncoder* encoder_ = nullptr;
  std::vector<uint8_t> planes_;
  int type_ = 0;
};

TEST_F(InterDecisionTest, StillPictureIsSkippedEvenWithoutSkipNeighbours) {
  ASSERT_EQ(0, Encode());
  ASSERT_EQ(0, Encode());
  EXPECT_EQ(videoFrameTypeP, type_);
  const TagDqLayer* layer = ctx()->ppDqLayerList[0];
  // The first macroblock has no skipped neighbour and an intra reference,
  // so the skip test is not run: its P 16x16 with no residual and the
  // skip vector is written as skip, and the rest follow.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(MB_TYPE_SKIP, layer->sMbDataP[i].uiMbType) << i;
}

TEST_F(InterDecisionTest, SkipVectorMayReach29SamplesOutsideThePicture) {
  ASSERT_EQ(0, Encode());
  ASSERT_EQ(0, Encode());
  TagQvsEncCtx* c = ctx();
  TagDqLayer* layer = c->ppDqLayerList[0];
  TagMB* mb = &layer->sMbDataP[1];  // column 1: x = 16
  TagMbCache* cache = &layer->sSliceBuffer[0].sMbCacheInfo;
  struct Case {
    int16_t mv_x;  // quarter samples
    bool skipped;
  };
  const Case kCases[] = {
      {-180, true},   // block at x = -29
      {-184, false},  // x = -30
      {-183, false},  // x = -30 too (whole part rounds down)
      {240, true},    // x = 76: 12 past the right edge of 64
      {244, false},   // x = 77
  };
  for (const Case& k : kCases) {
    QvsMdIntraInit(c, mb, cache);
    QvsMdInterInit(c, mb, cache);
    // Left, top and top-right all move by the vector: so does the skip.
    TagMVComponentUnit& u = cache->sMvComponents;
    for (int cell : {6, 1, 5}) {
      u.sMotionVectorCache[cell] = SMVUnitXY{k.mv_x, 0};
      u.iRefIndexCache[cell] = 0;
    }
    TagQvsMD md;
    memset(&md, 0, sizeof(md));
    md.bMdUsingSad = true;
    md.iCostSkipMb = -1;
    EXPECT_EQ(k.skipped, QvsMdPSkipEnc(c, &md, mb, cache)) << k.mv_x;
    if (k.skipped) {
      // Everything is flat: a SAD of 0 takes the skip at once.
      EXPECT_TRUE(md.bPskipDecidedEarly) << k.mv_x;
      EXPECT_EQ(0, md.iCostSkipMb) << k.mv_x;
      EXPECT_EQ(k.mv_x, mb->sP16x16Mv.iMvX) << k.mv_x;
      EXPECT_EQ(k.mv_x, mb->sMv[15].iMvX) << k.mv_x;
    } else {
      EXPECT_EQ(-1, md.iCostSkipMb) << k.mv_x;
    }
  }
}

TEST_F(InterDecisionTest, ScreenContentThresholdsFollowTheReferenceQp) {
  ASSERT_EQ(0, Encode());
  ASSERT_EQ(0, Encode());
  TagQvsEncCtx* c = ctx();
  const TagDqLayer* layer = c->ppDqLayerList[0];
  ASSERT_EQ(26, c->pLastRef[0]->iFrameQp);
  const int32_t usage = c->pSvcParam->iUsageType;
  c->pSvcParam->iUsageType = SCREEN_CONTENT_NEW;
  QvsInitInterDecisionForSlice(c);
  // 16 x Qstep at QP 26 is 208: (208 x 30 + 4800) >> 3 and >> 5.
  EXPECT_EQ(1380u, layer->uiSadCostThreshold[BLOCK_16x16]);
  EXPECT_EQ(345u, layer->uiSadCostThreshold[BLOCK_8x8]);
  EXPECT_EQ(0xFFFFFFFFu, layer->uiSadCostThreshold[BLOCK_8x16]);
  c->pSvcParam->iUsageType = CAMERA_VIDEO_LIVE;
  QvsInitInterDecisionForSlice(c);
  EXPECT_EQ(0xFFFFFFFFu, layer->uiSadCostThreshold[BLOCK_16x16]);
  c->pSvcParam->iUsageType = static_cast<EUsageType>(usage);
}

TEST(InterVaaSignTest, AlikeSadsGiveFifteenElseTheBlocksAboveTheMean) {
  struct Case {
    int32_t sads[4];
    int32_t sign;
  };
  const Case kCases[] = {
      {{0, 0, 0, 0}, 15},
      {{5000, 5000, 5000, 5000}, 15},
      {{1000, 1000, 0, 0}, 12},
      {{0, 0, 1000, 1000}, 3},
      {{1000, 0, 1000, 0}, 10},
      {{0, 1000, 1000, 0}, 6},
      {{2000, 0, 0, 0}, 8},
      // A spread of 16 (at most 19, in units of 64): still alike.
      {{64 * 4 + 0, 64 * 4 + 0, 0, 0}, 15},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.sign, MdInterAnalysisVaaInfo_c(c.sads)) << c.sads[0];
}

TEST_F(InterDecisionTest, LowComplexityNeverSplitsAlikeMacroblocks) {
  ASSERT_EQ(0, Encode());
  ASSERT_EQ(0, Encode());
  TagQvsEncCtx* c = ctx();
  TagDqLayer* layer = c->ppDqLayerList[0];
  TagMB* mb = &layer->sMbDataP[5];
  std::vector<int32_t> sads(4 * 8, 700);
  int32_t* saved = c->sad8x8;
  const bool valid = c->bVaaStatisticsValid;
  for (bool analysed : {false, true}) {
    c->sad8x8 = sads.data();
    c->bVaaStatisticsValid = analysed;
    mb->uiMbType = MB_TYPE_16x16;
    TagQvsMD md;
    memset(&md, 0, sizeof(md));
    md.iCostLuma = 1234;
    QvsMdInterFinePartitionVaa(c, &md, &layer->sSliceBuffer[0], mb, 1234);
    EXPECT_EQ(MB_TYPE_16x16, mb->uiMbType) << analysed;
    EXPECT_EQ(1234, md.iCostLuma) << analysed;
  }
  c->sad8x8 = saved;
  c->bVaaStatisticsValid = valid;
}

TEST_F(InterDecisionTest, LowresCostsRuleOutIntraInsideASlice) {
  ASSERT_EQ(0, Encode());
  ASSERT_EQ(0, Encode());
  TagQvsEncCtx* c = ctx();
  TagDqLayer* layer = c->ppDqLayerList[0];
  TagSlice* slice = &layer->sSliceBuffer[0];
  TagMbCache* cache = &slice->sMbCacheInfo;
  const struct Case {
    bool lowres;
    int32_t mb;       // 4 x 2 macroblocks, one slice from 0
    uint32_t best;    // lowres best cost, inter flag included
    int32_t intra;    // lowres intra cost
    bool intra_left;  // the left neighbour is intra
    bool intra_tried;
  } kCases[] = {
      // Twice the best (flag masked) below the intra cost: inter stays.
      {true, 6, 10 | 0x40000000u, 100, false, false},
      {true, 6, 49, 100, false, false},
      {true, 6, 50, 100, false, true},
      {true, 6, 10, 100, true, true},
      // Fewer than five macroblocks of the slice before it.
      {true, 4, 10, 100, false, true},
      {false, 6, 10, 100, false, true},
  };
  int32_t intra_costs[8];
  uint32_t best_costs[8];
  TagPicture pic = {};
  pic.iMbWidth = 4;
  pic.iMbCount = 8;
  pic.piLowresIntraCost = intra_costs;
  pic.piLowresBestCost = best_costs;
  pic.bLowresCostsDone = true;
  const bool had_lowres = c->bHaveLowres;
  for (const Case& k : kCases) {
    c->bHaveLowres = k.lowres;
    c->pEncPic = &pic;
    intra_costs[k.mb] = k.intra;
    best_costs[k.mb] = k.best;
    TagMB* mb = &layer->sMbDataP[k.mb];
    for (int32_t i = 0; i < 8; ++i)
      layer->sMbDataP[i].uiMbType = MB_TYPE_16x16;
    layer->sMbDataP[k.mb - 1].uiMbType =
        k.intra_left ? MB_TYPE_INTRA16x16 : MB_TYPE_16x16;
    QvsMdIntraInit(c, mb, cache);
    QvsMdInterInit(c, mb, cache);
    TagQvsMD md;
    memset(&md, 0, sizeof(md));
    md.iLambda = 1;
    // An inter cost any intra mode of the flat macroblock beats.
    md.iCostLuma = 1 << 20;
    EXPECT_EQ(k.intra_tried, QvsMdFirstIntraMode(c, &md, mb, cache, slice))
        << k.mb << " " << k.best << " " << k.intra_left;
  }
  c->bHaveLowres = had_lowres;
  c->pEncPic = nullptr;
}

}  // namespace
}  // namespace Qv264Enc
