#include "codec/h264_encoder/vp/vp_frame_work.h"

#include <vector>

#include "gtest/gtest.h"

namespace Qv264VP {
namespace {

SPixMap Map(std::vector<uint8_t>* plane, int w, int h, int format) {
  SPixMap map = {};
  map.pPixel[0] = plane->data();
  map.iStride[0] = w;
  map.iSizeInBits = 8;
  map.sRect.iRectWidth = w;
  map.sRect.iRectHeight = h;
  map.eFormat = format;
  return map;
}

TEST(VpFrameWorkTest, MethodNumbersAreReducedToTheKnownOnes) {
  struct Case {
    int32_t method, want;
  } const kCases[] = {
      {0, 1}, {5, 5}, {9, 9}, {10, 9}, {0x105, 5}, {0x100, 1},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(VpMethodOf(c.method), c.want) << c.method;
}

TEST(VpFrameWorkTest, MapsAreCheckedBeforeAnyMethodRuns) {
  std::vector<uint8_t> plane(64 * 48);
  struct Case {
    const char* what;
    int32_t method;
    int w, h, stride, format, dst_format;
    bool valid;
  } const kCases[] = {
      {"planar", 5, 64, 48, 64, kVpFormatI420, kVpFormatI420, true},
      {"swapped chroma", 5, 64, 48, 64, kVpFormatYV12, kVpFormatYV12, true},
      {"other format", 5, 64, 48, 64, 26, 26, false},
      {"formats differ", 5, 64, 48, 64, kVpFormatI420, kVpFormatYV12, false},
      {"any format for conversion", 1, 64, 48, 64, 26, 5, true},
      {"no width", 5, 0, 48, 64, kVpFormatI420, kVpFormatI420, false},
      {"short stride", 5, 64, 48, 32, kVpFormatI420, kVpFormatI420, false},
      {"too many pixels", 5, 4096, 4096, 4096, kVpFormatI420, kVpFormatI420,
       false},
  };
  CVpFrameWork vp(0);
  for (const auto& c : kCases) {
    SPixMap src = Map(&plane, c.w, c.h, c.format);
    SPixMap dst = Map(&plane, c.w, c.h, c.dst_format);
    src.iStride[0] = dst.iStride[0] = c.stride;
    EXPECT_EQ(CheckValid(c.method, &src, &dst), c.valid) << c.what;
    // Conversion has no strategy; the statistics without their result
    // record refuse: either way a valid map got past the check.
    EXPECT_EQ(vp.Process(c.method, &src, &dst, SProcessParam{0}),
              !c.valid        ? RET_INVALIDPARAM
              : c.method == 1 ? RET_NOTSUPPORTED
                              : RET_INVALIDPARAM)
        << c.what;
  }
  EXPECT_TRUE(CheckValid(5, nullptr, nullptr));
}

TEST(VpFrameWorkTest, OnlyTheObjectFormIsMade) {
  IQvsVP* vp = nullptr;
  EXPECT_EQ(Qv264CreateVpInterface(&vp, 0x0101), RET_INVALIDPARAM);
  EXPECT_EQ(vp, nullptr);
  ASSERT_EQ(Qv264CreateVpInterface(&vp, kVpObjectVersion), RET_SUCCESS);
  ASSERT_NE(vp, nullptr);
  SVAACalcResult result = {};
  SVAACalcParam value = {0, 0, 0, &result};
  EXPECT_EQ(vp->Set(METHOD_VAA_STATISTICS, nullptr), RET_INVALIDPARAM);
  EXPECT_EQ(vp->Get(METHOD_VAA_STATISTICS, nullptr), RET_INVALIDPARAM);
  EXPECT_EQ(vp->Set(METHOD_VAA_STATISTICS, &value), RET_SUCCESS);
  EXPECT_EQ(vp->Init(METHOD_NULL, nullptr), RET_SUCCESS);
  EXPECT_EQ(Qv264DestroyVpInterface(vp, kVpObjectVersion), RET_SUCCESS);
}

}  // namespace
}  // namespace Qv264VP
