#include "codec/h264_encoder/mb_qp_offsets.h"

#include "codec/h264_encoder/kernels/pixel_kernels.h"
#include "codec/h264_encoder/param_svc.h"
#include "codec/h264_encoder/picture.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

TEST(MbQpOffsetsTest, RoiAndAqOffsetsMoveTheMacroblockQp) {
  const struct Case {
    float offset, roi_mean, aq_mean;
    bool roi, aq, rate_control;
    int qp, last_qp, expected;
  } kCases[] = {
      // Neither a valid map nor AQ: the rate-control QP.
      {-6, 0, 0, false, false, false, 30, 30, 30},
      {-6, 0, 0, true, false, false, 30, 30, 24},
      {4.4f, 0, 0, true, false, false, 30, 30, 34},
      // Centred by the means: -6 - (-3) = -3.
      {-6, -3, 0, true, false, false, 30, 30, 27},
      {-6, 0, -1.5f, false, true, false, 30, 30, 26},
      // A strong ROI offset keeps the QP within 12..37.
      {-10, 0, 0, true, false, false, 51, 51, 37},
      {-12, 0, 0, true, false, false, 20, 20, 12},
      {-9, 0, 0, true, false, false, 51, 51, 42},
      // Within 0..51.
      {30, 0, 0, true, false, false, 40, 40, 51},
      // With rate control, a change of one keeps the previous QP.
      {-1, 0, 0, true, false, true, 30, 30, 30},
      {-2, 0, 0, true, false, true, 30, 30, 28},
      {-1, 0, 0, true, false, false, 30, 30, 29},
  };
  for (const auto& c : kCases) {
    float offsets[4] = {0, c.offset, 0, 0};
    TagPicture pic = {};
    pic.pQuantOffsets = offsets;
    pic.iMbCount = 4;
    pic.bRoiValid = c.roi;
    pic.fRoiMeanOffset = c.roi_mean;
    pic.fAqMeanOffset = c.aq_mean;
    TagQvsSvcCodingParam param;
    param.bEnableAdaptiveQuant = c.aq;
    TagQvsEncCtx ctx = {};
    ctx.pEncPic = &pic;
    ctx.pSvcParam = &param;
    ctx.iChromaQpIndexOffset = 2;
    TagMB mb = {};
    mb.iMbXY = 1;
    TagSlice slice = {};
    slice.uiLastMbQp = static_cast<uint8_t>(c.last_qp);
    QvsApplyMbQpOffsets(&ctx, &mb, &slice, c.qp, c.rate_control);
    EXPECT_EQ(mb.uiLumaQp, c.expected)
        << c.offset << " " << c.roi_mean << " " << c.qp;
    EXPECT_EQ(mb.uiChromaQp, g_kuiChromaQpTable[std::min(51, c.expected + 2)]);
  }
}

TEST(MbQpOffsetsTest, MacroblockTreeOffsetsMoveTheMacroblockQp) {
  const struct Case {
    bool lowres, rate_control;
    float offset, clipped_mean, picture_mean;
    int expected;
  } kCases[] = {
      // Rate control on: centred by the clipped mean, -3 - (-1) = -2.
      {true, true, -3, -1, -1.2f, 28},
      // Off: the picture QP moves by mean - clipped mean first,
      // trunc(30 + 1 - 1.2) = 29, then the offset applies as it is.
      {true, false, -3, -1, -1.2f, 26},
      {true, false, 2, 0, 0, 32},
      // Without the lowres analysis the tree left nothing to apply.
      {false, true, -3, -1, -1.2f, 30},
  };
  for (const auto& c : kCases) {
    float offsets[2] = {0, c.offset};
    TagPicture pic = {};
    pic.pQuantOffsets = offsets;
    pic.iMbCount = 2;
    pic.fMbtreeMeanOffset = c.picture_mean;
    TagQvsSvcCodingParam param;
    param.bEnableAdaptiveQuant = false;
    param.bEnableMbtree = true;
    TagQvsEncCtx ctx = {};
    ctx.pEncPic = &pic;
    ctx.pSvcParam = &param;
    ctx.bHaveLowres = c.lowres;
    ctx.fClippedMbtreeMean = c.clipped_mean;
    TagMB mb = {};
    mb.iMbXY = 1;
    TagSlice slice = {};
    slice.uiLastMbQp = 40;
    QvsApplyMbQpOffsets(&ctx, &mb, &slice, 30, c.rate_control);
    EXPECT_EQ(mb.uiLumaQp, c.expected) << c.offset << " " << c.rate_control;
  }
}

}  // namespace
}  // namespace Qv264Enc
