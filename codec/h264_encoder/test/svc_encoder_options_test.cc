/*
 * Exercises the SVC encoder's SetOption and GetOption calls through a fixture that gives every
 * test its own encoder, a default parameter set and a log capture. A test may change the
 * parameters first, then initialises the encoder, sets options and checks three things: the return
 * code, the value read back and the text the encoder logged. In the cases here, 2 is the result
 * for a rejected argument and 5 for an option used before initialisation. Some refused or adjusted
 * values still return 0, so there the log or the stored value is what tells the outcome.
 */
#include <string.h>

#include <vector>

#include "codec/h264_encoder/svc_encoder.h"
#include "codec/h264_encoder/test/log_capture.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace svc_encoder_options_test {
namespace {

using Qv264Common::kQv264LogError;
using Qv264Common::kQv264LogInfo;
using Qv264Common::Qv264TraceCallback;

constexpr int kW = 64, kH = 48;

// The constructor leaves the encoder created but not initialised, so that a test can still edit
// ext_ before it calls Init(). Trace options go in at once because they are accepted in that
// state, which lets the capture see messages from initialisation too.
class EncoderOptionsTest : public testing::Test {
 protected:
  EncoderOptionsTest() {
    EXPECT_EQ(Qv264CreateSVCEncoder(&encoder_), 0);
    int level = Qv264Common::kQv264LogDetail;
    Qv264TraceCallback callback = &LogCapture::OnLine;
    // The option takes the address of the context pointer, hence this local variable, just as the
    // callback is passed by address.
    void* context = &capture_;
    encoder_->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level);
    encoder_->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK, &callback);
    encoder_->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK_CONTEXT, &context);
    // Defaults are filled in first so that the assignments below are not overwritten.
    TagQvsSvcCodingParam::FillDefault(ext_);
    ext_.iPicWidth = kW;
    ext_.iPicHeight = kH;
    ext_.iTargetBitrate = 300000;
    ext_.iRCMode = RC_MODE_OFF;
    ext_.fMaxFrameRate = 30;
    ext_.iLoopFilterDisableIdc = 1;
  }
  // The destructor body runs before the members are destroyed, so capture_ still exists while the
  // encoder that holds its address is torn down.
  ~EncoderOptionsTest() override { Qv264DestroySVCEncoder(encoder_); }

  void Init() { ASSERT_EQ(encoder_->InitializeExt(&ext_), 0); }
  // Reads the encoder's own live parameters instead of going through GetOption. The tests call it
  // only after Init().
  const TagQvsSvcCodingParam& param() const {
    return *encoder_->encoder_context()->pSvcParam;
  }
  // Encodes one flat grey I420 picture stamped with ts, in milliseconds, and returns the encoder's
  // result. The buffer is shared by all calls: 64 * 48 * 3 / 2 = 4608 bytes, with luma at 0, the
  // first chroma plane at 3072 and the second at 3840.
  int Encode(int64_t ts) {
    static std::vector<uint8_t> planes(kW * kH * 3 / 2, 100);
    Source_Picture_s pic = {};
    pic.iColorFormat = colorFormatI420;
    pic.iPicWidth = kW;
    pic.iPicHeight = kH;
    pic.iStride[0] = kW;
    pic.iStride[1] = pic.iStride[2] = kW / 2;
    pic.pData[0] = planes.data();
    pic.pData[1] = pic.pData[0] + kW * kH;
    pic.pData[2] = pic.pData[1] + kW * kH / 4;
    pic.uiTimeStamp = ts;
    SFrameBSInfo info;
    memset(&info, 0, sizeof(info));
    return encoder_->EncodeFrame(&pic, &info);
  }

  LogCapture capture_;
  CQv264SVCEncoder* encoder_ = nullptr;
  TagEncParamExt ext_;
};

TEST_F(EncoderOptionsTest, OnlyTraceOptionsBeforeInitialisation) {
  int level = 2;
  float rate = 10;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level), 0);
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_FRAME_RATE, &rate), 5);
  EXPECT_EQ(encoder_->GetOption(ENCODER_OPTION_FRAME_RATE, &rate), 5);
  // Running the same checks before and after Init() shows that a null value or an unknown option
  // number gives 2 in both states, so argument errors take precedence over the 5 for a missing
  // initialisation.
  for (bool initialised : {false, true}) {
    if (initialised)
      Init();
    EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_FRAME_RATE, nullptr), 2);
    EXPECT_EQ(encoder_->GetOption(ENCODER_OPTION_FRAME_RATE, nullptr), 2);
    EXPECT_EQ(encoder_->SetOption(static_cast<ENCODER_OPTION>(32), &level), 2);
    EXPECT_EQ(encoder_->GetOption(static_cast<ENCODER_OPTION>(32), &level), 2);
  }
}

TEST_F(EncoderOptionsTest, FrameRateIsKeptWithinOneToSixty) {
  Init();
  // The order of the rows matters, since a rejected rate leaves the earlier one in force: 0.5 is
  // raised to 1, then 0 and -3 fail with 2 and the rate read back is still 1.
  struct Case {
    float set;
    int result;
    float want;
  } const kCases[] = {
      {120, 0, 60}, {0.5f, 0, 1}, {0, 2, 1}, {-3, 2, 1}, {24, 0, 24}};
  for (const auto& c : kCases) {
    float v = c.set;
    EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_FRAME_RATE, &v), c.result)
        << c.set;
    float got = 0;
    ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_FRAME_RATE, &got), 0);
    EXPECT_EQ(got, c.want) << c.set;
  }
}

TEST_F(EncoderOptionsTest, BitRateOfALayerOrOfAll) {
  ext_.sSpatialLayers[0].iSpatialBitrate = 300000;
  Init();
  // Layer number 4 addresses all layers together, so both the total and the single layer's share
  // move from 300000 to 400000.
  SLayerBitrate all = {4, 400000};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_BITRATE, &all), 0)
      << capture_.Dump();
  EXPECT_EQ(param().iTargetBitrate, 400000);
  // One layer carries all of it after the rescale.
  EXPECT_EQ(param().sSpatialLayers[0].iSpatialBitrate, 400000);
  SLayerBitrate got = {0, 0};
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_BITRATE, &got), 0);
  EXPECT_EQ(got.iBitrate, 400000);
  struct Case {
    int layer, rate, result;
    const char* log;
  } const kCases[] = {
      {5, 100000, 2, "ENCODER_OPTION_BITRATE,iLayer = 5"},
      {0, 0, 2, "ENCODER_OPTION_BITRATE,iBitrate = 0"},
      {0, 200000, 0, "layerId= 0,iSpatialBitrate = 200000"},
  };
  for (const auto& c : kCases) {
    // Cleared for each case so that a match can only come from the call under test.
    capture_.Clear();
    SLayerBitrate r = {c.layer, c.rate};
    EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_BITRATE, &r), c.result)
        << c.log;
    EXPECT_TRUE(capture_.HasPart(c.log)) << capture_.Dump();
  }
  // Only the last case was accepted, so its rate is the one that stands.
  EXPECT_EQ(param().sSpatialLayers[0].iSpatialBitrate, 200000);
  got = {5, 0};
  EXPECT_EQ(encoder_->GetOption(ENCODER_OPTION_BITRATE, &got), 2);
  SLayerBitrate max = {0, 450000};
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_MAX_BITRATE, &max), 0);
  got = {0, 0};
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_MAX_BITRATE, &got), 0);
  EXPECT_EQ(got.iBitrate, 450000);
}

TEST_F(EncoderOptionsTest, NegativeIdrIntervalMeansNoPeriod) {
  Init();
  int v = -5;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_IDR_INTERVAL, &v), 0);
  // Starts at -1 so that reading 0 proves GetOption wrote the value.
  int got = -1;
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_IDR_INTERVAL, &got), 0);
  EXPECT_EQ(got, 0);
  v = 60;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_IDR_INTERVAL, &v), 0);
  EXPECT_TRUE(capture_.HasPart("uiIntraPeriod updated to 60"));
}

// Each row needs a new encoder, because the starting strategy is taken from ext_ at
// initialisation. A target of 4 returns 0 like a success, yet the strategy stays as it was and
// only the log shows it.
TEST_F(EncoderOptionsTest, IdentifierStrategyChangesOnlyBetweenSimpleOnes) {
  struct Case {
    EParameterSetStrategy from;
    int to, result;
    EParameterSetStrategy after;
    const char* log;
  } const kCases[] = {
      {INCREASING_ID, 0, 0, CONSTANT_ID, "eSpsPpsIdStrategy = 0"},
      {SPS_PPS_LISTING, 1, 2, SPS_PPS_LISTING, "NOT allowed"},
      {INCREASING_ID, 6, 2, INCREASING_ID, "NOT allowed"},
      {INCREASING_ID, 4, 0, INCREASING_ID, "not in valid range"},
  };
  for (const auto& c : kCases) {
    Qv264DestroySVCEncoder(encoder_);
    capture_.Clear();
    ASSERT_EQ(Qv264CreateSVCEncoder(&encoder_), 0);
    // Trace settings belong to the encoder instance, so the new one has to be given them again.
    int level = Qv264Common::kQv264LogDetail;
    Qv264TraceCallback callback = &LogCapture::OnLine;
    void* context = &capture_;
    encoder_->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level);
    encoder_->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK, &callback);
    encoder_->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK_CONTEXT, &context);
    ext_.eSpsPpsIdStrategy = c.from;
    Init();
    int to = c.to;
    EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_PARAMSET_ID_STRATEGY, &to),
              c.result)
        << c.from << "->" << c.to;
    EXPECT_EQ(param().eSpsPpsIdStrategy, c.after) << c.from << "->" << c.to;
    EXPECT_TRUE(capture_.HasPart(c.log)) << capture_.Dump();
  }
}

TEST_F(EncoderOptionsTest, BaseAndExtendedParametersGoBothWays) {
  Init();
  TagEncParamBase base = {};
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_BASE, &base),
            0);
  EXPECT_EQ(base.iPicWidth, kW);
  EXPECT_EQ(base.iTargetBitrate, 300000);
  base.iTargetBitrate = 250000;
  capture_.Clear();
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_BASE, &base), 0)
      << capture_.Dump();
  // Setting the parameters logs the statistics gathered so far, even though no picture has been
  // encoded here.
  EXPECT_TRUE(capture_.HasPart("PARAM_BASE, LogStatisticsBeforeNewEncoding"));
  EXPECT_TRUE(capture_.HasPart("EncoderStatistics: SpatialId = 0"));
  // The bit rate set through the base structure must show up in the extended one. As the rest of
  // ext comes from the encoder, the layer count of 5 is the only value changed before the rejected
  // call.
  TagEncParamExt ext;
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &ext), 0);
  EXPECT_EQ(ext.iTargetBitrate, 250000);
  ext.iSpatialLayerNum = 5;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &ext), 2);
  EXPECT_TRUE(capture_.HasPart("iSpatialLayerNum(5) failed!"));
}

TEST_F(EncoderOptionsTest, StatisticsOfAOneLayerStream) {
  Init();
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(Encode(i * 33), 0);
  SEncoderStatistics s;
  memset(&s, 0, sizeof(s));
  s.uiLastFrameQP = 77;  // not reported: the caller's value stays
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_GET_STATISTICS, &s), 0);
  EXPECT_EQ(s.uiWidth, static_cast<uint32_t>(kW));
  EXPECT_EQ(s.uiHeight, static_cast<uint32_t>(kH));
  EXPECT_EQ(s.uiInputFrameCount, 5u);
  // Only the first of the five pictures is an IDR picture.
  EXPECT_EQ(s.uiIDRSentNum, 1u);
  EXPECT_EQ(s.uiResolutionChangeTimes, 0u);
  EXPECT_EQ(s.uiLastFrameQP, 77u);
  EXPECT_EQ(s.iTotalEncodedBytes, 0u);
  EXPECT_GE(s.fSpeedInMs, 0);
  // 132 ms from the first picture: no average yet.
  EXPECT_EQ(s.fAverageFrameRate, 0);
  EXPECT_GE(s.uiRefPicCount, 1u);
  // Setting this option returns 0, so the log line is the only sign that it is get-only.
  int get_only = 0;
  EXPECT_EQ(encoder_->SetOption(ENCODER_OPTION_GET_STATISTICS, &get_only), 0);
  EXPECT_TRUE(capture_.HasPart("this option is get-only!"));
}

TEST_F(EncoderOptionsTest, StatisticsAreLoggedEveryFiveSeconds) {
  Init();
  int interval = 0;
  ASSERT_EQ(
      encoder_->GetOption(ENCODER_OPTION_STATISTICS_LOG_INTERVAL, &interval),
      0);
  EXPECT_EQ(interval, 5000);
  capture_.Clear();
  // Counts the statistics lines for layer 0 captured since the last Clear(); each comparison adds
  // 0 or 1.
  auto logs = [this] {
    int n = 0;
    for (const CapturedLine& line : capture_.lines())
      n += line.text.find("EncoderStatistics: SpatialId = 0") !=
           std::string::npos;
    return n;
  };
  // 25 pictures a second for 5.2 s: one log once 5 s have passed.
  int64_t ts = 0;
  // Encodes 125 pictures, stamped 0 to 4960, and leaves ts at 5000. The next picture is the first
  // to lie a full 5000 ms after the start, and it triggers the log.
  for (; ts < 5000; ts += 40)
    ASSERT_EQ(Encode(ts), 0);
  EXPECT_EQ(logs(), 0);
  ASSERT_EQ(Encode(ts), 0);
  EXPECT_EQ(logs(), 1) << capture_.Dump();
  SEncoderStatistics s;
  memset(&s, 0, sizeof(s));
  ASSERT_EQ(encoder_->GetOption(ENCODER_OPTION_GET_STATISTICS, &s), 0);
  // 126 pictures, stamped 0 to 5000, over 5 s give 126 / 5 = 25.2 rather than the nominal 25.
  EXPECT_NEAR(s.fLatestFrameRate, 25.2, 0.1);
  EXPECT_NEAR(s.fAverageFrameRate, 25.2, 0.1);
  EXPECT_GT(s.uiLatestBitRate, 0u);
  // Continues from 5040 to 8960, less than 5000 ms after the log at 5000, so no second one is due.
  for (ts += 40; ts < 9000; ts += 40)
    ASSERT_EQ(Encode(ts), 0);
  EXPECT_EQ(logs(), 1);
}

}  // namespace
}  // namespace svc_encoder_options_test
}  // namespace Qv264Enc
