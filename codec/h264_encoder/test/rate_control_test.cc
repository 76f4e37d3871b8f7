#include "codec/h264_encoder/rate_control.h"

#include <string.h>

#include <vector>

#include "codec/h264_encoder/svc_encoder.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace rate_control_test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A textured picture that moves by a few samples each frame, so that every
// P picture has something to code.
class MovingSource {
 public:
  MovingSource() : data_(kWidth * kHeight * 3 / 2) {}

  Source_Picture_s Next(long long timestamp) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int u = x + 3 * frame_, v = y + frame_;
        data_[y * kWidth + x] =
            static_cast<uint8_t>(((u * 7) ^ (v * 13)) + ((u / 9) * (v / 7)));
      }
    }
    uint8_t* chroma = data_.data() + kWidth * kHeight;
    for (int i = 0; i < kWidth * kHeight / 2; ++i)
      chroma[i] = static_cast<uint8_t>(128 + ((i / 37 + frame_) & 15));
    ++frame_;
    Source_Picture_s pic{};
    pic.iColorFormat = colorFormatI420;
    pic.iPicWidth = kWidth;
    pic.iPicHeight = kHeight;
    pic.iStride[0] = kWidth;
    pic.iStride[1] = pic.iStride[2] = kWidth / 2;
    pic.pData[0] = data_.data();
    pic.pData[1] = chroma;
    pic.pData[2] = chroma + (kWidth / 2) * (kHeight / 2);
    pic.uiTimeStamp = timestamp;
    return pic;
  }

 private:
  std::vector<uint8_t> data_;
  int frame_ = 0;
};

class RateControlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Qv264CreateSVCEncoder(&encoder_), 0); }
  void TearDown() override { Qv264DestroySVCEncoder(encoder_); }

  void Init(RC_MODES mode, int bitrate) {
    TagEncParamExt e;
    encoder_->GetDefaultParams(&e);
    e.iPicWidth = kWidth;
    e.iPicHeight = kHeight;
    e.iTargetBitrate = bitrate;
    e.iRCMode = mode;
    e.fMaxFrameRate = 30;
    e.sSpatialLayers[0].iSpatialBitrate = bitrate;
    e.sSpatialLayers[0].iMaxSpatialBitrate = 2 * bitrate;
    ASSERT_EQ(encoder_->InitializeExt(&e), 0);
  }

  // Bytes of `count` pictures at 30 pictures/s from `first`.
  long long Encode(int first, int count) {
    long long bytes = 0;
    for (int n = first; n < first + count; ++n) {
      Source_Picture_s pic = source_.Next(n * 1000LL / 30);
      SFrameBSInfo info = {};
      EXPECT_EQ(encoder_->EncodeFrame(&pic, &info), 0);
      bytes += info.iFrameSizeInBytes;
    }
    return bytes;
  }

  TagQvsEncCtx* Ctx() {
    return const_cast<TagQvsEncCtx*>(encoder_->encoder_context());
  }

  CQv264SVCEncoder* encoder_ = nullptr;
  MovingSource source_;
};

TEST(RateControlFormulaTest, QStepToQp) {
  const struct {
    int qstep, qp;
  } kCases[] = {{63, 0}, {0, 0}, {64, 0}, {100, 4}, {200, 10}, {22807, 51}};
  for (const auto& c : kCases)
    EXPECT_EQ(RcConvertQStep2Qp(c.qstep), c.qp) << c.qstep;
  EXPECT_EQ(g_kiQpToQstepTable[0], 63);
  EXPECT_EQ(g_kiQpToQstepTable[4], 100);
  EXPECT_EQ(g_kiQpToQstepTable[51], 22807);
  for (int qp = 0; qp < 52; ++qp)
    EXPECT_EQ(RcConvertQStep2Qp(g_kiQpToQstepTable[qp]), qp) << qp;
}

TEST(RateControlFormulaTest, TimestampsThatGoBackOrRepeatAreMovedOn) {
  const struct {
    long long timestamp, last;
    float fps;
    long long expected;
  } kCases[] = {
      {100, 66, 30, 100},  // later: kept
      {50, 66, 30, 99},    // backwards: last + 1000 / 30
      {66, 66, 30, 99},    // repeated
      {0, 66, 30, 99},     // zero after a real one
      {0, -1, 30, 0},      // zero first: kept
      {10, 20, 0, 1020},   // frame rate 0 counts as 1
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GetTimestampForRc(c.timestamp, c.last, c.fps), c.expected)
        << c.timestamp << " after " << c.last;
  }
}

TEST_F(RateControlTest, TimestampBufferDrainsOnePictureOnBadSteps) {
  Init(RC_MODE_TIMESTAMP, 300000);
  Encode(0, 3);
  TagQvsRc* rc = RcOfLayer(Ctx(), 0);
  const struct {
    long long step;
    long long drained;
  } kCases[] = {
      {33, 9900},      // normal: 33 ms of the bit rate
      {-500, 10000},   // backwards: one picture (33 ms)
      {5000, 10000},   // a gap above a second: one picture
      {1000, 300000},  // exactly a second is taken as it is
  };
  for (const auto& c : kCases) {
    rc->iBufferFullnessSkip = 1000000;
    rc->iLastRcTimestamp = 10000;
    QvsRcFrameDelayJudgeTimeStamp(Ctx(), 10000 + c.step, 0);
    EXPECT_NEAR(1000000 - rc->iBufferFullnessSkip, c.drained, 100) << c.step;
  }
  // Never below a quarter second of the bit rate.
  rc->iBufferFullnessSkip = 0;
  for (int i = 0; i < 10; ++i) {
    rc->iLastRcTimestamp = 10000;
    QvsRcFrameDelayJudgeTimeStamp(Ctx(), 10900, 0);
  }
  EXPECT_EQ(rc->iBufferFullnessSkip, -300000 / 4);
}

TEST_F(RateControlTest,
       OneTemporalLayerMakesAVirtualGopOfEightLevelZeroPictures) {
  Init(RC_MODE_BITRATE, 300000);
  Encode(0, 2);
  TagQvsRc* rc = RcOfLayer(Ctx(), 0);
  EXPECT_EQ(rc->iTlGopLength, 1);
  EXPECT_EQ(rc->iGopsPerVGop, 8);
  EXPECT_DOUBLE_EQ(rc->dLevelWeight[0], 1.0);
  for (uint8_t tid : rc->uiWindowTids)
    EXPECT_EQ(tid, 0);
  EXPECT_EQ(rc->iAvgFrameBits, 10000);
  // The ninth picture starts the next virtual GOP of 8 x a0 pictures.
  Encode(2, 7);
  EXPECT_EQ(rc->iGopInVGop, 1);
  EXPECT_NEAR(rc->iVGopWeightLeft + rc->pTemporalOverRc[0].iLevelWeight,
              8 * 2000 * rc->dLevelShare[0], 8);
}

TEST_F(RateControlTest, OutputFollowsTheBitRateInEachMode) {
  const struct {
    RC_MODES mode;
    int bitrate;
  } kCases[] = {{RC_MODE_BITRATE, 300000},
                {RC_MODE_BITRATE, 600000},
                {RC_MODE_TIMESTAMP, 300000},
                {RC_MODE_TIMESTAMP, 600000}};
  for (const auto& c : kCases) {
    TearDown();
    SetUp();
    Init(c.mode, c.bitrate);
    // Over the intra period of 5 s, which pays back the I picture.
    const long long bytes = Encode(0, 150);
    const double rate = bytes * 8.0 * 30 / 150;
    EXPECT_NEAR(rate / c.bitrate, 1.0, 0.10)
        << "mode " << c.mode << " at " << c.bitrate;
  }
}

TEST_F(RateControlTest, ABitRateChangeMovesTheOutputToTheNewTarget) {
  Init(RC_MODE_TIMESTAMP, 250000);
  const long long before = Encode(0, 150);
  SLayerBitrate rate = {0, 1000000};
  ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_MAX_BITRATE, &rate), 0);
  rate.iBitrate = 500000;
  ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_BITRATE, &rate), 0);
  Encode(150, 30);  // settling
  const long long after = Encode(180, 120);
  EXPECT_NEAR(before * 8.0 * 30 / 150 / 250000, 1.0, 0.10);
  EXPECT_NEAR(after * 8.0 * 30 / 120 / 500000, 1.0, 0.10);
}

TEST_F(RateControlTest, BufferBasedModeStepsWithTheDeliveryFlag) {
  Init(RC_MODE_BUFFER_BASED, 300000);
  Encode(0, 1);
  const int first = Ctx()->iGlobalQp;
  SDeliveryFlag status = {};
  status.bDeliveryFlag = false;
  Encode(1, 1);
  EXPECT_EQ(Ctx()->iGlobalQp, first - 1);
  ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_DELIVERY_STATUS, &status), 0);
  Encode(2, 1);
  EXPECT_EQ(Ctx()->iGlobalQp, first + 1);
}

}  // namespace
}  // namespace rate_control_test
}  // namespace Qv264Enc
