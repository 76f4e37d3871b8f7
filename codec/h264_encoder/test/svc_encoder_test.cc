#include "codec/h264_encoder/svc_encoder.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/h264_encoder/test/log_capture.h"
#include "gtest/gtest.h"
#include "testing/allocation_counter.h"

namespace Qv264Enc {
namespace svc_encoder_test {
namespace {

using Qv264Common::kQv264LogError;
using Qv264Common::kQv264LogInfo;
using Qv264Common::kQv264LogWarning;
using Qv264Common::Qv264TraceCallback;

// An encoder whose trace lines, every level, go to `capture`.
struct TracedEncoder {
  TracedEncoder() {
    EXPECT_EQ(Qv264CreateSVCEncoder(&encoder), 0);
    int level = Qv264Common::kQv264LogDetail;
    Qv264TraceCallback callback = &LogCapture::OnLine;
    void* context = &capture;
    EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level), 0);
    EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK, &callback),
              0);
    EXPECT_EQ(
        encoder->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK_CONTEXT, &context),
        0);
  }
  ~TracedEncoder() { Qv264DestroySVCEncoder(encoder); }

  LogCapture capture;
  CQv264SVCEncoder* encoder = nullptr;
};

TagEncParamExt ValidExt() {
  TagEncParamExt e;
  TagQvsSvcCodingParam::FillDefault(e);
  e.iPicWidth = 320;
  e.iPicHeight = 240;
  e.iTargetBitrate = 300000;
  e.iRCMode = RC_MODE_BITRATE;
  e.fMaxFrameRate = 30;
  return e;
}

// A grey picture; NV12 pictures carry interleaved chroma in plane 1.
Source_Picture_s Picture(int color_format, int width, int height) {
  static uint8_t grey[320 * 240 * 3 / 2];
  memset(grey, 128, sizeof(grey));
  Source_Picture_s picture{};
  picture.iColorFormat = color_format;
  picture.iPicWidth = width;
  picture.iPicHeight = height;
  picture.pData[0] = grey;
  picture.iStride[0] = width;
  picture.pData[1] = grey + width * height;
  if (color_format == colorFormatNV12) {
    picture.iStride[1] = width;
  } else {
    picture.pData[2] = picture.pData[1] + (width / 2) * (height / 2);
    picture.iStride[1] = picture.iStride[2] = width / 2;
  }
  return picture;
}

TEST(CQv264SVCEncoderTest, InitializeExtLimitsTemporalLayers) {
  const struct {
    int requested;
    int used;
  } kCases[] = {{7, 4}, {0, 1}, {3, 3}};
  for (const auto& c : kCases) {
    TracedEncoder t;
    TagEncParamExt e = ValidExt();
    e.iTemporalLayerNum = c.requested;
    EXPECT_EQ(t.encoder->InitializeExt(&e), 0) << t.capture.Dump();
    EXPECT_TRUE(
        t.capture.HasPart("iTemporalLayerNum= " + std::to_string(c.used) + ";"))
        << t.capture.Dump();
  }
}

TEST(CQv264SVCEncoderTest, InitializeExtLogsRoundedIntraPeriod) {
  TracedEncoder t;
  TagEncParamExt e = ValidExt();
  e.iTemporalLayerNum = 3;
  e.uiIntraPeriod = 5;
  EXPECT_EQ(t.encoder->InitializeExt(&e), 0) << t.capture.Dump();
  EXPECT_TRUE(t.capture.Has(
      kQv264LogWarning,
      "InitializeExt(), uiIntraPeriod changed from 5 to 8 due to gop size."));
}

TEST(CQv264SVCEncoderTest, SecondInitializeStartsAgain) {
  TracedEncoder t;
  TagEncParamBase base = {CAMERA_VIDEO_LIVE, 320, 240, 300000,
                          RC_MODE_BITRATE,   30};
  EXPECT_EQ(t.encoder->Initialize(&base), 0) << t.capture.Dump();
  EXPECT_FALSE(t.capture.HasPart("reinitialize"));
  EXPECT_EQ(t.encoder->Initialize(&base), 0);
  EXPECT_TRUE(t.capture.Has(
      kQv264LogWarning,
      "CQv264SVCEncoder::Initialize(), reinitialize, m_bInitialFlag= 1."));
  EXPECT_TRUE(t.capture.Has(
      kQv264LogInfo,
      "CQv264SVCEncoder::Uninitialize(), Qv264 codec version = 0.0.0.0."));
}

TEST(CQv264SVCEncoderTest, RefusedInitializationLeavesItUninitialised) {
  TracedEncoder t;
  TagEncParamExt e = ValidExt();
  e.iUsageType = static_cast<EUsageType>(3);
  EXPECT_EQ(t.encoder->InitializeExt(&e), 2);
  EXPECT_TRUE(t.capture.Has(
      kQv264LogError,
      "CQv264SVCEncoder::Initialize(), QvsInitEncoderExt failed."));
  EXPECT_TRUE(t.capture.HasPart("Problematic Input Base Param: iUsageType=3"));
  SFrameBSInfo info{};
  Source_Picture_s picture = Picture(colorFormatI420, 320, 240);
  t.capture.Clear();
  EXPECT_EQ(t.encoder->EncodeFrame(&picture, &info), 2);
  EXPECT_TRUE(t.capture.Has(
      kQv264LogError, "CQv264SVCEncoder::EncodeFrame(), cmInitParaError."));
  EXPECT_EQ(t.encoder->ForceIntraFrame(true, 0, -1), 1);
}

TEST(CQv264SVCEncoderTest, NullParametersAreRefused) {
  TracedEncoder t;
  EXPECT_EQ(t.encoder->Initialize(nullptr), 2);
  EXPECT_TRUE(t.capture.Has(
      kQv264LogError, "CQv264SVCEncoder::Initialize(), invalid argv= 0x(nil)"));
  EXPECT_EQ(t.encoder->InitializeExt(nullptr), 2);
  EXPECT_TRUE(t.capture.Has(
      kQv264LogError,
      "CQv264SVCEncoder::InitializeExt(), invalid argv= 0x(nil)"));
  EXPECT_EQ(t.encoder->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, nullptr), 2);
  EXPECT_EQ(t.encoder->GetOption(ENCODER_OPTION_DATAFORMAT, nullptr), 2);
  TagEncParamExt e = ValidExt();
  ASSERT_EQ(t.encoder->InitializeExt(&e), 0);
  Source_Picture_s picture = Picture(colorFormatI420, 320, 240);
  EXPECT_EQ(t.encoder->EncodeFrame(&picture, nullptr), 2);
}

TEST(CQv264SVCEncoderTest, PicturesCheckedBeforeCoding) {
  const struct {
    int color_format;
    int width;
    int height;
    int result;
    const char* message;
  } kCases[] = {
      {0, 320, 240, 2, "CQv264SVCEncoder::EncodeFrame(), wrong iColorFormat 0"},
      {24, 320, 240, 2,
       "CQv264SVCEncoder::EncodeFrame(), wrong iColorFormat 24"},
      // Accepted formats are coded.
      {colorFormatNV12, 320, 240, 0, nullptr},
      {colorFormatI420, 320, 240, 0, nullptr},
      {colorFormatI420, 15, 16, 6,
       "Don't support width(15) or height(16) which is less than 16!"},
      {colorFormatNV12, 16, 15, 6,
       "Don't support width(16) or height(15) which is less than 16!"},
  };
  for (const auto& c : kCases) {
    TracedEncoder t;
    TagEncParamExt e = ValidExt();
    ASSERT_EQ(t.encoder->InitializeExt(&e), 0);
    t.capture.Clear();
    SFrameBSInfo info{};
    Source_Picture_s picture = Picture(c.color_format, c.width, c.height);
    EXPECT_EQ(t.encoder->EncodeFrame(&picture, &info), c.result)
        << c.color_format;
    if (c.message) {
      EXPECT_TRUE(t.capture.Has(kQv264LogError, c.message)) << t.capture.Dump();
    } else {
      EXPECT_FALSE(t.capture.HasPart("Error:")) << t.capture.Dump();
    }
    EXPECT_EQ(
        t.capture.HasPart("wrong iColorFormat"),
        c.color_format != colorFormatI420 && c.color_format != colorFormatNV12);
  }
}

TEST(CQv264SVCEncoderTest, OptionsBeforeInitialisation) {
  TracedEncoder t;
  int value = 0;
  EXPECT_EQ(t.encoder->SetOption(ENCODER_OPTION_FRAME_RATE, &value), 5);
  EXPECT_EQ(t.encoder->GetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &value), 5);
  // Level 2 keeps info lines away from the callback.
  int level = 2;
  EXPECT_EQ(t.encoder->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level), 0);
  TagEncParamExt e = ValidExt();
  t.capture.Clear();
  EXPECT_EQ(t.encoder->InitializeExt(&e), 0);
  for (const CapturedLine& line : t.capture.lines())
    EXPECT_LE(line.level, 2) << line.text;
}

TEST(CQv264SVCEncoderTest, DestroyLogsAndAcceptsNull) {
  Qv264DestroySVCEncoder(nullptr);
  EXPECT_EQ(Qv264CreateSVCEncoder(nullptr), 1);
  LogCapture capture;
  CQv264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(Qv264CreateSVCEncoder(&encoder), 0);
  int level = 16;
  Qv264TraceCallback callback = &LogCapture::OnLine;
  void* context = &capture;
  encoder->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level);
  encoder->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK, &callback);
  encoder->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK_CONTEXT, &context);
  TagEncParamExt e = ValidExt();
  ASSERT_EQ(encoder->InitializeExt(&e), 0);
  Qv264DestroySVCEncoder(encoder);
  EXPECT_TRUE(
      capture.Has(kQv264LogInfo, "CQv264SVCEncoder::~CQv264SVCEncoder()"));
  EXPECT_TRUE(capture.Has(
      kQv264LogInfo,
      "CQv264SVCEncoder::Uninitialize(), Qv264 codec version = 0.0.0.0."));
}

// Counts lines without touching the heap, so that a counted stretch sees
// only the library's own blocks.
void CountLine(void* context, int level, const char* text) {
  ++*static_cast<int*>(context);
}

// Every encoder buffer comes from the context's aligned allocator: an
// initialisation and release make no block through operator new.
TEST(CQv264SVCEncoderTest, InitAndUninitAllocateOnlyThroughTheAllocator) {
  CQv264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(Qv264CreateSVCEncoder(&encoder), 0);
  int lines = 0;
  int level = Qv264Common::kQv264LogDetail;
  Qv264TraceCallback callback = &CountLine;
  void* context = &lines;
  encoder->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level);
  encoder->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK, &callback);
  encoder->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK_CONTEXT, &context);
  TagEncParamExt e = ValidExt();
  e.iTemporalLayerNum = 3;
  e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
  e.sSpatialLayers[0].sSliceArgument.uiSliceNum = 2;
  TagEncParamBase base = {CAMERA_VIDEO_LIVE, 320, 240, 300000,
                          RC_MODE_BITRATE,   30};
  {
    mav_testing::ScopedAllocationCounter counter;
    EXPECT_EQ(encoder->InitializeExt(&e), 0);
    EXPECT_EQ(encoder->Initialize(&base), 0);
    EXPECT_EQ(encoder->Uninitialize(), 0);
    EXPECT_EQ(counter.total(), 0);
  }
  EXPECT_GT(lines, 0);
  Qv264DestroySVCEncoder(encoder);
}

TEST(CQv264SVCEncoderTest, ParameterChangeKeepsOrReplacesTheContext) {
  TracedEncoder t;
  TagEncParamExt e = ValidExt();
  ASSERT_EQ(t.encoder->InitializeExt(&e), 0) << t.capture.Dump();
  const TagQvsEncCtx* before = t.encoder->encoder_context();
  ASSERT_NE(before, nullptr);
  struct Case {
    const char* name;
    void (*change)(TagEncParamExt*);
    int result;
    bool same_context;
  } const kCases[] = {
      {"usage type is refused",
       [](TagEncParamExt* p) { p->iUsageType = SCREEN_CONTENT_NEW; },
       cmInitParaError, true},
      {"bit rate in place",
       [](TagEncParamExt* p) { p->iTargetBitrate = 200000; }, cmResultSuccess,
       true},
  };
  for (const auto& c : kCases) {
    TagEncParamExt changed = e;
    c.change(&changed);
    EXPECT_EQ(c.result, t.encoder->SetOption(
                            ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &changed))
        << c.name;
    EXPECT_EQ(c.same_context, t.encoder->encoder_context() == before) << c.name;
  }
  EXPECT_EQ(200000, t.encoder->encoder_context()->pSvcParam->iTargetBitrate);
}

}  // namespace
}  // namespace svc_encoder_test
}  // namespace Qv264Enc
