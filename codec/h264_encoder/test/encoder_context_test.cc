/*
 * Builds encoder contexts from real coding parameters and checks what initialisation derives from
 * them: buffer sizes, thread count, motion ranges and reference counts. Parameters go through
 * Coding(), then Init(), which fills the fixture's one context pointer; the tests read the
 * context's fields directly. Later tests change a live context and tell an in-place update from a
 * rebuild by the pointer and by values planted beforehand. The context has to be released before
 * Init() is called again, and teardown releases whatever a test leaves behind.
 */
#include "codec/h264_encoder/encoder_context.h"

#include <string.h>

#include <string>

#include "codec/h264_encoder/common/cpu_info.h"
#include "codec/h264_encoder/param_validation.h"
#include "codec/h264_encoder/test/log_capture.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// Coding parameters as the encoder object hands them to initialisation.
TagQvsSvcCodingParam Coding(int width, int height) {
  TagEncParamExt e;
  TagQvsSvcCodingParam::FillDefault(e);
  e.iPicWidth = width;
  e.iPicHeight = height;
  e.iTargetBitrate = 1000000;
  e.iRCMode = RC_MODE_BITRATE;
  e.fMaxFrameRate = 30;
  e.sSpatialLayers[0].iVideoWidth = width;
  e.sSpatialLayers[0].iVideoHeight = height;
  e.sSpatialLayers[0].fFrameRate = 30;
  e.sSpatialLayers[0].iSpatialBitrate = 1000000;
  e.sSpatialLayers[0].iMaxSpatialBitrate = 0;
  e.iNumRefFrame = 1;
  TagQvsSvcCodingParam p;
  p.FillDefault();
  // A failed conversion is recorded but does not stop the test, since a fatal assertion cannot be
  // used in a function that returns a value.
  EXPECT_EQ(0, p.ParamTranscode(e));
  return p;
}

class EncoderContextTest : public ::testing::Test {
 protected:
  // Runs even when a fatal assertion leaves a test early, so the context is still released. The
  // core count is set outside the context and would otherwise carry over into the next test.
  void TearDown() override {
    QvsUninitEncoderExt(&ctx_);
    Qv264Common::Qv264SetLogicalProcessCountForTesting(0);
  }
  int32_t Init(TagQvsSvcCodingParam p) {
    return QvsInitEncoderExt(&ctx_, &p, capture_.log(), nullptr,
                             g_stCodecVersion);
  }
  LogCapture capture_;
  TagQvsEncCtx* ctx_ = nullptr;
};

TEST_F(EncoderContextTest, BuffersAreSizedForTheOutputPath) {
  ASSERT_EQ(0, Init(Coding(1280, 720))) << capture_.Dump();
  // 1280 x 720 x 3/2 + 803, down to a multiple of 4.
  EXPECT_EQ(1383200, LayerFrameBsSize(1280, 720));
  EXPECT_EQ(1383200, ctx_->iLayerFrameBsSize[0]);
  EXPECT_EQ(2 * 1383200 + 800, ctx_->iSliceBufferSize[0]);
  // Room for the one SPS and the two PPSs the constant identifiers need.
  EXPECT_EQ(1383200 + 128 + 32 + 2 * 16, ctx_->pOut->uiSize);
  // The packed output takes the staging buffer with emulation prevention.
  EXPECT_EQ(
      ctx_->pOut->uiSize + ctx_->pOut->uiSize / 2 + 12 * ctx_->pOut->iCountNals,
      ctx_->iFrameBsSize);
  EXPECT_EQ(80 * 45, ctx_->ppDqLayerList[0]->iMbWidth *
                         ctx_->ppDqLayerList[0]->iMbHeight);
  // Before any picture is coded, the reconstruction target is already the first slot of the
  // reference list.
  EXPECT_EQ(ctx_->ppRefPicListExt[0]->pRef[0], ctx_->pDecPic);
}

TEST_F(EncoderContextTest, ThreadsFollowCoresThenSlices) {
  // With 0 threads requested, the expected count is the least of cores, slices and 4: 8 cores and
  // 8 slices give 4. Filtering is requested as 0 and becomes 2, which leaves slice edges
  // unfiltered, once more than one thread runs; 4 slices on 1 core keep 0.
  struct Case {
    int cores;
    int threads;  // requested
    SliceModeEnum mode;
    uint32_t slices;
    int expected_threads;
    int expected_deblocking;
  } const kCases[] = {
      {8, 0, SM_SINGLE_SLICE, 1, 1, 0},
      {8, 0, SM_FIXEDSLCNUM_SLICE, 2, 2, 2},
      {8, 0, SM_FIXEDSLCNUM_SLICE, 4, 4, 2},
      {8, 0, SM_FIXEDSLCNUM_SLICE, 8, 4, 2},
      {1, 0, SM_FIXEDSLCNUM_SLICE, 4, 1, 0},
      {8, 3, SM_FIXEDSLCNUM_SLICE, 4, 3, 2},
  };
  for (const auto& c : kCases) {
    // Must precede Init(), which derives the thread count from it.
    Qv264Common::Qv264SetLogicalProcessCountForTesting(c.cores);
    TagQvsSvcCodingParam p = Coding(640, 480);
    p.iMultipleThreadIdc = static_cast<uint16_t>(c.threads);
    p.iLoopFilterDisableIdc = 0;
    p.sSpatialLayers[0].sSliceArgument.uiSliceMode = c.mode;
    p.sSpatialLayers[0].sSliceArgument.uiSliceNum = c.slices;
    ASSERT_EQ(0, Init(p)) << capture_.Dump();
    EXPECT_EQ(c.expected_threads, ctx_->iActiveThreadsNum)
        << c.cores << " cores, " << c.slices << " slices";
    EXPECT_EQ(c.expected_deblocking, ctx_->pSvcParam->iLoopFilterDisableIdc)
        << c.slices;
    QvsUninitEncoderExt(&ctx_);
  }
}

TEST_F(EncoderContextTest, MotionRangesFollowUsageAndLevel) {
  // In both rows the difference range is twice one more than the vector range: 2 * (64 + 1) = 130
  // and 2 * (504 + 1) = 1010.
  struct Case {
    EUsageType usage;
    int layers;
    int mv, mvd;
  } const kCases[] = {
      {CAMERA_VIDEO_LIVE, 1, 64, 130},
      {SCREEN_CONTENT_NEW, 1, 504, 1010},
  };
  for (const auto& c : kCases) {
    TagQvsSvcCodingParam p = Coding(640, 480);
    p.iUsageType = c.usage;
    p.sSpatialLayers[0].uiLevelIdc = LEVEL_5_2;
    int32_t mv = 0, mvd = 0;
    GetMvMvdRange(&p, &mv, &mvd);
    EXPECT_EQ(c.mv, mv) << c.usage;
    EXPECT_EQ(c.mvd, mvd) << c.usage;
  }
  ASSERT_EQ(0, Init(Coding(320, 240)));
  EXPECT_EQ(64, ctx_->iMvRange);
  // 513 entries, as many as there are quarter-sample values from -256 to 256.
  EXPECT_EQ(8 * 64 + 1, ctx_->iMvdCostTableStride);
}

TEST_F(EncoderContextTest, EveryByteGoesBackOnRelease) {
  struct Case {
    int width, height;
    SliceModeEnum mode;
    uint32_t slices;
    int entropy;
    bool background;
  } const kCases[] = {
      {320, 240, SM_SINGLE_SLICE, 1, 0, false},
      {1280, 720, SM_FIXEDSLCNUM_SLICE, 4, 1, true},
      {640, 360, SM_SIZELIMITED_SLICE, 0, 1, false},
      {176, 144, SM_FIXEDSLCNUM_SLICE, 2, 0, true},
  };
  Qv264Common::Qv264SetLogicalProcessCountForTesting(4);
  for (const auto& c : kCases) {
    TagQvsSvcCodingParam p = Coding(c.width, c.height);
    p.iMultipleThreadIdc = 0;
    p.iEntropyCodingModeFlag = c.entropy;
    p.bEnableBackgroundDetection = c.background;
    p.sSpatialLayers[0].sSliceArgument.uiSliceMode = c.mode;
    p.sSpatialLayers[0].sSliceArgument.uiSliceNum = c.slices;
    p.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = 1500;
    // Without this, the zero-bytes line of an earlier round would satisfy the check below.
    capture_.Clear();
    ASSERT_EQ(0, Init(p)) << capture_.Dump();
    EXPECT_GT(ctx_->pMemAlign->QvsGetMemoryUsage(), 0u);
    QvsUninitEncoderExt(&ctx_);
    // The allocator can no longer be asked through the null context, so the final usage is read
    // from the log.
    EXPECT_EQ(nullptr, ctx_);
    EXPECT_TRUE(capture_.Has(
        Qv264Common::kQv264LogInfo,
        "FreeMemorySvc(), verify memory usage (0 bytes) after free.."))
        << c.width << "x" << c.height << "\n"
        << capture_.Dump();
  }
}

TEST_F(EncoderContextTest, BitRateChangesInPlaceAndSizeChangeResets) {
  ASSERT_EQ(0, Init(Coding(640, 480)));
  // Marker values that a freshly built context would not hold by chance; they must survive the
  // reset below.
  ctx_->sEncoderStatistics[0].uiInputFrameCount = 77;
  ctx_->pSvcParam->sDependencyLayers[0].uiIdrPicId = 5;
  TagQvsEncCtx* before = ctx_;

  TagQvsSvcCodingParam rate = Coding(640, 480);
  rate.iTargetBitrate = 800000;
  rate.sSpatialLayers[0].iSpatialBitrate = 800000;
  // Starts true so that the false expected below proves the call wrote it.
  bool reset = true;
  EXPECT_EQ(0, QvsEncoderParamAdjust(&ctx_, &rate, &reset));
  EXPECT_FALSE(reset);
  EXPECT_EQ(before, ctx_);
  EXPECT_EQ(800000, ctx_->pSvcParam->iTargetBitrate);

  TagQvsSvcCodingParam size = Coding(320, 240);
  EXPECT_EQ(0, QvsEncoderParamAdjust(&ctx_, &size, &reset));
  EXPECT_TRUE(reset);
  // The pointers are not compared here, because a rebuilt context may land at the old address.
  ASSERT_NE(nullptr, ctx_);
  EXPECT_EQ(320, ctx_->pSvcParam->iPicWidth);
  EXPECT_EQ(77u, ctx_->sEncoderStatistics[0].uiInputFrameCount);
  EXPECT_EQ(5, ctx_->pSvcParam->sDependencyLayers[0].uiIdrPicId);
}

TEST_F(EncoderContextTest, RefusedChangeKeepsTheContext) {
  ASSERT_EQ(0, Init(Coding(640, 480)));
  TagQvsEncCtx* before = ctx_;
  TagQvsSvcCodingParam usage = Coding(640, 480);
  usage.iUsageType = SCREEN_CONTENT_NEW;
  EXPECT_EQ(kEncReturnUnsupportedPara, QvsEncoderParamAdjust(&ctx_, &usage));
  EXPECT_EQ(before, ctx_);
  EXPECT_EQ(CAMERA_VIDEO_LIVE, ctx_->pSvcParam->iUsageType);
  TagQvsSvcCodingParam bad = Coding(640, 480);
  // Zeroed after Coding(), which expects its own conversion to succeed.
  bad.iPicWidth = 0;
  bad.sSpatialLayers[0].iVideoWidth = 0;
  EXPECT_NE(0, QvsEncoderParamAdjust(&ctx_, &bad));
  // A refusal has to come before the old context is touched: both pointer and width stay as they
  // were.
  EXPECT_EQ(before, ctx_);
  EXPECT_EQ(640, ctx_->pSvcParam->iPicWidth);
}

TEST_F(EncoderContextTest, LongTermReferencesComeInNines) {
  TagQvsSvcCodingParam p = Coding(320, 240);
  p.bEnableRefCtrl = true;  // long-term references need reference control
  ASSERT_EQ(0, Init(p));
  // Asks for 2 long-term references and gets 9; the total of at least 10 leaves room for a
  // short-term one.
  SLTRConfig config = {true, 2};
  EXPECT_EQ(0, QvsEncoderApplyLTR(capture_.log(), &ctx_, &config));
  ASSERT_NE(nullptr, ctx_);
  EXPECT_TRUE(ctx_->pSvcParam->bEnableLongTermReference);
  EXPECT_EQ(9, ctx_->pSvcParam->iLTRRefNum);
  EXPECT_GE(ctx_->pSvcParam->iNumRefFrame, 10);
}

}  // namespace
}  // namespace Qv264Enc
