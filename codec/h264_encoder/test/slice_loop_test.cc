/*
 * Checks which QP macroblocks are coded with when rate control is off. The fixture encodes 32x32
 * pictures, four macroblocks, through the public encoder, and each case initialises it, encodes
 * one picture and uninitialises it again. One test replaces the macroblock writer to force
 * overflows and record the retries; another reads the QPs left in the layer. The last calls the
 * cascading QP calculation on its own.
 */
#include <string.h>

#include <vector>

#include "codec/h264_encoder/cavlc_writer.h"
#include "codec/h264_encoder/rc_disable.h"
#include "codec/h264_encoder/slice_coding.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

class SliceLoopTest : public testing::Test {
 protected:
  SliceLoopTest() {
    Qv264CreateSVCEncoder(&encoder_);
    encoder_->GetDefaultParams(&param_);
    param_.iPicWidth = 32;
    param_.iPicHeight = 32;
    param_.fMaxFrameRate = 30;
    param_.iRCMode = RC_MODE_OFF;
    // On one thread NeverFits can append to its vector without a lock.
    param_.iMultipleThreadIdc = 1;
    param_.iLoopFilterDisableIdc = 1;
    planes_.assign(32 * 32 * 3 / 2, 0);
    // Steps of 73 wrapped at 256 (0, 73, 146, 219, 36) give neighbouring samples that differ
    // widely.
    for (size_t i = 0; i < planes_.size(); ++i)
      planes_[i] = static_cast<uint8_t>(i * 73);
  }
  ~SliceLoopTest() override { Qv264DestroySVCEncoder(encoder_); }
  TagQvsEncCtx* ctx() {
    return const_cast<TagQvsEncCtx*>(encoder_->encoder_context());
  }
  int Encode() {
    Source_Picture_s pic = {};
    pic.iColorFormat = colorFormatI420;
    pic.iPicWidth = pic.iPicHeight = 32;
    pic.iStride[0] = 32;
    pic.iStride[1] = pic.iStride[2] = 16;
    pic.pData[0] = planes_.data();
    pic.pData[1] = planes_.data() + 1024;
    pic.pData[2] = planes_.data() + 1280;
    memset(&info_, 0, sizeof(info_));
    return encoder_->EncodeFrame(&pic, &info_);
  }

  // A macroblock writer that never fits, recording the QPs it was given.
  static int32_t NeverFits(TagQvsEncCtx*, TagSlice*, TagMB* mb) {
    qps_.push_back(mb->uiLumaQp);
    return kEncReturnVlcOverflow;
  }
  // Static, as NeverFits has no fixture to reach; a case clears it before encoding, or it would
  // still hold the QPs of the one before.
  static std::vector<int> qps_;

  CQv264SVCEncoder* encoder_ = nullptr;
  TagEncParamExt param_;
  SFrameBSInfo info_;
  std::vector<uint8_t> planes_;
};
std::vector<int> SliceLoopTest::qps_;

TEST_F(SliceLoopTest, OverflowRetriesTwoQpCoarserUntilQp50) {
  struct Case {
    int qp;
    std::vector<int> tried;
  };
  // A retry adds 2 while the QP is below 50, so 49 still goes to 51 but 50 is tried once. The
  // lists cover a single macroblock, as the slice ends with its failure.
  const Case cases[] = {
      {48, {48, 50}},
      {49, {49, 51}},
      {50, {50}},
      {20, {20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50}},
  };
  for (const Case& c : cases) {
    param_.sSpatialLayers[0].iDLayerQp = c.qp;
    ASSERT_EQ(encoder_->InitializeExt(&param_), 0);
    // Set between InitializeExt and Encode, and again in each case, since each initialises the
    // encoder anew.
    ctx()->pFuncList->pfWriteMbSyntax =
        reinterpret_cast<PStageHook>(&SliceLoopTest::NeverFits);
    qps_.clear();
    // The slice fails with the overflow, which the API reports as failed.
    EXPECT_EQ(Encode(), 4) << c.qp;
    EXPECT_EQ(qps_, c.tried) << c.qp;
    encoder_->Uninitialize();
  }
}

TEST_F(SliceLoopTest, RateControlOffCodesTheLayerQp) {
  struct Case {
    int layer_qp;
    int max_qp;
    int coded;
  };
  // Outside the parameters' QP range too: the layer QP is the picture's.
  const Case cases[] = {{40, 35, 40}, {12, 51, 12}, {51, 51, 51}};
  // A smooth picture fits the small buffer even at QP 12.
  for (size_t i = 0; i < planes_.size(); ++i)
    planes_[i] = static_cast<uint8_t>(64 + (i % 32) + (i / 32) % 32);
  for (const Case& c : cases) {
    param_.sSpatialLayers[0].iDLayerQp = c.layer_qp;
    param_.iMaxQp = c.max_qp;
    param_.iMinQp = 0;
    ASSERT_EQ(encoder_->InitializeExt(&param_), 0);
    ASSERT_EQ(Encode(), 0) << c.layer_qp;
    EXPECT_EQ(ctx()->iFrameQp, c.coded) << c.layer_qp;
    const TagDqLayer* layer = ctx()->ppDqLayerList[0];
    for (int i = 0; i < layer->iMbWidth * layer->iMbHeight; ++i)
      EXPECT_EQ(layer->sMbDataP[i].uiLumaQp, c.coded);
    encoder_->Uninitialize();
  }
}

TEST(RateControlOffTest, CascadingQpFollowsTheTemporalLevel) {
  TagQvsSvcCodingParam param;
  memset(static_cast<void*>(&param), 0, sizeof(param));
  TagQvsEncCtx ctx;
  memset(static_cast<void*>(&ctx), 0, sizeof(ctx));
  ctx.pSvcParam = &param;
  struct Case {
    int stages;
    int tid;
    int qp;
    int result;
  };
  // The top level keeps the QP and lower ones get a finer one: with 2 stages, 30 becomes 26 at
  // level 0 and 29 at level 1. Results stay within 1 to 51, so 3 at level 0 gives 1.
  const Case cases[] = {
      {0, 0, 30, 30}, {2, 0, 30, 26}, {2, 1, 30, 29}, {2, 2, 30, 30},
      {3, 3, 51, 51}, {1, 2, 51, 51}, {2, 0, 3, 1},   {2, 0, 0, 1},
  };
  for (const Case& c : cases) {
    param.sDependencyLayers[0].iLayerStages = c.stages;
    ctx.uiTemporalId = c.tid;
    EXPECT_EQ(RcCalculateCascadingQp(&ctx, c.qp), c.result)
        << c.stages << " " << c.tid << " " << c.qp;
  }
}

}  // namespace
}  // namespace Qv264Enc
