#include "video/encoder/qv264_video_encoder.h"

#include <math.h>
#include <string.h>

#include <thread>
#include <vector>

#include "codec/h264_encoder/svc_encoder.h"
#include "gtest/gtest.h"

namespace mavel {
namespace video {
namespace qv264_video_encoder_test {
namespace {

// An I420 picture with packed planes and a moving pattern.
struct Picture {
  Picture(int w, int h) : data(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2)) {
    frame.width = w;
    frame.height = h;
    frame.pixel_format = kPixelFormatI420;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    frame.planes[0] = data.data();
    frame.planes[1] = data.data() + w * h;
    frame.planes[2] = frame.planes[1] + cw * ch;
    frame.strides[0] = w;
    frame.strides[1] = frame.strides[2] = cw;
    Draw(0);
  }
  void Draw(int t) {
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<uint8_t>((i * 7 + t * 13) & 0xff);
  }
  std::vector<uint8_t> data;
  YUVFrame frame;
};

// Baseline: the library codes it without CABAC.
VideoEncodeParams Params(int w = 64, int h = 48) {
  VideoEncodeParams p;
  p.width = w;
  p.height = h;
  p.fps = 15;
  p.bitrate = 300;
  p.profile = 0;
  p.gop = 2;
  return p;
}

struct RecordingCallback : RPSFramerateCallback {
  void OnRPSFramerate(bool mode, uint32_t fps) override {
    calls.push_back({mode, fps});
  }
  std::vector<std::pair<bool, uint32_t>> calls;
};

TEST(Qv264VideoEncoderTest, ParametersAreMappedOntoTheLibrary) {
  struct Case {
    const char* what;
    int w, h;
    uint32_t bitrate;
    int profile, complexity, usage;
    int32_t target, max;
    Qv264Enc::EProfileIdc want_profile;
    Qv264Enc::EComplexityMode want_complexity;
    Qv264Enc::EUsageType want_usage;
  } const kCases[] = {
      {"derived bit rate", 1280, 720, 0, 0, 2, 0, 960000, 1008000,
       Qv264Enc::PRO_BASELINE, Qv264Enc::HIGH_COMPLEXITY,
       Qv264Enc::CAMERA_VIDEO_LIVE},
      {"default bit rate", 640, 480, 1500, 1, 1, 1, 1500000, 1575000,
       Qv264Enc::PRO_MAIN, Qv264Enc::MEDIUM_COMPLEXITY,
       Qv264Enc::SCREEN_CONTENT_NEW},
      {"high, low complexity", 640, 480, 800, 2, 0, 0, 800000, 840000,
       Qv264Enc::PRO_HIGH, Qv264Enc::LOW_COMPLEXITY,
       Qv264Enc::CAMERA_VIDEO_LIVE},
  };
  for (const auto& c : kCases) {
    Qv264VideoEncoder encoder;
    VideoEncodeParams p = Params(c.w, c.h);
    p.bitrate = c.bitrate;
    p.profile = c.profile;
    p.complexity = c.complexity;
    p.encode_usage = c.usage;
    ASSERT_EQ(encoder.Start(&p), 0) << c.what;
    const Qv264Enc::TagEncParamExt& e = encoder.library_params();
    EXPECT_EQ(e.iTargetBitrate, c.target) << c.what;
    EXPECT_EQ(e.iMaxBitrate, c.max) << c.what;
    EXPECT_EQ(e.sSpatialLayers[0].iSpatialBitrate, c.target) << c.what;
    EXPECT_EQ(e.sSpatialLayers[0].iMaxSpatialBitrate, c.max) << c.what;
    EXPECT_EQ(e.sSpatialLayers[0].uiProfileIdc, c.want_profile) << c.what;
    EXPECT_EQ(e.iComplexityMode, c.want_complexity) << c.what;
    EXPECT_EQ(e.iUsageType, c.want_usage) << c.what;
    EXPECT_EQ(e.uiIntraPeriod, 30u) << c.what;
    EXPECT_EQ(e.iRCMode, Qv264Enc::RC_MODE_TIMESTAMP) << c.what;
    EXPECT_EQ(e.sSpatialLayers[0].uiVuiMatrixCoeffs, 6) << c.what;
    // Low complexity codes without CABAC.
    EXPECT_EQ(e.iEntropyCodingModeFlag, c.complexity ? 1 : 0) << c.what;
  }
}

TEST(Qv264VideoEncoderTest, ReferenceSelectionRunsKeyFramesSlowerAndTellsSo) {
  Qv264VideoEncoder encoder;
  RecordingCallback callback;
  VideoEncodeParams p = Params();
  p.enables_rps = true;
  ASSERT_EQ(encoder.Start(&p), 0);
  encoder.SetRpsFramerateCallback(&callback);
  EXPECT_EQ(encoder.library_params().uiIntraPeriod, 0u);
  EXPECT_TRUE(encoder.library_params().bEnableLongTermReference);
  Picture pic(64, 48);
  std::vector<int> types;
  for (int i = 0; i < 3; ++i) {
    pic.Draw(i);
    auto [frame, code] = encoder.EncodeFrame(&pic.frame);
    ASSERT_EQ(code, 0);
    types.push_back(frame->frame_type);
    EXPECT_EQ(frame->profile, 13);
    EXPECT_EQ(frame->frame_index, 20u + i);
    // The receiver has it: later pictures may predict from it.
    encoder.SetRPSRefBitmap(20 + i, 0x8000);
  }
  EXPECT_EQ(types, (std::vector<int>{kVideoFrameTypeIDR, kVideoFrameTypeRpsP,
                                     kVideoFrameTypeRpsP}));
  const std::vector<std::pair<bool, uint32_t>> want = {{true, 8}, {false, 15}};
  EXPECT_EQ(callback.calls, want);
}

TEST(Qv264VideoEncoderTest, AcknowledgementsByBitmapKeepTheNewest200) {
  Qv264VideoEncoder encoder;
  encoder.SetRPSRefBitmap(100, 0x8001);  // no encoder yet: nothing
  EXPECT_TRUE(encoder.acked_frames().empty());
  VideoEncodeParams p = Params();
  p.enables_rps = true;
  ASSERT_EQ(encoder.Start(&p), 0);
  encoder.SetRPSRefBitmap(100, 0x8001);
  EXPECT_EQ(encoder.acked_frames(), (std::set<int64_t>{85, 100}));
  encoder.SetRPSRefBitmap(100, 0x8000);  // known already
  EXPECT_EQ(encoder.acked_frames().size(), 2u);
  for (int base = 115; base < 115 + 16 * 20; base += 16)
    encoder.SetRPSRefBitmap(base, 0xffff);
  EXPECT_EQ(encoder.acked_frames().size(), Qv264VideoEncoder::kMaxAckedFrames);
  EXPECT_EQ(*encoder.acked_frames().rbegin(), 115 + 16 * 19);
  EXPECT_EQ(*encoder.acked_frames().begin(), 115 + 16 * 19 - 199);
}

TEST(Qv264VideoEncoderTest, PicturesItCannotTakeAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(YUVFrame*);
  } const kCases[] = {
      {"another size", [](YUVFrame* f) { f->width = 65; }},
      {"null plane", [](YUVFrame* f) { f->planes[2] = nullptr; }},
      {"NV12", [](YUVFrame* f) { f->pixel_format = kPixelFormatNV12; }},
      {"short luma stride", [](YUVFrame* f) { f->strides[0] = 63; }},
      {"short chroma stride", [](YUVFrame* f) { f->strides[1] = 31; }},
  };
  Qv264VideoEncoder encoder;
  Picture pic(64, 48);
  EXPECT_EQ(encoder.EncodeFrame(&pic.frame).second, -2);  // not started
  VideoEncodeParams p = Params();
  ASSERT_EQ(encoder.Start(&p), 0);
  for (const auto& c : kCases) {
    Picture bad(64, 48);
    c.spoil(&bad.frame);
    auto [frame, code] = encoder.EncodeFrame(&bad.frame);
    EXPECT_EQ(code, -2) << c.what;
    EXPECT_EQ(frame, nullptr) << c.what;
  }
  EXPECT_EQ(encoder.EncodeFrame(&pic.frame).second, 0);
  // 641x480 against 640x480.
  p = Params(640, 480);
  ASSERT_EQ(encoder.Start(&p), 0);
  Picture wide(641, 480);
  EXPECT_EQ(encoder.EncodeFrame(&wide.frame).second, -2);
}

TEST(Qv264VideoEncoderTest, BitRateGoesUpAndDown) {
  Qv264VideoEncoder encoder;
  VideoEncodeParams p = Params(320, 240);
  ASSERT_EQ(encoder.Start(&p), 0);
  const Qv264Enc::TagQvsSvcCodingParam* lib =
      encoder.library()->encoder_context()->pSvcParam;
  for (uint32_t kbps : {600u, 200u, 900u}) {
    encoder.SetBitrate(kbps);
    EXPECT_EQ(lib->sSpatialLayers[0].iSpatialBitrate,
              static_cast<int32_t>(kbps * 1000))
        << kbps;
    EXPECT_EQ(lib->sSpatialLayers[0].iMaxSpatialBitrate,
              static_cast<int32_t>(kbps * 1050))
        << kbps;
  }
}

TEST(Qv264VideoEncoderTest, FrameTypesAndReferenceBookkeeping) {
  struct Case {
    const char* what;
    bool all_intra;
    int restart_at;  // -1 none
    std::vector<int> types;
    std::vector<uint64_t> gops, indexes, refs;
  } const kCases[] = {
      {"IDR then P", false, -1, {0, 1, 1}, {3, 3, 3}, {0, 1, 2}, {0, 0, 1}},
      {"restart", false, 2, {0, 1, 0}, {3, 3, 4}, {0, 1, 0}, {0, 0, 0}},
      {"all intra", true, -1, {0, 8, 8}, {3, 4, 5}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : kCases) {
    Qv264VideoEncoder encoder;
    VideoEncodeParams p = Params();
    p.all_intra = c.all_intra;
    ASSERT_EQ(encoder.Start(&p), 0) << c.what;
    Picture pic(64, 48);
    std::vector<int> types;
    std::vector<uint64_t> gops, indexes;
    for (int i = 0; i < 3; ++i) {
      if (i == c.restart_at)
        encoder.RestartIDR();
      pic.Draw(i);
      pic.frame.timestamp_ms = 1000 + i * 66;
      auto [frame, code] = encoder.EncodeFrame(&pic.frame);
      ASSERT_EQ(code, 0) << c.what;
      types.push_back(frame->frame_type);
      gops.push_back(frame->gop_index);
      indexes.push_back(frame->frame_index);
      EXPECT_EQ(frame->pts, 1000 + i * 66) << c.what;
      EXPECT_EQ(frame->profile, 3) << c.what;
      // Key frames refer to themselves, others to the picture the encoder
      // reports they predict from (the last one).
      EXPECT_EQ(frame->reference_frame_index, c.refs[i]) << c.what;
    }
    EXPECT_EQ(types, c.types) << c.what;
    EXPECT_EQ(gops, c.gops) << c.what;
    EXPECT_EQ(indexes, c.indexes) << c.what;
  }
}

TEST(Qv264VideoEncoderTest, StopThenStartBeginsWithAnIdr) {
  Qv264VideoEncoder encoder;
  VideoEncodeParams p = Params();
  Picture pic(64, 48);
  ASSERT_EQ(encoder.Start(&p), 0);
  EXPECT_EQ(encoder.EncodeFrame(&pic.frame).first->frame_type, 0);
  EXPECT_EQ(encoder.EncodeFrame(&pic.frame).first->frame_type, 1);
  EXPECT_EQ(encoder.Stop(), 0);
  EXPECT_EQ(encoder.EncodeFrame(&pic.frame).second, -2);
  ASSERT_EQ(encoder.Start(&p), 0);
  EXPECT_EQ(encoder.EncodeFrame(&pic.frame).first->frame_type, 0);
}

TEST(Qv264VideoEncoderTest, LengthPrefixedOutputCarriesTheSameUnits) {
  Picture pic(64, 48);
  std::vector<uint8_t> annexb, prefixed;
  for (bool use_annexb : {true, false}) {
    Qv264VideoEncoder encoder;
    VideoEncodeParams p = Params();
    p.annexb = use_annexb;
    ASSERT_EQ(encoder.Start(&p), 0);
    auto [frame, code] = encoder.EncodeFrame(&pic.frame);
    ASSERT_EQ(code, 0);
    (use_annexb ? annexb : prefixed)
        .assign(frame->data.cdata(), frame->data.cdata() + frame->data.size());
  }
  // Each four-byte length becomes a four-byte start code.
  std::vector<uint8_t> rewritten;
  for (size_t i = 0; i + 4 <= prefixed.size();) {
    const uint32_t len = (prefixed[i] << 24) | (prefixed[i + 1] << 16) |
                         (prefixed[i + 2] << 8) | prefixed[i + 3];
    ASSERT_LE(i + 4 + len, prefixed.size());
    const uint8_t start[4] = {0, 0, 0, 1};
    rewritten.insert(rewritten.end(), start, start + 4);
    rewritten.insert(rewritten.end(), prefixed.begin() + i + 4,
                     prefixed.begin() + i + 4 + len);
    i += 4 + len;
  }
  EXPECT_EQ(rewritten, annexb);
}

TEST(Qv264VideoEncoderTest, RoiMapTakesWholeMacroblocksAndTheStrongest) {
  Qv264VideoEncoder encoder;
  VideoEncodeParams p = Params();  // 4x3 macroblocks
  p.enables_roi = true;
  ASSERT_EQ(encoder.Start(&p), 0);
  EXPECT_EQ(encoder.library_params().iRoiMethod, 2);
  Picture pic(64, 48);
  // Ends on the edge of column 1 and row 1: takes column 2 and row 2 too.
  pic.frame.roi_list.push_back({16, 16, 16, 16, 5});
  pic.frame.roi_list.push_back({0, 0, 8, 8, 3});
  pic.frame.roi_list.push_back({0, 0, 8, 8, 2});     // weaker: not taken
  pic.frame.roi_list.push_back({48, 32, 8, 8, 20});  // above 12
  ASSERT_EQ(encoder.EncodeFrame(&pic.frame).second, 0);
  const std::vector<float> want = {-3, 0,  0,  0,  //
                                   0,  -5, -5, 0,  //
                                   0,  -5, -5, -12};
  EXPECT_EQ(encoder.roi_map(), want);
  // Cleared for the next picture.
  pic.frame.roi_list.clear();
  ASSERT_EQ(encoder.EncodeFrame(&pic.frame).second, 0);
  EXPECT_EQ(encoder.roi_map(), std::vector<float>(12, 0.f));
}

TEST(Qv264VideoEncoderTest, FrameRateMayComeFromAnotherThread) {
  Qv264VideoEncoder encoder;
  VideoEncodeParams p = Params();
  ASSERT_EQ(encoder.Start(&p), 0);
  Picture pic(64, 48);
  std::thread setter([&encoder] {
    for (uint32_t fps = 10; fps < 30; ++fps)
      encoder.SetFps(fps);
  });
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(encoder.EncodeFrame(&pic.frame).second, 0);
  setter.join();
  // The last rate set is the one the next picture takes.
  ASSERT_EQ(encoder.EncodeFrame(&pic.frame).second, 0);
  float fps = 0;
  ASSERT_EQ(
      encoder.library()->GetOption(Qv264Enc::ENCODER_OPTION_FRAME_RATE, &fps),
      0);
  EXPECT_EQ(fps, 29);
}

TEST(Qv264VideoEncoderTest, CreateEncoderGivesTheSoftwareEncoder) {
  std::unique_ptr<EncoderInterface> encoder = EncoderInterface::CreateEncoder();
  ASSERT_NE(encoder, nullptr);
  EXPECT_NE(dynamic_cast<Qv264VideoEncoder*>(encoder.get()), nullptr);
  VideoEncodeParams p = Params();
  p.width = 0;  // the library refuses it
  EXPECT_EQ(encoder->Start(&p), -3);
  Picture pic(0, 48);
  EXPECT_EQ(encoder->EncodeFrame(&pic.frame).second, -2);
}

TEST(Qv264VideoEncoderTest, MainAndHighProfilesCodeCabacStreams) {
  struct Case {
    int profile, complexity;
    uint8_t profile_idc;
  };
  for (const Case& c :
       {Case{1, 1, 77}, Case{1, 2, 77}, Case{2, 1, 100}, Case{2, 2, 100}}) {
    Qv264VideoEncoder encoder;
    VideoEncodeParams p = Params();
    p.profile = c.profile;
    p.complexity = c.complexity;
    ASSERT_EQ(encoder.Start(&p), 0);
    EXPECT_EQ(encoder.library_params().iEntropyCodingModeFlag, 1);
    Picture pic(64, 48);
    for (int i = 0; i < 3; ++i) {
      pic.Draw(i);
      auto [frame, code] = encoder.EncodeFrame(&pic.frame);
      ASSERT_EQ(code, 0) << c.profile << " " << c.complexity << " " << i;
      ASSERT_GT(frame->data.size(), 5u);
      if (i == 0) {
        // Annex B: the sequence parameter set comes first.
        const uint8_t* d = frame->data.cdata();
        EXPECT_EQ(d[4] & 0x1f, 7);
        EXPECT_EQ(d[5], c.profile_idc);
      }
    }
  }
}

}  // namespace
}  // namespace qv264_video_encoder_test
}  // namespace video
}  // namespace mavel
