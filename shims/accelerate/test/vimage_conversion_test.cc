#include "shims/accelerate/vimage_conversion.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

namespace zy_shim {
namespace {

constexpr uint8_t kBgraPermute[4] = {3, 2, 1, 0};

vImage_ARGBToYpCbCr VideoRangeSetUp() {
  const vImage_YpCbCrPixelRange range = {16, 128, 235, 240, 255, 255, 0, 0};
  vImage_ARGBToYpCbCr info;
  EXPECT_EQ(kvImageNoError,
            vImageConvert_ARGBToYpCbCr_GenerateConversion(
                kvImage_ARGBToYpCbCrMatrix_ITU_R_601_4, &range, &info,
                kvImageARGB8888, kvImage420Yp8_CbCr8, kvImageNoFlags));
  return info;
}

TEST(VImageConversionTest, BgraToNv12VideoRangeValues) {
  struct Case {
    uint8_t b, g, r;
    uint8_t y, cb, cr;
  };
  const Case kCases[] = {
      {255, 255, 255, 235, 128, 128},
      {0, 0, 0, 16, 128, 128},
      {0, 0, 255, 81, 90, 240},
      {255, 0, 0, 41, 240, 110},
  };
  const vImage_ARGBToYpCbCr info = VideoRangeSetUp();
  for (const Case& c : kCases) {
    // 3 x 3: odd edges take the mean of the pixels present.
    std::vector<uint8_t> bgra(3 * 3 * 4);
    for (size_t i = 0; i < 9; ++i) {
      bgra[i * 4] = c.b;
      bgra[i * 4 + 1] = c.g;
      bgra[i * 4 + 2] = c.r;
      bgra[i * 4 + 3] = 255;
    }
    std::vector<uint8_t> y(9, 0), cbcr(2 * 4, 0);
    vImage_Buffer src = {bgra.data(), 3, 3, 12};
    vImage_Buffer dy = {y.data(), 3, 3, 3};
    vImage_Buffer dc = {cbcr.data(), 2, 2, 4};
    ASSERT_EQ(kvImageNoError, vImageConvert_ARGB8888To420Yp8_CbCr8(
                                  &src, &dy, &dc, &info, kBgraPermute, 0));
    for (uint8_t v : y)
      EXPECT_EQ(c.y, v);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(c.cb, cbcr[i * 2]) << i;
      EXPECT_EQ(c.cr, cbcr[i * 2 + 1]) << i;
    }
  }
}

TEST(VImageConversionTest, Nv12ToBgraFullRangeClampsLumaToOne) {
  const vImage_YpCbCrPixelRange range = {0, 128, 255, 255, 255, 255, 1, 0};
  vImage_YpCbCrToARGB info;
  ASSERT_EQ(kvImageNoError,
            vImageConvert_YpCbCrToARGB_GenerateConversion(
                kvImage_YpCbCrToARGBMatrix_ITU_R_601_4, &range, &info,
                kvImage420Yp8_CbCr8, kvImageARGB8888, kvImageNoFlags));
  struct Case {
    uint8_t y, cb, cr;
    uint8_t b, g, r;
  };
  const Case kCases[] = {
      {0, 128, 128, 1, 1, 1},
      {255, 128, 128, 255, 255, 255},
      {76, 85, 255, 0, 0, 254},
  };
  for (const Case& c : kCases) {
    uint8_t y[1] = {c.y};
    uint8_t cbcr[2] = {c.cb, c.cr};
    uint8_t out[4] = {};
    vImage_Buffer sy = {y, 1, 1, 1};
    vImage_Buffer sc = {cbcr, 1, 1, 2};
    vImage_Buffer d = {out, 1, 1, 4};
    ASSERT_EQ(kvImageNoError, vImageConvert_420Yp8_CbCr8ToARGB8888(
                                  &sy, &sc, &d, &info, kBgraPermute, 255, 0));
    EXPECT_NEAR(c.b, out[0], 1);
    EXPECT_NEAR(c.g, out[1], 1);
    EXPECT_NEAR(c.r, out[2], 1);
    EXPECT_EQ(255, out[3]);
  }
}

TEST(VImageConversionTest, RejectsChromaPlanesShortOfTheOddEdge) {
  const vImage_ARGBToYpCbCr info = VideoRangeSetUp();
  std::vector<uint8_t> bgra(5 * 3 * 4), y(15), cb(3 * 2), cr(3 * 2);
  vImage_Buffer src = {bgra.data(), 3, 5, 20};
  vImage_Buffer dy = {y.data(), 3, 5, 5};
  vImage_Buffer short_cb = {cb.data(), 1, 3, 3};  // needs 2 rows
  vImage_Buffer dcr = {cr.data(), 2, 3, 3};
  EXPECT_EQ(kvImageBufferSizeMismatch,
            vImageConvert_ARGB8888To420Yp8_Cb8_Cr8(&src, &dy, &short_cb, &dcr,
                                                   &info, kBgraPermute, 0));
  vImage_ARGBToYpCbCr unset = {};
  vImage_Buffer dcb = {cb.data(), 2, 3, 3};
  EXPECT_EQ(kvImageInvalidParameter,
            vImageConvert_ARGB8888To420Yp8_Cb8_Cr8(&src, &dy, &dcb, &dcr,
                                                   &unset, kBgraPermute, 0));
}

}  // namespace
}  // namespace zy_shim
