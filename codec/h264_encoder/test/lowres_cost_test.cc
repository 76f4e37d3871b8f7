#include "codec/h264_encoder/lowres_cost.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "codec/h264_encoder/common/memory_align.h"
#include "codec/h264_encoder/lookahead_analysis.h"
#include "codec/h264_encoder/mv_pred.h"
#include "codec/h264_encoder/preprocess.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "codec/h264_encoder/vp/vp_interface.h"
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

// A coded picture's lowres frame cost against the reference its place in
// the GOP names, in encoders with one to four temporal layers.
class LowresEncoderTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;

  ~LowresEncoderTest() override {
    if (encoder_)
      Qv264DestroySVCEncoder(encoder_);
  }

  void Init(int temporal_layers, bool background, RC_MODES rc) {
    Qv264CreateSVCEncoder(&encoder_);
    int level = 0;
    encoder_->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level);
    TagEncParamExt param;
    encoder_->GetDefaultParams(&param);
    param.iPicWidth = kSize;
    param.iPicHeight = kSize;
    param.fMaxFrameRate = 30;
    param.iRCMode = rc;
    param.iTargetBitrate = 500000;
    param.sSpatialLayers[0].iSpatialBitrate = 500000;
    param.iComplexityMode = MEDIUM_COMPLEXITY;
    param.iTemporalLayerNum = temporal_layers;
    param.uiIntraPeriod = 0;
    param.iLookahead = kLookahead;
    param.bEnableMbtree = true;
    param.bEnableBackgroundDetection = background;
    param.iNumRefFrame = 1;
    ASSERT_EQ(0, encoder_->InitializeExt(&param));
    ASSERT_TRUE(ctx()->bHaveLowres);
  }
  const TagQvsEncCtx* ctx() const { return encoder_->encoder_context(); }

  // Input `n`, with the noise of `pattern`; true when a picture was coded
  // (`*coded` is its input number).
  bool Encode(int n, int pattern, int* coded) {
    std::vector<uint8_t> planes(kSize * kSize * 3 / 2);
    uint32_t x = 2654435761u * static_cast<uint32_t>(pattern + 1);
    for (uint8_t& b : planes) {
      x = x * 1103515245u + 12345u;
      b = static_cast<uint8_t>(112 + ((x >> 16) & 31));
    }
    Source_Picture_s pic = {};
    pic.iColorFormat = colorFormatI420;
    pic.iPicWidth = kSize;
    pic.iPicHeight = kSize;
    pic.iStride[0] = kSize;
    pic.iStride[1] = pic.iStride[2] = kSize / 2;
    pic.pData[0] = planes.data();
    pic.pData[1] = planes.data() + kSize * kSize;
    pic.pData[2] = pic.pData[1] + kSize * kSize / 4;
    pic.uiTimeStamp = 100 * n;
    SFrameBSInfo info;
    memset(&info, 0, sizeof(info));
    const int result = encoder_->EncodeFrame(n >= 0 ? &pic : nullptr, &info);
    EXPECT_TRUE(result == cmResultSuccess || result == cmLookaheadSkip) << n;
    *coded = static_cast<int>(info.uiTimeStamp / 100);
    return result == cmResultSuccess;
  }

  static constexpr int kLookahead = 2;
  CQv264SVCEncoder* encoder_ = nullptr;
};

TEST_F(LowresEncoderTest, PictureIsAnalysedAgainstItsTemporalSlot) {
  // Two noise pictures: a picture analysed against its own twin costs a
  // few units per block, against the other one about a hundred.
  constexpr int kPatterns[] = {0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1};
  constexpr int kCount = sizeof(kPatterns) / sizeof(kPatterns[0]);
  const struct Case {
    int temporal_layers;
    int ref[kCount];  // the input each one is analysed against
  } kCases[] = {
      {1, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      // Position 2 and the next GOP's head go back to position 0; position
      // 3 to position 2.
      {3, {-1, 0, 0, 2, 0, 4, 4, 6, 4, 8, 8, 10}},
      // Positions 5 and 6 go back to position 4, 7 to 6.
      {4, {-1, 0, 0, 2, 0, 4, 4, 6, 0, 8, 8, 10}},
  };
  for (const Case& c : kCases) {
    Init(c.temporal_layers, false, RC_MODE_OFF);
    EXPECT_EQ(c.temporal_layers == 1, ctx()->pSvcParam->bEnableMbtree);
    std::vector<int> cheap, expected;
    for (int n = 0; n < kCount + kLookahead; ++n) {
      int coded = -1;
      if (!Encode(n < kCount ? n : -1, n < kCount ? kPatterns[n] : 0, &coded))
        continue;
      ASSERT_GE(coded, 0);
      ASSERT_LT(coded, kCount);
      if (coded == 0)
        continue;
      cheap.push_back(ctx()->iVaaFrameSad < 16 * 30);
      expected.push_back(kPatterns[coded] == kPatterns[c.ref[coded]]);
      EXPECT_GT(ctx()->iVaaFrameSad, 0) << coded;
    }
    EXPECT_EQ(expected, cheap) << c.temporal_layers << " temporal layers";
    Qv264DestroySVCEncoder(encoder_);
    encoder_ = nullptr;
  }
}

// Records the video processor's calls; the lowres mode's SAD is stored
// as asked, a full walk gives 777.
class LowresModeVp : public Qv264VP::IQvsVP {
 public:
  Qv264VP::EResult Init(int32_t, void*) override {
    return Qv264VP::RET_SUCCESS;
  }
  Qv264VP::EResult Uninit(int32_t) override { return Qv264VP::RET_SUCCESS; }
  Qv264VP::EResult Flush(int32_t) override { return Qv264VP::RET_SUCCESS; }
  Qv264VP::EResult Process(int32_t method,
                           Qv264VP::SPixMap*,
                           Qv264VP::SPixMap*,
                           Qv264VP::SProcessParam param) override {
    calls.push_back({method, param.uiValue});
    if (method == Qv264VP::METHOD_VAA_STATISTICS && calc_.pCalcResult) {
      calc_.pCalcResult->iFrameSad =
          param.uiValue >> 32 ? static_cast<int32_t>(param.uiValue) : 777;
    }
    return Qv264VP::RET_SUCCESS;
  }
  Qv264VP::EResult Get(int32_t, void*) override { return Qv264VP::RET_SUCCESS; }
  Qv264VP::EResult Set(int32_t method, void* in) override {
    if (method == Qv264VP::METHOD_VAA_STATISTICS)
      calc_ = *static_cast<Qv264VP::SVAACalcParam*>(in);
    return Qv264VP::RET_SUCCESS;
  }
  Qv264VP::EResult SpecialFeature(int32_t, void*, void*) override {
    return Qv264VP::RET_SUCCESS;
  }

  std::vector<std::pair<int32_t, uint64_t>> calls;

 private:
  Qv264VP::SVAACalcParam calc_ = {};
};

TEST_F(LowresEncoderTest, FullResolutionWalkDoesNotRun) {
  constexpr int kMbs = (kSize / 16) * (kSize / 16);
  // Under rate control an I picture would ask for variance and, with
  // background detection, a P picture for background statistics.
  Init(1, true, RC_MODE_BITRATE);
  LowresModeVp vp;
  ctx()->pVpp->SetVpForTesting(&vp);
  int coded_pictures = 0;
  for (int n = 0; n < 6 + kLookahead; ++n) {
    // Figures left from before must not pass for this picture's.
    std::fill(ctx()->sad8x8, ctx()->sad8x8 + 4 * kMbs, 9);
    memset(ctx()->pVaaBackgroundMbFlag, 1, kMbs);
    vp.calls.clear();
    int coded = -1;
    if (!Encode(n < 6 ? n : -1, n, &coded))
      continue;
    ++coded_pictures;
    // Only the lowres mode: the frame SAD handed over, nothing walked.
    ASSERT_EQ(vp.calls.size(), 1u) << coded;
    EXPECT_EQ(vp.calls[0].first, Qv264VP::METHOD_VAA_STATISTICS) << coded;
    EXPECT_EQ(vp.calls[0].second >> 32, 1u) << coded;
    const int32_t sad = static_cast<int32_t>(vp.calls[0].second);
    EXPECT_GT(sad, 0) << coded;
    EXPECT_EQ(ctx()->iVaaFrameSad, sad) << coded;
    EXPECT_TRUE(ctx()->bVaaStatisticsValid) << coded;
    EXPECT_EQ(*std::max_element(ctx()->sad8x8, ctx()->sad8x8 + 4 * kMbs), 0)
        << coded;
    EXPECT_EQ(*std::max_element(ctx()->pVaaBackgroundMbFlag,
                                ctx()->pVaaBackgroundMbFlag + kMbs),
              0)
        << coded;
  }
  EXPECT_EQ(coded_pictures, 6);
}

}  // namespace
}  // namespace Qv264Enc
