#include <string.h>

#include <vector>

#include "codec/h264_encoder/vp/downsampling.h"
#include "codec/h264_encoder/vp/image_rotating.h"
#include "codec/h264_encoder/vp/vp_frame_work.h"
#include "gtest/gtest.h"

namespace Qv264VP {
namespace vp_strategies_test {
namespace {

// A planar 4:2:0 picture with packed planes.
struct Picture {
  Picture(int w, int h) : w(w), h(h), data(w * h * 3 / 2) {}
  uint8_t* y() { return data.data(); }
  uint8_t* u() { return data.data() + w * h; }
  uint8_t* v() { return u() + w * h / 4; }
  SPixMap Map() {
    SPixMap map = {};
    map.pPixel[0] = y();
    map.pPixel[1] = u();
    map.pPixel[2] = v();
    map.iStride[0] = w;
    map.iStride[1] = map.iStride[2] = w / 2;
    map.iSizeInBits = 8;
    map.sRect.iRectWidth = w;
    map.sRect.iRectHeight = h;
    map.eFormat = kVpFormatI420;
    return map;
  }
  void Fill(uint32_t seed) {
    for (auto& b : data) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
  }
  int w, h;
  std::vector<uint8_t> data;
};

TEST(VpStrategiesTest, MethodZeroIsColourConversionWhichIsNotSupported) {
  CVpFrameWork vp(0);
  Picture a(32, 32);
  SPixMap map = a.Map();
  EXPECT_EQ(vp.Process(0, &map, &map, SProcessParam{0}), RET_NOTSUPPORTED);
  EXPECT_EQ(vp.Process(1, &map, &map, SProcessParam{0}), RET_NOTSUPPORTED);
  EXPECT_EQ(vp.Init(0, nullptr), RET_SUCCESS);
  for (int m = 2; m <= 9; ++m)
    EXPECT_NE(vp.StrategyForTesting(m), nullptr) << m;
  EXPECT_EQ(vp.StrategyForTesting(kMethodDownsampleHalfLuma),
            vp.StrategyForTesting(METHOD_DOWNSAMPLE));
}

TEST(VpStrategiesTest, SceneChangeCountsBlocksThatChanged) {
  struct Case {
    int changed_percent;
    int want;
  } const kCases[] = {{85, 2}, {84, 1}, {50, 1}, {49, 0}, {0, 0}};
  // 80x80: 100 blocks of 8x8, the first N of them made different.
  for (const auto& c : kCases) {
    CVpFrameWork vp(0);
    Picture cur(80, 80), ref(80, 80);
    memset(ref.data.data(), 100, ref.data.size());
    memset(cur.data.data(), 100, cur.data.size());
    for (int b = 0; b < c.changed_percent; ++b) {
      const int bx = b % 10, by = b / 10;
      for (int y = 0; y < 8; ++y)
        memset(cur.y() + (by * 8 + y) * 80 + bx * 8, 106, 8);  // SAD 384
    }
    SPixMap s = cur.Map(), d = ref.Map();
    ASSERT_EQ(
        vp.Process(METHOD_SCENE_CHANGE_DETECTION, &s, &d, SProcessParam{0}),
        RET_SUCCESS);
    SSceneChangeResult r = {};
    ASSERT_EQ(vp.Get(METHOD_SCENE_CHANGE_DETECTION, &r), RET_SUCCESS);
    EXPECT_EQ(r.eSceneChangeIdc, c.want) << c.changed_percent;
    EXPECT_EQ(r.iMotionBlockNum, c.changed_percent);
  }
}

TEST(VpStrategiesTest, DownsamplingTakesThePathTheSizesCallFor) {
  struct Case {
    const char* what;
    int sw, sh, dw, dh;
    bool drop_buffers;
    CDownsampling::Path path;
    int halvings;
  } const kCases[] = {
      {"exact half in work buffers", 1920, 1088, 960, 544, false,
       CDownsampling::Path::kWorkBuffers, 0},
      {"quarter in work buffers", 1920, 1088, 480, 272, false,
       CDownsampling::Path::kWorkBuffers, 1},
      {"odd ratio in work buffers", 1280, 720, 500, 300, false,
       CDownsampling::Path::kWorkBuffers, 1},
      {"third of a large source", 4096, 2160, 1365, 720, false,
       CDownsampling::Path::kThird, 0},
      {"half without buffers", 640, 480, 320, 240, true,
       CDownsampling::Path::kHalf, 0},
      {"quarter without buffers", 640, 480, 160, 120, true,
       CDownsampling::Path::kQuarter, 0},
      {"other without buffers", 640, 480, 500, 300, true,
       CDownsampling::Path::kGeneral, 0},
  };
  for (const auto& c : kCases) {
    CVpFrameWork vp(0);
    auto* ds =
        static_cast<CDownsampling*>(vp.StrategyForTesting(METHOD_DOWNSAMPLE));
    if (c.drop_buffers)
      ds->DropWorkBuffersForTesting();
    Picture src(c.sw, c.sh), dst(c.dw, c.dh);
    // Flat planes stay flat through every kernel.
    memset(src.y(), 200, c.sw * c.sh);
    memset(src.u(), 60, c.sw * c.sh / 2);
    SPixMap s = src.Map(), d = dst.Map();
    ASSERT_EQ(vp.Process(METHOD_DOWNSAMPLE, &s, &d, SProcessParam{0}),
              RET_SUCCESS)
        << c.what;
    EXPECT_EQ(ds->last_path(), c.path) << c.what;
    EXPECT_EQ(ds->last_halvings(), c.halvings) << c.what;
    EXPECT_EQ(dst.y()[0], 200) << c.what;
    EXPECT_EQ(dst.y()[c.dw * c.dh - 1], 200) << c.what;
    EXPECT_EQ(dst.u()[(c.dw / 2) * (c.dh / 2) - 1], 60) << c.what;
    EXPECT_EQ(dst.v()[0], 60) << c.what;
  }
  // Not smaller in both directions.
  CVpFrameWork vp(0);
  Picture a(64, 64), b(64, 32);
  SPixMap s = a.Map(), d = b.Map();
  EXPECT_EQ(vp.Process(METHOD_DOWNSAMPLE, &s, &d, SProcessParam{0}),
            RET_INVALIDPARAM);
}

TEST(VpStrategiesTest, HalfKernelAveragesEachTwoByTwo) {
  // (a+b+1)>>1, (c+d+1)>>1, then their average rounded up.
  uint8_t src[2 * 32] = {1, 2};
  src[32] = 4;
  src[33] = 8;
  uint8_t dst[16] = {};
  Qv264DyadicDownsampleHalf_c(dst, 16, src, 32, 2, 2);
  EXPECT_EQ(dst[0], ((1 + 2 + 1) / 2 + (4 + 8 + 1) / 2 + 1) / 2);
}

TEST(VpStrategiesTest, RotationMovesEveryPixel) {
  // 4x2 luma, 2x1 chroma: 90 degrees sends (x, y) to row x, column
  // h-1-y.
  Picture src(4, 2);
  for (size_t i = 0; i < src.data.size(); ++i)
    src.data[i] = static_cast<uint8_t>(i);
  struct Case {
    int angle;
    std::vector<uint8_t> y, u;
  } const kCases[] = {
      {90, {4, 0, 5, 1, 6, 2, 7, 3}, {8, 9}},
      {180, {7, 6, 5, 4, 3, 2, 1, 0}, {9, 8}},
      {270, {3, 7, 2, 6, 1, 5, 0, 4}, {9, 8}},
  };
  CVpFrameWork vp(0);
  for (const auto& c : kCases) {
    Picture dst(c.angle == 180 ? 4 : 2, c.angle == 180 ? 2 : 4);
    SPixMap s = src.Map(), d = dst.Map();
    ASSERT_EQ(vp.Process(VpRotateMethod(c.angle), &s, &d, SProcessParam{0}),
              RET_SUCCESS)
        << c.angle;
    EXPECT_EQ(std::vector<uint8_t>(dst.y(), dst.y() + 8), c.y) << c.angle;
    EXPECT_EQ(std::vector<uint8_t>(dst.u(), dst.u() + 2), c.u) << c.angle;
  }
  Picture dst(2, 4);
  SPixMap s = src.Map(), d = dst.Map();
  EXPECT_EQ(vp.Process(VpRotateMethod(45), &s, &d, SProcessParam{0}),
            RET_NOTSUPPORTED);
}

TEST(VpStrategiesTest, StatisticsFillWhatIsAskedFor) {
  constexpr int kMbs = 4;  // 32x32
  Picture cur(32, 32), ref(32, 32);
  memset(ref.data.data(), 10, ref.data.size());
  memset(cur.data.data(), 10, cur.data.size());
  cur.y()[0] = 13;  // block 0 of macroblock 0: +3
  cur.y()[40] = 5;  // row 1, column 8: block 1 of macroblock 0: -5
  int32_t sad[kMbs][4], sd[kMbs][4], sum[kMbs], sq[kMbs], ssd[kMbs];
  uint8_t mad[kMbs][4];
  SVAACalcResult res = {};
  res.pSad8x8 = sad;
  res.pSumOfDiff8x8 = sd;
  res.pMad8x8 = mad;
  res.pSum16x16 = sum;
  res.pSumOfSquare16x16 = sq;
  res.pSsd16x16 = ssd;
  CVpFrameWork vp(0);
  SVAACalcParam param = {1, 1, 1, &res};
  ASSERT_EQ(vp.Set(METHOD_VAA_STATISTICS, &param), RET_SUCCESS);
  SPixMap s = cur.Map(), d = ref.Map();
  ASSERT_EQ(vp.Process(METHOD_VAA_STATISTICS, &s, &d, SProcessParam{0}),
            RET_SUCCESS);
  EXPECT_EQ(res.iFrameSad, 8);
  EXPECT_EQ(sad[0][0], 3);
  EXPECT_EQ(sad[0][1], 5);
  EXPECT_EQ(sd[0][1], -5);
  EXPECT_EQ(mad[0][1], 5);
  EXPECT_EQ(ssd[0], 34);
  EXPECT_EQ(sum[0], 256 * 10 + 3 - 5);
  EXPECT_EQ(sum[3], 2560);
  EXPECT_EQ(sq[3], 25600);
  // The lowres form only stores the SAD it is given.
  ASSERT_EQ(vp.Process(METHOD_VAA_STATISTICS, &s, &d,
                       SProcessParam{(uint64_t{1} << 32) | 777}),
            RET_SUCCESS);
  EXPECT_EQ(res.iFrameSad, 777);
  SVAACalcParam none = {1, 0, 0, nullptr};
  EXPECT_EQ(vp.Set(METHOD_VAA_STATISTICS, &none), RET_INVALIDPARAM);
}

TEST(VpStrategiesTest, BackgroundIsWhatDidNotMove) {
  // 64x64: 16 units; a bright square moved into unit (1, 1) only.
  Picture cur(64, 64), ref(64, 64);
  ref.Fill(1);
  cur.data = ref.data;
  for (int y = 16; y < 32; ++y) {
    for (int x = 16; x < 32; ++x)
      cur.y()[y * 64 + x] = static_cast<uint8_t>(cur.y()[y * 64 + x] ^ 0x80);
  }
  int32_t sad[16][4], sd[16][4];
  uint8_t mad[16][4];
  SVAACalcResult res = {};
  res.pSad8x8 = sad;
  res.pSumOfDiff8x8 = sd;
  res.pMad8x8 = mad;
  CVpFrameWork vp(0);
  SVAACalcParam param = {0, 1, 0, &res};
  ASSERT_EQ(vp.Set(METHOD_VAA_STATISTICS, &param), RET_SUCCESS);
  SPixMap s = cur.Map(), d = ref.Map();
  ASSERT_EQ(vp.Process(METHOD_VAA_STATISTICS, &s, &d, SProcessParam{0}),
            RET_SUCCESS);
  int8_t flags[16];
  memset(flags, 7, sizeof(flags));
  SBGDInterface bgd = {flags, &res};
  ASSERT_EQ(vp.Set(METHOD_BACKGROUND_DETECTION, &bgd), RET_SUCCESS);
  ASSERT_EQ(vp.Process(METHOD_BACKGROUND_DETECTION, &s, &d, SProcessParam{0}),
            RET_SUCCESS);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(flags[i], i == 5 ? 0 : 1) << i;
  SBGDInterface missing = {flags, nullptr};
  ASSERT_EQ(vp.Set(METHOD_BACKGROUND_DETECTION, &missing), RET_SUCCESS);
  EXPECT_EQ(vp.Process(METHOD_BACKGROUND_DETECTION, &s, &d, SProcessParam{0}),
            RET_INVALIDPARAM);
}

TEST(VpStrategiesTest, ComplexityByModeAndGom) {
  // 48x32: 6 macroblocks, GOMs of 4 and 2.
  int32_t sad[6][4], sum[6], sq[6];
  for (int mb = 0; mb < 6; ++mb) {
    for (int b = 0; b < 4; ++b)
      sad[mb][b] = mb + 1;
    sum[mb] = 256 * (mb + 1);
    sq[mb] = 256 * (mb + 1) * (mb + 1) + 100;  // 100 within each
  }
  SVAACalcResult res = {};
  res.pSad8x8 = sad;
  res.pSum16x16 = sum;
  res.pSumOfSquare16x16 = sq;
  res.iFrameSad = 999;
  int8_t bg[6] = {1, 0, 0, 0, 0, 1};
  // The last one's reference was intra: it is not taken as background.
  uint32_t ref_types[6] = {0x8, 0, 0, 0, 0, 0x2};
  struct Case {
    int mode;
    int bgd;
    EResult result;
    int64_t frame;
    std::vector<int32_t> goms, foreground;
  } const kCases[] = {
      {0, 0, RET_SUCCESS, 999, {0, 0}, {0, 0}},
      // Macroblock 0 is background: 4*(2+3+4+5+6).
      {0, 1, RET_SUCCESS, 80, {0, 0}, {3, 2}},
      {1, 1, RET_SUCCESS, 999, {0, 0}, {0, 0}},
      {-1, 0, RET_SUCCESS, 84, {40, 44}, {4, 2}},
      {-1, 1, RET_SUCCESS, 80, {36, 44}, {3, 2}},
      // The spread of the macroblock means counts: 7680 + 400 - 2560^2 /
      // 1024, and 15616 + 200 - 2816^2 / 512.
      {-2, 0, RET_SUCCESS, 2008, {1680, 328}, {0, 0}},
      {3, 0, RET_INVALIDPARAM, 0, {0, 0}, {0, 0}},
  };
  for (const auto& c : kCases) {
    CVpFrameWork vp(0);
    std::vector<int32_t> goms(2, 0), fg(2, 0);
    SComplexityAnalysisParam p = {c.mode,    c.bgd, 4,         0,   goms.data(),
                                  fg.data(), bg,    ref_types, &res};
    ASSERT_EQ(vp.Set(METHOD_COMPLEXITY_ANALYSIS, &p), RET_SUCCESS);
    Picture pic(48, 32);
    SPixMap s = pic.Map();
    EXPECT_EQ(
        vp.Process(METHOD_COMPLEXITY_ANALYSIS, &s, nullptr, SProcessParam{0}),
        c.result)
        << c.mode;
    if (c.result != RET_SUCCESS)
      continue;
    int64_t frame = -1;
    ASSERT_EQ(vp.Get(METHOD_COMPLEXITY_ANALYSIS, &frame), RET_SUCCESS);
    EXPECT_EQ(frame, c.frame) << c.mode << " " << c.bgd;
    EXPECT_EQ(goms, c.goms) << c.mode << " " << c.bgd;
    EXPECT_EQ(fg, c.foreground) << c.mode << " " << c.bgd;
  }
}

TEST(VpStrategiesTest, DenoiseSmoothsNoiseAndKeepsTheBorder) {
  Picture pic(64, 32);
  memset(pic.data.data(), 128, pic.data.size());
  pic.y()[10 * 64 + 10] = 140;  // a small speck inside luma
  pic.y()[0] = 140;             // and one on the border
  pic.u()[5 * 32 + 5] = 160;
  CVpFrameWork vp(0);
  SPixMap s = pic.Map();
  ASSERT_EQ(vp.Process(METHOD_DENOISE, &s, nullptr, SProcessParam{0}),
            RET_SUCCESS);
  EXPECT_LT(pic.y()[10 * 64 + 10], 140);
  EXPECT_GT(pic.y()[10 * 64 + 10], 128);
  EXPECT_EQ(pic.y()[0], 140);
  EXPECT_LT(pic.u()[5 * 32 + 5], 160);
  EXPECT_EQ(pic.y()[20 * 64 + 40], 128);  // flat stays flat
}

TEST(VpStrategiesTest, ScrollFindsHowFarTheContentMoved) {
  // Rows of text-like detail; the picture is the reference moved up by 7
  // rows.
  Picture ref(320, 240), cur(320, 240);
  ref.Fill(5);
  for (int y = 0; y < 240; ++y) {
    const int from = y + 7 < 240 ? y + 7 : y;
    memcpy(cur.y() + y * 320, ref.y() + from * 320, 320);
  }
  CVpFrameWork vp(0);
  SPixMap s = cur.Map(), d = ref.Map();
  ASSERT_EQ(vp.Process(METHOD_SCROLL_DETECTION, &s, &d, SProcessParam{0}),
            RET_SUCCESS);
  SScrollDetectionParam p = {};
  ASSERT_EQ(vp.Get(METHOD_SCROLL_DETECTION, &p), RET_SUCCESS);
  EXPECT_EQ(p.bScrollDetectFlag, 1);
  EXPECT_EQ(p.iScrollMvY, 7);
  EXPECT_EQ(p.iScrollMvX, 0);
  // The same picture on both sides: nothing scrolled.
  s = ref.Map();
  ASSERT_EQ(vp.Process(METHOD_SCROLL_DETECTION, &s, &d, SProcessParam{0}),
            RET_SUCCESS);
  ASSERT_EQ(vp.Get(METHOD_SCROLL_DETECTION, &p), RET_SUCCESS);
  EXPECT_EQ(p.bScrollDetectFlag, 0);
  // A mask too small to search is not tried.
  SScrollDetectionParam mask = {0, 0, 100, 200, 1, 0, 0, 0};
  ASSERT_EQ(vp.Set(METHOD_SCROLL_DETECTION, &mask), RET_SUCCESS);
  s = cur.Map();
  ASSERT_EQ(vp.Process(METHOD_SCROLL_DETECTION, &s, &d, SProcessParam{0}),
            RET_SUCCESS);
  ASSERT_EQ(vp.Get(METHOD_SCROLL_DETECTION, &p), RET_SUCCESS);
  EXPECT_EQ(p.bScrollDetectFlag, 0);
  mask.iMaskWidth = 200;
  ASSERT_EQ(vp.Set(METHOD_SCROLL_DETECTION, &mask), RET_SUCCESS);
  ASSERT_EQ(vp.Process(METHOD_SCROLL_DETECTION, &s, &d, SProcessParam{0}),
            RET_SUCCESS);
  ASSERT_EQ(vp.Get(METHOD_SCROLL_DETECTION, &p), RET_SUCCESS);
  EXPECT_EQ(p.bScrollDetectFlag, 1);
  EXPECT_EQ(p.iScrollMvY, 7);
}

TEST(VpStrategiesTest, TheCFormCallsTheSameObject) {
  void* out = nullptr;
  EXPECT_EQ(Qv264CreateVpInterface(&out, 0), RET_INVALIDPARAM);
  ASSERT_EQ(Qv264CreateVpInterface(&out, 0x0101), RET_SUCCESS);
  auto* vp = static_cast<IQvsVPc*>(out);
  ASSERT_NE(vp->pCtx, nullptr);
  Picture a(32, 32);
  SPixMap map = a.Map();
  EXPECT_EQ(vp->Process(vp, 1, &map, &map, SProcessParam{0}), RET_NOTSUPPORTED);
  EXPECT_EQ(vp->Process(nullptr, 1, &map, &map, SProcessParam{0}),
            RET_INVALIDPARAM);
  EXPECT_EQ(vp->Init(nullptr, 1, nullptr), RET_INVALIDPARAM);
  EXPECT_EQ(vp->Get(vp, 3, nullptr), RET_INVALIDPARAM);
  EXPECT_EQ(vp->Process(vp, 3, &map, &map, SProcessParam{0}), RET_SUCCESS);
  EXPECT_EQ(Qv264DestroyVpInterface(out, 0), RET_INVALIDPARAM);
  EXPECT_EQ(Qv264DestroyVpInterface(out, 0x0101), RET_SUCCESS);
  ASSERT_EQ(Qv264CreateVpInterface(&out, kVpObjectVersion), RET_SUCCESS);
  EXPECT_EQ(Qv264DestroyVpInterface(out, kVpObjectVersion), RET_SUCCESS);
}

}  // namespace
}  // namespace vp_strategies_test
}  // namespace Qv264VP
