/*
 * Pins down how ZyCVideoUtils maps format codes to pixel format types, creates buffers and copies
 * between them. The copy tests fill a source and a destination with different content, call
 * copyPixelBuffer and compare planes as byte vectors, because the call gives no result to check.
 * Between them they cover pairs that are refused, copies that only rearrange bytes and conversions
 * that compute colour. The colour test also depends on the app's active state, which it changes
 * and then puts back.
 */
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "mavel_base/system/zyc_app_state_monitor.h"
#include "video/mac/Utils/PixelBuffer/test/pixel_buffer_test_util.h"
#include "video/mac/graphics/gl/test/gl_test_util.h"

namespace mavel {
namespace zyc_video_utils_test {
namespace {

using namespace zy_shim;
using testing_pb::MakeFilled;
using testing_pb::PlaneBytes;

const OSType k420v = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
const OSType k420f = kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
const OSType kY420 = kCVPixelFormatType_420YpCbCr8Planar;
const OSType kF420 = kCVPixelFormatType_420YpCbCr8PlanarFullRange;
const OSType kBGRA = kCVPixelFormatType_32BGRA;

TEST(ZyCVideoUtilsTest, MapsFormatCodesBothWays) {
  struct Case {
    int code;
    OSType type;
    int back;
  };
  // The mapping is not one to one. Codes 0, 5 and 6 all give BGRA, which reads back as 5, and
  // codes without a type of their own, such as 7 and 99, fall back to full-range NV12, which reads
  // back as 1.
  const Case kCases[] = {
      {0, kBGRA, 5}, {1, k420f, 1}, {2, k420v, 2},
      {3, kF420, 3}, {4, kY420, 4}, {5, kBGRA, 5},
      {6, kBGRA, 5}, {7, k420f, 1}, {99, k420f, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.type, ZyCVideoUtils::osTypeOfVideoFormat(c.code));
    CVPixelBufferRef b =
        ZyCVideoUtils::createPixelBufferWithFormat(c.code, {4, 2});
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(c.back, ZyCVideoUtils::formatOfPixelBuffer(b));
    EXPECT_TRUE(CVPixelBufferIsIOSurfaceBacked(b));
    EXPECT_TRUE(CVPixelBufferIsMetalCompatible(b));
    CVPixelBufferRelease(b);
  }
  EXPECT_EQ(ZyEVideoFormatUnknown, ZyCVideoUtils::formatOfPixelBuffer(nullptr));
}

TEST(ZyCVideoUtilsTest, SameFormatCountsBothRangesOfALayout) {
  struct Case {
    int a, b;
    bool same;
  };
  // Equality of the codes is not the rule: 0 does not match itself, and 5 does not match 6
  // although both create BGRA buffers. Codes 1 and 2 match because they differ only in range, as
  // do 3 and 4.
  const Case kCases[] = {{1, 2, true},  {3, 4, true},  {5, 5, true},
                         {5, 6, false}, {6, 6, false}, {1, 3, false},
                         {0, 0, false}, {2, 5, false}};
  for (const Case& c : kCases)
    EXPECT_EQ(c.same, ZyCVideoUtils::isFormat(c.a, c.b)) << c.a << c.b;
}

TEST(ZyCVideoUtilsTest, CreatesBuffersOfTruncatedSizes) {
  struct Case {
    ZyCSize size;
    size_t width, height;  // 0: none made
  };
  // Fractions are cut off before the size is judged, so 640.9 becomes 640, while 0.5 becomes 0 and
  // is refused like a zero or negative side.
  const Case kCases[] = {
      {{640.9, 360.2}, 640, 360},
      {{0, 10}, 0, 0},
      {{10, -1}, 0, 0},
      {{0.5, 10}, 0, 0},
  };
  for (const Case& c : kCases) {
    CVPixelBufferRef b = ZyCVideoUtils::createPixelBufferWithFormat(
        ZyEVideoFormatNV12VideoRange, c.size);
    // For a refused size b is null, and the getters are expected to report 0 for it, so the same
    // checks serve both outcomes.
    EXPECT_EQ(c.width, CVPixelBufferGetWidth(b));
    EXPECT_EQ(c.height, CVPixelBufferGetHeight(b));
    EXPECT_EQ((ZyCSize{double(c.width), double(c.height)}),
              ZyCVideoUtils::sizeOfPixelBuffer(b));
    CVPixelBufferRelease(b);
  }
}

// Pairs that must leave the destination as it was.
TEST(ZyCVideoUtilsTest, UnsupportedPairsChangeNothing) {
  struct Case {
    OSType from;
    size_t sw, sh;
    OSType to;
    size_t dw, dh;
  };
  const Case kCases[] = {
      {k420v, 640, 360, k420v, 640, 368},  // sizes differ
      {k420f, 64, 36, k420v, 64, 36},      // ranges differ
      {kY420, 64, 36, kBGRA, 64, 36},      // I420 to BGRA
      {kCVPixelFormatType_32ARGB, 8, 8, kBGRA, 8, 8},
      {kBGRA, 8, 8, kCVPixelFormatType_32ARGB, 8, 8},
  };
  for (const Case& c : kCases) {
    // Source and destination are filled with different last arguments, so that a copy made by
    // mistake would show up in the destination's bytes.
    CVPixelBufferRef src = MakeFilled(c.from, c.sw, c.sh, 11);
    CVPixelBufferRef dst = MakeFilled(c.to, c.dw, c.dh, 99);
    std::vector<uint8_t> before = PlaneBytes(dst, 0);
    ZyCVideoUtils::copyPixelBuffer(src, dst);
    EXPECT_EQ(before, PlaneBytes(dst, 0)) << c.sw << "x" << c.sh;
    CVPixelBufferRelease(src);
    CVPixelBufferRelease(dst);
  }
  ZyCVideoUtils::copyPixelBuffer(nullptr, nullptr);
}

// Odd sizes: the last chroma row and column are part of the copy.
TEST(ZyCVideoUtilsTest, PlanarAndInterleavedCopiesKeepEveryChromaSample) {
  struct Case {
    size_t width, height;
  };
  // Chroma sides round up: 5x3 has 3x2 samples in each chroma plane, and 1x1 still has one.
  // Rounding down would lose the last column or row.
  const Case kCases[] = {{4, 2}, {640, 360}, {5, 3}, {1, 1}, {7, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    CVPixelBufferRef i420 = MakeFilled(kY420, c.width, c.height, 3);
    CVPixelBufferRef nv12 = MakeFilled(k420v, c.width, c.height, 200);
    ZyCVideoUtils::copyPixelBuffer(i420, nv12);
    EXPECT_EQ(PlaneBytes(i420, 0), PlaneBytes(nv12, 0));
    const std::vector<uint8_t> u = PlaneBytes(i420, 1);
    const std::vector<uint8_t> v = PlaneBytes(i420, 2);
    std::vector<uint8_t> interleaved;
    // Builds the expected NV12 chroma plane, U before V for each sample. For 5x3, 6 samples of
    // each make 12 bytes.
    for (size_t i = 0; i < u.size(); ++i) {
      interleaved.push_back(u[i]);
      interleaved.push_back(v[i]);
    }
    EXPECT_EQ(interleaved, PlaneBytes(nv12, 1));

    // The source is video range and this destination full range, yet the bytes must match the
    // first buffer. Between planar and interleaved layouts the samples are moved without
    // rescaling, whereas two NV12 buffers of different range are refused above.
    CVPixelBufferRef back = MakeFilled(kF420, c.width, c.height, 77);
    ZyCVideoUtils::copyPixelBuffer(nv12, back);
    EXPECT_EQ(PlaneBytes(i420, 0), PlaneBytes(back, 0));
    EXPECT_EQ(u, PlaneBytes(back, 1));
    EXPECT_EQ(v, PlaneBytes(back, 2));
    CVPixelBufferRelease(i420);
    CVPixelBufferRelease(nv12);
    CVPixelBufferRelease(back);
  }
}

TEST(ZyCVideoUtilsTest, SameTypeCopiesEveryPlaneButNotOntoItself) {
  const OSType kTypes[] = {k420v, k420f, kY420, kF420, kBGRA};
  for (OSType t : kTypes) {
    CVPixelBufferRef src = MakeFilled(t, 9, 5, 1);
    CVPixelBufferRef dst = MakeFilled(t, 9, 5, 120);
    ZyCVideoUtils::copyPixelBuffer(src, dst);
    // The plane count is 0 for a non-planar buffer such as BGRA, whose pixels are still compared
    // as plane 0.
    const size_t planes = std::max<size_t>(1, CVPixelBufferGetPlaneCount(src));
    for (size_t p = 0; p < planes; ++p)
      EXPECT_EQ(PlaneBytes(src, p), PlaneBytes(dst, p)) << t << " " << p;
    std::vector<uint8_t> self = PlaneBytes(src, 0);
    ZyCVideoUtils::copyPixelBuffer(src, src);
    EXPECT_EQ(self, PlaneBytes(src, 0));
    CVPixelBufferRelease(src);
    CVPixelBufferRelease(dst);
  }
}

// BGRA to either YUV layout writes video-range BT.601 whatever the
// destination's range; NV12 to BGRA reads full range whatever the source's.
TEST(ZyCVideoUtilsTest, ConvertsColourWithTheFixedRanges) {
  // The CPU conversions: an active app (left so by an earlier test) would
  // take the BGRA ones to the transfer session.
  const bool wasActive = ZyCAppStateMonitor::isAppActive();
  testing_gl::SendAppToBackground();
  struct Case {
    OSType yuv;
  };
  const Case kCases[] = {{k420v}, {k420f}, {kY420}, {kF420}};
  for (const Case& c : kCases) {
    CVPixelBufferRef bgra = nullptr;
    ASSERT_EQ(kCVReturnSuccess,
              CVPixelBufferCreate(nullptr, 3, 3, kBGRA, nullptr, &bgra));
    CVPixelBufferLockBaseAddress(bgra, 0);
    auto* px = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(bgra));
    for (size_t r = 0; r < 3; ++r) {
      for (size_t x = 0; x < 3; ++x) {
        // Rows are stepped by the buffer's own stride, since 3 pixels need 12 bytes but a row may
        // be padded beyond that.
        uint8_t* p = px + r * CVPixelBufferGetBytesPerRow(bgra) + x * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = 255;
      }
    }
    CVPixelBufferUnlockBaseAddress(bgra, 0);
    CVPixelBufferRef yuv = MakeFilled(c.yuv, 3, 3, 0);
    ZyCVideoUtils::copyPixelBuffer(bgra, yuv);
    // White gives luma 16 + 219 = 235, and equal red, green and blue cancel out to neutral chroma,
    // 128. The full-range destinations expect 235 as well, not 255.
    for (uint8_t y : PlaneBytes(yuv, 0))
      EXPECT_EQ(235, y);
    for (uint8_t ch : PlaneBytes(yuv, 1))
      EXPECT_EQ(128, ch);
    CVPixelBufferRelease(bgra);
    CVPixelBufferRelease(yuv);
  }
  CVPixelBufferRef nv12 = MakeFilled(k420v, 2, 2, 0);
  CVPixelBufferLockBaseAddress(nv12, 0);
  // A 2x2 NV12 buffer has two luma rows but a single chroma row, hence the factor 2 here and none
  // for plane 1.
  memset(CVPixelBufferGetBaseAddressOfPlane(nv12, 0), 16,
         CVPixelBufferGetBytesPerRowOfPlane(nv12, 0) * 2);
  memset(CVPixelBufferGetBaseAddressOfPlane(nv12, 1), 128,
         CVPixelBufferGetBytesPerRowOfPlane(nv12, 1));
  CVPixelBufferUnlockBaseAddress(nv12, 0);
  CVPixelBufferRef out = MakeFilled(kBGRA, 2, 2, 0);
  ZyCVideoUtils::copyPixelBuffer(nv12, out);
  const std::vector<uint8_t> pixels = PlaneBytes(out, 0);
  // Each pixel is four bytes in the order B, G, R, A. With neutral chroma the colour equals luma,
  // so 16 remains 16; a video-range reading would give 0. Alpha must come out opaque.
  for (size_t i = 0; i < pixels.size(); i += 4) {
    EXPECT_EQ(16, pixels[i]);  // video-range black stays 16 here
    EXPECT_EQ(16, pixels[i + 2]);
    EXPECT_EQ(255, pixels[i + 3]);
  }
  CVPixelBufferRelease(nv12);
  CVPixelBufferRelease(out);
  // The active state outlives this test, so it is put back for those that run after it.
  if (wasActive)
    testing_gl::MakeAppActive();
}

}  // namespace
}  // namespace zyc_video_utils_test
}  // namespace mavel
