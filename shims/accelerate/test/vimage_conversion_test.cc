/*
 * Tests the conversions between 8-bit four-channel pixels and 4:2:0 luma and chroma planes, in
 * both the two-plane and the three-plane layout. Fixed colours check the arithmetic, undersized
 * planes and an unset conversion check the error codes, and random images check that the vector
 * rows write the same bytes as the plain ones. That last comparison flips a switch through a
 * global call and leaves the vector rows enabled when it completes.
 */
#include "shims/accelerate/vimage_conversion.h"

#include <stdint.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace zy_shim {
namespace {

// Entry i names the memory byte that holds channel i of A, R, G, B: alpha is byte 3 and blue byte
// 0. Reversal is its own inverse, so the same map serves both directions.
constexpr uint8_t kBgraPermute[4] = {3, 2, 1, 0};

vImage_ARGBToYpCbCr VideoRangeSetUp() {
  const vImage_YpCbCrPixelRange range = {16, 128, 235, 240, 255, 255, 0, 0};
  vImage_ARGBToYpCbCr info;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so compile
  // only in functions returning void.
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
  // Columns run blue, green, red, so the third row is pure red: Y = 16 + 0.299 * 219 = 81, Cb =
  // 128 - 0.169 * 224 = 90, Cr = 128 + 112 = 240.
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
    // Three pixels need (3 + 1) / 2 = 2 chroma samples each way, so the chroma plane is 2 rows of
    // two Cb, Cr pairs, 4 bytes a row.
    std::vector<uint8_t> y(9, 0), cbcr(2 * 4, 0);
    vImage_Buffer src = {bgra.data(), 3, 3, 12};
    vImage_Buffer dy = {y.data(), 3, 3, 3};
    vImage_Buffer dc = {cbcr.data(), 2, 2, 4};
    ASSERT_EQ(kvImageNoError, vImageConvert_ARGB8888To420Yp8_CbCr8(
                                  &src, &dy, &dc, &info, kBgraPermute, 0));
    for (uint8_t v : y)
      EXPECT_EQ(c.y, v);
    // The image has one colour, so the edge samples must equal the inner one. For red, a zero
    // pixel averaged in at an odd edge would pull Cr below 240.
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
  // The last row is red again: R is about 76 + 1.402 * 127 = 254, while B is about 76 - 1.772 *
  // 43, just under 0, and ends at 0.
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
  // vImage_Buffer takes height before width: 3 rows of 5 pixels, 20 bytes a row. The chroma planes
  // therefore need 2 rows of 3.
  vImage_Buffer src = {bgra.data(), 3, 5, 20};
  vImage_Buffer dy = {y.data(), 3, 5, 5};
  vImage_Buffer short_cb = {cb.data(), 1, 3, 3};  // needs 2 rows
  vImage_Buffer dcr = {cr.data(), 2, 3, 3};
  EXPECT_EQ(kvImageBufferSizeMismatch,
            vImageConvert_ARGB8888To420Yp8_Cb8_Cr8(&src, &dy, &short_cb, &dcr,
                                                   &info, kBgraPermute, 0));
  // A zeroed conversion that never went through GenerateConversion. The planes now have their full
  // size, so the size check cannot be what rejects the call.
  vImage_ARGBToYpCbCr unset = {};
  vImage_Buffer dcb = {cb.data(), 2, 3, 3};
  EXPECT_EQ(kvImageInvalidParameter,
            vImageConvert_ARGB8888To420Yp8_Cb8_Cr8(&src, &dy, &dcb, &dcr,
                                                   &unset, kBgraPermute, 0));
}

// Runs `convert` with the vector rows and without; both must write the
// same bytes (row padding included).
template <typename Convert>
void ExpectSameWithAndWithoutVectorRows(Convert convert,
                                        std::vector<uint8_t>* out,
                                        const char* what) {
  // Only the size of *out is used on entry. Both buffers start with the same filler, so a stray
  // write into the padding by one path shows up as a difference.
  std::vector<uint8_t> plain(out->size(), 0xA5), vector(out->size(), 0xA5);
  vImageShimSetVectorRowsEnabled(false);
  ASSERT_EQ(kvImageNoError, convert(plain.data())) << what;
  vImageShimSetVectorRowsEnabled(true);
  ASSERT_EQ(kvImageNoError, convert(vector.data())) << what;
  EXPECT_EQ(plain, vector) << what;
  *out = vector;
}

TEST(VImageConversionTest, VectorRowsGiveThePlainRowsBytes) {
  if (!vImageShimHasVectorRows())
    GTEST_SKIP() << "this CPU has no vector rows (AVX2)";
  const vImage_YpCbCrPixelRange kRanges[] = {
      {16, 128, 235, 240, 255, 255, 0, 0},
      {0, 128, 255, 255, 255, 255, 0, 0},
      {0, 128, 255, 255, 250, 240, 1, 9},
      // Luma past a byte: the plain rows' truncation, not saturation.
      {40, 128, 295, 240, 300, 255, 0, 0},
  };
  // The last map is no permutation: it uses byte 1 twice and skips byte 2, which a shortcut for
  // plain reorderings would get wrong.
  const uint8_t kPermutes[][4] = {{3, 2, 1, 0}, {0, 1, 2, 3}, {1, 1, 3, 0}};
  // Width, then height. Widths at and next to 8, 16 and 32 leave different remainders at the end
  // of a row, such as 1 pixel after 32 for 33; odd heights leave a last row without a partner for
  // chroma.
  const size_t kSizes[][2] = {{1, 1},  {2, 2},  {7, 3},   {8, 2},
                              {9, 5},  {16, 4}, {17, 3},  {31, 6},
                              {33, 1}, {64, 2}, {1280, 3}};
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(77);
  for (const auto& range : kRanges) {
    vImage_ARGBToYpCbCr from_argb;
    vImage_YpCbCrToARGB to_argb;
    ASSERT_EQ(kvImageNoError,
              vImageConvert_ARGBToYpCbCr_GenerateConversion(
                  kvImage_ARGBToYpCbCrMatrix_ITU_R_601_4, &range, &from_argb,
                  kvImageARGB8888, kvImage420Yp8_CbCr8, kvImageNoFlags));
    ASSERT_EQ(kvImageNoError,
              vImageConvert_YpCbCrToARGB_GenerateConversion(
                  kvImage_YpCbCrToARGBMatrix_ITU_R_601_4, &range, &to_argb,
                  kvImage420Yp8_CbCr8, kvImageARGB8888, kvImageNoFlags));
    for (const auto& permute : kPermutes) {
      for (const auto& size : kSizes) {
        const size_t w = size[0], h = size[1];
        const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        // Padded rows, so that a row's end is not the buffer's.
        const size_t argb_row = w * 4 + 12, y_row = w + 5;
        // For width 7, cw is 4 and the rows take 40, 12, 11 and 6 bytes. The odd 11 makes the
        // second chroma row start at an odd offset.
        const size_t c_row = cw * 2 + 3, p_row = cw + 2;
        std::vector<uint8_t> argb(argb_row * h), y(y_row * h), cbcr(c_row * ch);
        for (auto* v : {&argb, &y, &cbcr})
          for (uint8_t& b : *v)
            b = static_cast<uint8_t>(random());
        vImage_Buffer src = {argb.data(), h, w, argb_row};
        // The planes for the reverse direction are random too, not the result of the first
        // conversion, so they include combinations that no real colour produces.
        vImage_Buffer sy = {y.data(), h, w, y_row};
        vImage_Buffer sc = {cbcr.data(), ch, cw, c_row};
        // The planes lie one after the other in a single buffer, so one comparison covers them
        // all. For 7 x 3, luma takes 36 bytes and chroma 22, 58 together.
        std::vector<uint8_t> out(y_row * h + c_row * ch);
        ExpectSameWithAndWithoutVectorRows(
            [&](uint8_t* d) {
              vImage_Buffer dy = {d, h, w, y_row};
              vImage_Buffer dc = {d + y_row * h, ch, cw, c_row};
              return vImageConvert_ARGB8888To420Yp8_CbCr8(
                  &src, &dy, &dc, &from_argb, permute, kvImageNoFlags);
            },
            &out, "to NV12");
        out.resize(y_row * h + 2 * p_row * ch);
        ExpectSameWithAndWithoutVectorRows(
            [&](uint8_t* d) {
              vImage_Buffer dy = {d, h, w, y_row};
              vImage_Buffer dcb = {d + y_row * h, ch, cw, p_row};
              // Cr follows the whole Cb plane: for 7 x 3 it starts at 36 + 6 * 2 = 48.
              vImage_Buffer dcr = {d + y_row * h + p_row * ch, ch, cw, p_row};
              return vImageConvert_ARGB8888To420Yp8_Cb8_Cr8(
                  &src, &dy, &dcb, &dcr, &from_argb, permute, kvImageNoFlags);
            },
            &out, "to I420");
        out.resize(argb_row * h);
        ExpectSameWithAndWithoutVectorRows(
            [&](uint8_t* d) {
              vImage_Buffer dst = {d, h, w, argb_row};
              // With alpha 200, a path that filled in a fixed 255 would differ from one that used
              // the argument.
              return vImageConvert_420Yp8_CbCr8ToARGB8888(
                  &sy, &sc, &dst, &to_argb, permute, 200, kvImageNoFlags);
            },
            &out, "to ARGB");
        // A failed ASSERT inside the helper leaves only the helper, so the test has to stop itself
        // here.
        if (HasFailure())
          return;  // one size's report is enough
      }
    }
  }
}

}  // namespace
}  // namespace zy_shim
