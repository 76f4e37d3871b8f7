#include "codec/h264_encoder/slice_balancing.h"

#include <string.h>

#include <vector>

#include "codec/h264_encoder/rate_control.h"
#include "codec/h264_encoder/slice_coding.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// An encoder of 320x192 (240 macroblocks, rows of 20) in `slices` fixed
// slices on four threads with load balancing.
class SliceBalancingTest : public testing::Test {
 protected:
  void Init(int slices, int rc_mode = RC_MODE_OFF) {
    Qv264CreateSVCEncoder(&encoder_);
    TagEncParamExt param;
    encoder_->GetDefaultParams(&param);
    param.iPicWidth = 320;
    param.iPicHeight = 192;
    param.fMaxFrameRate = 30;
    param.iTargetBitrate = 600000;
    param.iRCMode = static_cast<RC_MODES>(rc_mode);
    param.iMultipleThreadIdc = 4;
    param.bSliceLoadBalancing = true;
    SSpatialLayerConfig& layer = param.sSpatialLayers[0];
    layer.iVideoWidth = 320;
    layer.iVideoHeight = 192;
    layer.fFrameRate = 30;
    layer.iSpatialBitrate = 600000;
    layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    layer.sSliceArgument.uiSliceNum = static_cast<uint32_t>(slices);
    ASSERT_EQ(encoder_->InitializeExt(&param), 0);
    ctx_ = const_cast<TagQvsEncCtx*>(encoder_->encoder_context());
    layer_ = ctx_->ppDqLayerList[0];
  }
  void TearDown() override {
    if (encoder_)
      Qv264DestroySVCEncoder(encoder_);
  }
  // A flat grey picture: the rate control's groups are known after it.
  int EncodeFlatPicture() {
    std::vector<uint8_t> planes(320 * 192 * 3 / 2, 100);
    Source_Picture_s pic = {};
    pic.iColorFormat = colorFormatI420;
    pic.iPicWidth = 320;
    pic.iPicHeight = 192;
    pic.iStride[0] = 320;
    pic.iStride[1] = pic.iStride[2] = 160;
    pic.pData[0] = planes.data();
    pic.pData[1] = pic.pData[0] + 320 * 192;
    pic.pData[2] = pic.pData[1] + 160 * 96;
    SFrameBSInfo info;
    memset(&info, 0, sizeof(info));
    return encoder_->EncodeFrame(&pic, &info);
  }
  void SetTimes(const std::vector<uint32_t>& times) {
    for (size_t s = 0; s < times.size(); ++s)
      layer_->sSliceBuffer[s].uiSliceConsumeTime = times[s];
  }
  std::vector<int32_t> Counts() const {
    const int n = GetCurrentSliceNum(layer_);
    return std::vector<int32_t>(layer_->pCountMbNumInSlice,
                                layer_->pCountMbNumInSlice + n);
  }

  CQv264SVCEncoder* encoder_ = nullptr;
  TagQvsEncCtx* ctx_ = nullptr;
  TagDqLayer* layer_ = nullptr;
};

TEST_F(SliceBalancingTest, SpreadOfTheSliceTimesDecides) {
  Init(4);
  const struct {
    std::vector<uint32_t> times;
    bool adjust;
  } kCases[] = {
      // d = sqrt(3 (1/6 - 1/4)^2 / 4) = 0.072 > 0.021501
      {{10, 10, 10, 30}, true},
      {{10, 10, 10, 10}, false},
      {{0, 0, 0, 0}, false},
      // The last slice's own term is not counted.
      {{20, 20, 20, 21}, false},
  };
  for (const auto& c : kCases) {
    SetTimes(c.times);
    EXPECT_EQ(NeedDynamicAdjust(layer_->sSliceBuffer, 4), c.adjust)
        << c.times[3];
  }
  EXPECT_FALSE(NeedDynamicAdjust(nullptr, 4));
  // Two slices: 10/11 stays within 0.020001, 10/12 does not.
  SetTimes({10, 11});
  EXPECT_FALSE(NeedDynamicAdjust(layer_->sSliceBuffer, 2));
  SetTimes({10, 12});
  EXPECT_TRUE(NeedDynamicAdjust(layer_->sSliceBuffer, 2));
}

TEST_F(SliceBalancingTest, SlowSlicesGiveMacroblocksToFastOnes) {
  Init(4);
  ASSERT_EQ(Counts(), (std::vector<int32_t>{60, 60, 60, 60}));
  EXPECT_TRUE(SliceBalancingWanted(ctx_, 0));
  SetTimes({10, 10, 10, 30});
  CalcSliceComplexRatio(layer_);
  for (int s = 0; s < 4; ++s)
    EXPECT_EQ(layer_->sSliceBuffer[s].iSliceComplexRatio, s < 3 ? 30 : 10);
  EXPECT_TRUE(AdjustBaseLayer(ctx_));
  // 72 each (30 % of 240), the last slice the 24 left, at least a row.
  EXPECT_EQ(Counts(), (std::vector<int32_t>{72, 72, 72, 24}));
  EXPECT_TRUE(layer_->bSliceLayoutChanged);
  EXPECT_EQ(layer_->pFirstMbIdxOfSlice[3], 216);
  EXPECT_EQ(QvsMbToSliceIdc(layer_, 71), 0);
  EXPECT_EQ(QvsMbToSliceIdc(layer_, 72), 1);
  EXPECT_EQ(QvsMbToSliceIdc(layer_, 239), 3);
  // The same times again change nothing more.
  CalcSliceComplexRatio(layer_);
  SetTimes({10, 10, 10, 10});
  EXPECT_FALSE(AdjustBaseLayer(ctx_));
  EXPECT_FALSE(layer_->bSliceLayoutChanged);
}

// The ratios follow the slices' speed shares over pictures: the first
// picture's shares as they are, then half-way from the ratios before at
// each picture, so that one picture's times move a layout half as far and
// times that last move it all the way within a few pictures.
TEST_F(SliceBalancingTest, RatiosFollowTheSpeedSharesOverPictures) {
  Init(4);
  auto ratios = [&] {
    std::vector<int32_t> r;
    for (int s = 0; s < 4; ++s)
      r.push_back(layer_->sSliceBuffer[s].iSliceComplexRatio);
    return r;
  };
  SetTimes({10, 10, 10, 10});
  CalcSliceComplexRatio(layer_);
  EXPECT_EQ(ratios(), (std::vector<int32_t>{25, 25, 25, 25}));
  // Shares of 30, 30, 30 and 10 from here on.
  SetTimes({10, 10, 10, 30});
  CalcSliceComplexRatio(layer_);
  EXPECT_EQ(ratios(), (std::vector<int32_t>{28, 28, 28, 17}));
  CalcSliceComplexRatio(layer_);
  EXPECT_EQ(ratios(), (std::vector<int32_t>{29, 29, 29, 13}));
  // Rounded towards the shares, the ratios reach them and stay.
  for (int picture = 0; picture < 3; ++picture)
    CalcSliceComplexRatio(layer_);
  EXPECT_EQ(ratios(), (std::vector<int32_t>{30, 30, 30, 10}));
  CalcSliceComplexRatio(layer_);
  EXPECT_EQ(ratios(), (std::vector<int32_t>{30, 30, 30, 10}));
  // The half-way layout of one picture: 28 % of 240 each (67), the rest.
  Qv264DestroySVCEncoder(encoder_);
  Init(4);
  SetTimes({10, 10, 10, 10});
  CalcSliceComplexRatio(layer_);
  SetTimes({10, 10, 10, 30});
  CalcSliceComplexRatio(layer_);
  EXPECT_TRUE(AdjustBaseLayer(ctx_));
  EXPECT_EQ(Counts(), (std::vector<int32_t>{67, 67, 67, 39}));
}

TEST_F(SliceBalancingTest, AnOddSliceCountIsNeverResized) {
  Init(3);
  const std::vector<int32_t> before = Counts();
  SetTimes({10, 10, 40});
  CalcSliceComplexRatio(layer_);
  ASSERT_TRUE(NeedDynamicAdjust(layer_->sSliceBuffer, 3));
  EXPECT_FALSE(AdjustBaseLayer(ctx_));
  EXPECT_EQ(Counts(), before);
}

TEST_F(SliceBalancingTest, RateControlResizesInWholeGroups) {
  Init(4, RC_MODE_BITRATE);
  // The groups are known after the first picture.
  ASSERT_EQ(EncodeFlatPicture(), 0);
  const int32_t gom = RcOfLayer(ctx_, 0)->iGomMbs;
  ASSERT_GT(gom, 1);
  SetTimes({10, 10, 10, 30});
  CalcSliceComplexRatio(layer_);
  AdjustBaseLayer(ctx_);
  const std::vector<int32_t> counts = Counts();
  int32_t sum = 0;
  for (size_t s = 0; s < counts.size(); ++s) {
    EXPECT_GE(counts[s], gom) << s;
    if (s + 1 < counts.size()) {
      EXPECT_EQ(counts[s] % gom, 0) << s;
    }
    sum += counts[s];
  }
  EXPECT_EQ(sum, 240);
}

// Groups of one row (20 macroblocks) here; each target goes to the nearest
// whole group, so the remainders do not all pile onto the last slice.
TEST_F(SliceBalancingTest, RateControlRoundsToTheNearestGroup) {
  const struct {
    std::vector<uint32_t> times;
    std::vector<int32_t> counts;
  } kCases[] = {
      // Targets 72, 72, 72 (ideal last 24); the third keeps a group for
      // the last.
      {{10, 10, 10, 30}, {80, 80, 60, 20}},
      // Targets 24, 72, 72 (ideal last 72).
      {{30, 10, 10, 10}, {20, 80, 80, 60}},
  };
  for (const auto& c : kCases) {
    Init(4, RC_MODE_BITRATE);
    ASSERT_EQ(EncodeFlatPicture(), 0);
    ASSERT_EQ(RcOfLayer(ctx_, 0)->iGomMbs, 20);
    // The picture's own times may have moved the slices already, and are
    // remembered in the ratios.
    const int32_t even[] = {60, 60, 60, 60};
    DynamicAdjustSlicePEncCtxAll(layer_, even);
    for (int s = 0; s < 4; ++s)
      layer_->sSliceBuffer[s].iSliceComplexRatio = 0;
    SetTimes(c.times);
    CalcSliceComplexRatio(layer_);
    EXPECT_TRUE(AdjustBaseLayer(ctx_)) << c.times[0];
    EXPECT_EQ(Counts(), c.counts) << c.times[0];
    Qv264DestroySVCEncoder(encoder_);
    encoder_ = nullptr;
  }
}

}  // namespace
}  // namespace Qv264Enc
