/*
 * Checks the conversion between pixel buffers and one contiguous byte block that holds the planes
 * in order without row padding. Patterned buffers go out through dataFromPixelBuffer or
 * copyPixelBufferToData and come back through copyDataToPixelBuffer, and the planes are then
 * compared. The block length must equal expectedLength for the type and size; a mismatch has to
 * fail and leave the target unchanged.
 */
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "video/mac/Utils/PixelBuffer/test/pixel_buffer_test_util.h"

namespace mavel {
namespace {

using namespace zy_shim;
using testing_pb::MakeFilled;
using testing_pb::PlaneBytes;

TEST(ZyCPixelBufferToNSDataConverterTest, Nv12BlockIsLumaThenPairs) {
  CVPixelBufferRef b =
      MakeFilled(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 4, 2, 10);
  std::optional<std::vector<uint8_t>> data =
      ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(b);
  ASSERT_TRUE(data);
  // Y rows 10..13 and 17..20; CbCr row 60..63 (Cb, Cr, Cb, Cr).
  const std::vector<uint8_t> expected = {10, 11, 12, 13, 17, 18,
                                         19, 20, 60, 61, 62, 63};
  EXPECT_EQ(expected, *data);
  CVPixelBufferRelease(b);
}

// Lengths and round trips for every layout, odd sizes included: a block
// is exactly the planes, and a block written back restores every plane.
TEST(ZyCPixelBufferToNSDataConverterTest, LayoutsRoundTripAtTheirLength) {
  struct Case {
    OSType type;
    // Odd sizes round chroma up. For 5 x 3 NV12 that is 15 luma bytes plus 3 pairs of 2 bytes on 2
    // rows, 27 in all; for 7 x 1 planar it is 7 plus two chroma rows of 4, 15 in all.
    size_t width, height, length;
  };
  const Case kCases[] = {
      {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 640, 360, 345600},
      {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 5, 3, 15 + 2 * 3 * 2},
      {kCVPixelFormatType_420YpCbCr8Planar, 4, 2, 12},
      {kCVPixelFormatType_420YpCbCr8PlanarFullRange, 7, 1, 7 + 2 * 4},
      {kCVPixelFormatType_32BGRA, 3, 3, 36},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    EXPECT_EQ(c.length, ZyCPixelBufferToNSDataConverter::expectedLength(
                            c.type, c.width, c.height));
    CVPixelBufferRef src = MakeFilled(c.type, c.width, c.height, 5);
    auto data = ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(src);
    ASSERT_TRUE(data);
    EXPECT_EQ(c.length, data->size());
    // The vector is sized beforehand because copyPixelBufferToData refuses a block of another
    // length.
    std::vector<uint8_t> again(c.length, 0);
    EXPECT_TRUE(
        ZyCPixelBufferToNSDataConverter::copyPixelBufferToData(src, &again));
    EXPECT_EQ(*data, again);
    // A different seed from the source's 5, so a copy that did nothing would not compare equal.
    CVPixelBufferRef dst = MakeFilled(c.type, c.width, c.height, 150);
    EXPECT_TRUE(ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
        data->data(), data->size(), dst));
    const size_t planes = std::max<size_t>(1, CVPixelBufferGetPlaneCount(src));
    for (size_t p = 0; p < planes; ++p)
      EXPECT_EQ(PlaneBytes(src, p), PlaneBytes(dst, p)) << p;
    CVPixelBufferRelease(src);
    CVPixelBufferRelease(dst);
  }
}

TEST(ZyCPixelBufferToNSDataConverterTest, WrongLengthsChangeNothing) {
  struct Case {
    OSType type;
    size_t width, height;
    long delta;  // from the expected length
  };
  const Case kCases[] = {
      {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 4, 2, -1},
      {kCVPixelFormatType_420YpCbCr8Planar, 5, 3, 1},
      {kCVPixelFormatType_32BGRA, 3, 3, -4},
      // An odd size's block by the even rule (w x h x 3/2) is short.
      {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 5, 3, -5},
  };
  for (const Case& c : kCases) {
    CVPixelBufferRef b = MakeFilled(c.type, c.width, c.height, 9);
    const std::vector<uint8_t> before = PlaneBytes(b, 0);
    // A negative delta wraps when converted to size_t, yet the sum is right: 12 with -1 gives 11.
    // The last case gives 27 - 5 = 22, which is 5 x 3 x 3 / 2 rounded down.
    const size_t n = ZyCPixelBufferToNSDataConverter::expectedLength(
                         c.type, c.width, c.height) +
                     c.delta;
    // The 0xAB fill is a marker: the later comparison shows that the refused read wrote nothing
    // into the block.
    std::vector<uint8_t> block(n, 0xAB);
    EXPECT_FALSE(ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
        block.data(), block.size(), b));
    EXPECT_EQ(before, PlaneBytes(b, 0));
    EXPECT_FALSE(
        ZyCPixelBufferToNSDataConverter::copyPixelBufferToData(b, &block));
    EXPECT_EQ(std::vector<uint8_t>(n, 0xAB), block);
    CVPixelBufferRelease(b);
  }
}

// An unsupported type still yields a block, 2 x 2 x 4 = 16 bytes, but it stays zero although the
// source starts at 1. A null buffer yields no block at all.
TEST(ZyCPixelBufferToNSDataConverterTest, OtherTypesStayZero) {
  CVPixelBufferRef b = MakeFilled(kCVPixelFormatType_32ARGB, 2, 2, 1);
  auto data = ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(b);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::vector<uint8_t>(16, 0), *data);
  EXPECT_FALSE(ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(nullptr));
  CVPixelBufferRelease(b);
}

}  // namespace
}  // namespace mavel
