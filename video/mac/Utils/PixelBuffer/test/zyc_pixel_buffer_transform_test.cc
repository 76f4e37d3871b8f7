/*
 * Checks the geometry, the pixels and the buffer reuse of the scaling, mirroring and rotating
 * transform. The first test examines the matrix from transformFor alone; later ones run
 * resizePixelBuffer on small images whose result can be worked out by hand. Reuse of intermediates
 * is measured with the shim's allocation counter, so the counter has to be read after the test's
 * own buffers are made. Test buffers are released by hand.
 */
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_transform.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "video/mac/Utils/PixelBuffer/test/pixel_buffer_test_util.h"

namespace mavel {
namespace {

using namespace zy_shim;

TEST(ZyCPixelBufferTransformTest, BoxesOfScaleMirrorAndRotation) {
  struct Case {
    ZyCSize src, dst;
    bool mirror;
    // Rotation counts quarter turns. Fill 0 scales by the larger side ratio and covers the
    // destination; fill 1 takes the smaller and fits inside it. For 1280 x 720 into 720 x 720 the
    // ratios are 0.5625 and 1: covering gives x = (720 - 1280) / 2 = -280, fitting gives a height
    // of 405 and y = (720 - 405) / 2 = 157.5.
    int rotation, fill;
    CGRect box;      // the source rectangle in the destination
    CGPoint origin;  // where the source's (0, 0) lands
  };
  const Case kCases[] = {
      // Fitted, quarter turn: s = 0.5, the whole source fills exactly.
      {{1280, 720}, {360, 640}, false, 1, 1, {{0, 0}, {360, 640}}, {0, 640}},
      // Covering a square: s = 1, 280 columns cut on each side.
      {{1280, 720},
       {720, 720},
       false,
       0,
       0,
       {{-280, 0}, {1280, 720}},
       {-280, 0}},
      // Fitted into a square: s = 0.5625, bands above and below.
      {{1280, 720},
       {720, 720},
       false,
       0,
       1,
       {{0, 157.5}, {720, 405}},
       {0, 157.5}},
      {{1280, 720}, {640, 360}, true, 0, 0, {{0, 0}, {640, 360}}, {640, 0}},
      {{1280, 720}, {640, 360}, false, 2, 0, {{0, 0}, {640, 360}}, {640, 360}},
      {{1280, 720}, {360, 640}, false, 3, 0, {{0, 0}, {360, 640}}, {360, 0}},
  };
  for (const Case& c : kCases) {
    const CGAffineTransform t = ZyCPixelBufferTransform::transformFor(
        c.src, c.dst, c.mirror, c.rotation, c.fill);
    // The bounding box alone cannot tell orientations apart: the mirrored case and the half turn
    // both give (0, 0, 640, 360). The landing point of (0, 0) separates them, at (640, 0) and
    // (640, 360).
    const CGRect box = CGRectApplyAffineTransform(
        CGRectMake(0, 0, c.src.width, c.src.height), t);
    const CGPoint origin = CGPointApplyAffineTransform({0, 0}, t);
    SCOPED_TRACE(::testing::Message() << "rotation " << c.rotation << " fill "
                                    << c.fill << " mirror " << c.mirror);
    EXPECT_NEAR(c.box.origin.x, box.origin.x, 1e-9);
    EXPECT_NEAR(c.box.origin.y, box.origin.y, 1e-9);
    EXPECT_NEAR(c.box.size.width, box.size.width, 1e-9);
    EXPECT_NEAR(c.box.size.height, box.size.height, 1e-9);
    EXPECT_NEAR(c.origin.x, origin.x, 1e-9);
    EXPECT_NEAR(c.origin.y, origin.y, 1e-9);
  }
}

// A BGRA buffer whose left half is red and right half blue (4 x 2).
CVPixelBufferRef RedBlue() {
  CVPixelBufferRef b = nullptr;
  CVPixelBufferCreate(nullptr, 4, 2, kCVPixelFormatType_32BGRA, nullptr, &b);
  CVPixelBufferLockBaseAddress(b, 0);
  for (size_t r = 0; r < 2; ++r) {
    // Rows are stepped by bytes-per-row, which may exceed the 16 bytes of four pixels.
    auto* row = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(b)) +
                r * CVPixelBufferGetBytesPerRow(b);
    for (size_t c = 0; c < 4; ++c) {
      // Bytes are in B, G, R, A order: 0, 0, 255, 255 for red and 255, 0, 0, 255 for blue.
      const uint8_t px[4] = {uint8_t(c < 2 ? 0 : 255), 0,
                             uint8_t(c < 2 ? 255 : 0), 255};
      memcpy(row + c * 4, px, 4);
    }
  }
  CVPixelBufferUnlockBaseAddress(b, 0);
  // The caller must release the buffer.
  return b;
}

// Red (R > B) at BGRA pixel (x, y), y from the top.
bool RedAt(CVPixelBufferRef b, size_t x, size_t y) {
  CVPixelBufferLockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
  const uint8_t* p =
      static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(b)) +
      y * CVPixelBufferGetBytesPerRow(b) + x * 4;
  // Equal channels count as not red, so a black pixel gives false. Each case below expects red at
  // exactly one end, and a blank destination would therefore fail.
  const bool red = p[2] > p[0];
  CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
  return red;
}

TEST(ZyCPixelBufferTransformTest, PixelsLandWhereTheBoxSays) {
  struct Case {
    int rotation;
    bool mirror;
    // The destination has the size of the turned source, 2 x 4 for a quarter turn, so the scale is
    // 1 and pixels move without blending.
    size_t dw, dh;
    // Where red is: the first and last pixel of the destination, in
    // reading order.
    bool first_red, last_red;
  };
  const Case kCases[] = {
      {0, false, 4, 2, true, false},
      {0, true, 4, 2, false, true},
      {2, false, 4, 2, false, true},
      {1, false, 2, 4, true, false},  // left half turned to the top
      {3, false, 2, 4, false, true},
  };
  CVPixelBufferRef src = RedBlue();
  for (const Case& c : kCases) {
    CVPixelBufferRef dst = nullptr;
    CVPixelBufferCreate(nullptr, c.dw, c.dh, kCVPixelFormatType_32BGRA, nullptr,
                        &dst);
    // A new transform for each case keeps intermediates of an earlier case out of the result.
    ZyCPixelBufferTransform transform;
    transform.resizePixelBuffer(src, dst, c.mirror, c.rotation, 0);
    EXPECT_EQ(c.first_red, RedAt(dst, 0, 0)) << c.rotation << c.mirror;
    EXPECT_EQ(c.last_red, RedAt(dst, c.dw - 1, c.dh - 1))
        << c.rotation << c.mirror;
    CVPixelBufferRelease(dst);
  }
  CVPixelBufferRelease(src);
}

TEST(ZyCPixelBufferTransformTest, HalvesNv12AndFillsUncoveredWithBlack) {
  // A uniform '420v' 8 x 4 source fitted into 8 x 8: a 8 x 4 band in the
  // middle, black above and below.
  CVPixelBufferRef src = nullptr;
  CVPixelBufferCreate(nullptr, 8, 4,
                      kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr,
                      &src);
  CVPixelBufferLockBaseAddress(src, 0);
  // Sets whole rows, padding included: four rows of luma, and below two rows of chroma, since
  // chroma has half the height.
  memset(CVPixelBufferGetBaseAddressOfPlane(src, 0), 100,
         CVPixelBufferGetBytesPerRowOfPlane(src, 0) * 4);
  memset(CVPixelBufferGetBaseAddressOfPlane(src, 1), 60,
         CVPixelBufferGetBytesPerRowOfPlane(src, 1) * 2);
  CVPixelBufferUnlockBaseAddress(src, 0);
  CVPixelBufferRef dst = nullptr;
  CVPixelBufferCreate(nullptr, 8, 8,
                      kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr,
                      &dst);
  ZyCPixelBufferTransform transform;
  // Fitting takes the smaller of 8 / 8 and 8 / 4, so the scale is 1 and the offset (8 - 4) / 2 =
  // 2. Luma rows 2 to 5 are covered, which are chroma rows 1 and 2.
  transform.resizePixelBuffer(src, dst, false, 0, 1);
  const std::vector<uint8_t> y = testing_pb::PlaneBytes(dst, 0);
  const std::vector<uint8_t> cbcr = testing_pb::PlaneBytes(dst, 1);
  for (size_t r = 0; r < 8; ++r) {
    // Black in video range is luma 16 with both chroma values at 128; zeros would show as green.
    const uint8_t want = (r >= 2 && r < 6) ? 100 : 16;
    for (size_t c = 0; c < 8; ++c)
      EXPECT_EQ(want, y[r * 8 + c]) << r << "," << c;
  }
  for (size_t r = 0; r < 4; ++r) {
    const uint8_t want = (r == 1 || r == 2) ? 60 : 128;
    // Eight bytes per chroma row: four Cb, Cr pairs.
    for (size_t c = 0; c < 8; ++c)
      EXPECT_EQ(want, cbcr[r * 8 + c]) << r << "," << c;
  }
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
}

TEST(ZyCPixelBufferTransformTest, I420KeepsItsIntermediateBuffers) {
  CVPixelBufferRef src =
      testing_pb::MakeFilled(kCVPixelFormatType_420YpCbCr8Planar, 64, 32, 10);
  CVPixelBufferRef dst = testing_pb::MakeFilled(
      kCVPixelFormatType_420YpCbCr8PlanarFullRange, 32, 16, 0);
  ZyCPixelBufferTransform transform;
  // The first call creates the intermediates, so the count is taken after it.
  transform.resizePixelBuffer(src, dst, false, 0, 0);
  const int64_t made = CVShimAllocatedBufferCount();
  // Mirror and rotation differ from the first call but the sizes do not, and that must not cost an
  // allocation.
  for (int i = 0; i < 3; ++i)
    transform.resizePixelBuffer(src, dst, true, 2, 0);
  EXPECT_EQ(made, CVShimAllocatedBufferCount());
  // A different source size rebuilds the source intermediate only.
  CVPixelBufferRef other =
      testing_pb::MakeFilled(kCVPixelFormatType_420YpCbCr8Planar, 32, 32, 10);
  // Read after MakeFilled, which allocates a buffer itself.
  const int64_t before = CVShimAllocatedBufferCount();
  transform.resizePixelBuffer(other, dst, false, 0, 0);
  EXPECT_EQ(before + 1, CVShimAllocatedBufferCount());
  CVPixelBufferRelease(other);
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
}

TEST(ZyCPixelBufferTransformTest, NothingHappensForEmptyOrFailedBuffers) {
  CVPixelBufferRef src =
      testing_pb::MakeFilled(kCVPixelFormatType_420YpCbCr8Planar, 16, 16, 10);
  CVPixelBufferRef dst =
      testing_pb::MakeFilled(kCVPixelFormatType_32BGRA, 16, 16, 3);
  const std::vector<uint8_t> before = testing_pb::PlaneBytes(dst, 0);
  ZyCPixelBufferTransform transform;
  // A null source must return without touching the destination.
  transform.resizePixelBuffer(nullptr, dst, false, 0, 0);
  CVShimFailNextAllocations(1);  // the source intermediate
  transform.resizePixelBuffer(src, dst, false, 0, 0);
  // Clears the armed failure so that it cannot affect a later test in this process.
  CVShimFailNextAllocations(0);
  EXPECT_EQ(before, testing_pb::PlaneBytes(dst, 0));
  CVPixelBufferRelease(src);
  CVPixelBufferRelease(dst);
}

TEST(ZyCPixelBufferTransformTest, RecreatesOnlyOnAChangeOfSizeOrFormat) {
  CVPixelBufferRef b =
      ZyCVideoUtils::createPixelBufferWithFormat(ZyEVideoFormatBGRA, {16, 8});
  struct Case {
    ZyCSize size;
    int format;
    bool same;
  };
  // The rows run in order on the buffer left by the row before. The last one is unchanged only
  // because the third already made a 16 x 9 full-range NV12 buffer.
  const Case kCases[] = {
      {{16, 8}, ZyEVideoFormatBGRA, true},
      {{16, 9}, ZyEVideoFormatBGRA, false},
      {{16, 9}, ZyEVideoFormatNV12FullRange, false},
      {{16, 9}, ZyEVideoFormatNV12FullRange, true},
  };
  for (const Case& c : kCases) {
    // Counted, not compared by address: a new buffer may reuse the
    // released one's memory.
    const int64_t made = CVShimAllocatedBufferCount();
    // Takes over the reference passed in: the result replaces b, and a buffer that no longer fits
    // is released inside the call. The old pointer must not be used afterwards, and only the final
    // b is released here.
    b = ZyCPixelBufferTransform::recreateIntermediateBufferIfNeeded(
        c.size, c.format, b);
    ASSERT_TRUE(b);
    EXPECT_EQ(c.same, made == CVShimAllocatedBufferCount())
        << c.size.height << " " << c.format;
    EXPECT_EQ(c.format, ZyCVideoUtils::formatOfPixelBuffer(b));
  }
  CVPixelBufferRelease(b);
}

}  // namespace
}  // namespace mavel
