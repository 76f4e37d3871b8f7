/*
 * Checks that picture content and timing survive when ZyCVideoUtils turns pixel buffers into
 * images and sample buffers. The image tests fill a source buffer, convert it and compare the
 * size, format or colours that come out, in one case after a trip back into a new buffer. The last
 * test wraps a buffer in a sample buffer and reads back its timing and dimensions. Null input is
 * expected to give a null result in each direction.
 */
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "shims/coremedia/cm_sample_buffer.h"
#include "video/mac/Utils/PixelBuffer/test/pixel_buffer_test_util.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {
namespace {

using namespace zy_shim;

TEST(ZyCVideoUtilsImageTest, PixelBufferToImageAndBack) {
  struct Case {
    OSType type;
  };
  const Case kCases[] = {{kCVPixelFormatType_32BGRA},
                         {kCVPixelFormatType_420YpCbCr8PlanarFullRange}};
  for (const Case& c : kCases) {
    CVPixelBufferRef src = testing_pb::MakeFilled(c.type, 6, 4, 20);
    std::shared_ptr<UIImage> image = ZyCVideoUtils::imageFromPixelBuffer(src);
    ASSERT_TRUE(image) << c.type;
    EXPECT_EQ(6, image->size().width);
    EXPECT_EQ(4, image->size().height);
    CVPixelBufferRef back = ZyCVideoUtils::pixelBufferFromImage(image);
    ASSERT_TRUE(back);
    EXPECT_EQ(kCVPixelFormatType_32BGRA, CVPixelBufferGetPixelFormatType(back));
    // The way back yields BGRA whatever went in, so only a BGRA source has bytes that can be
    // compared one to one.
    if (c.type == kCVPixelFormatType_32BGRA) {
      // Drawn pixel for pixel: the bytes come back as they were.
      EXPECT_EQ(testing_pb::PlaneBytes(src, 0),
                testing_pb::PlaneBytes(back, 0));
    }
    CVPixelBufferRelease(back);
    CVPixelBufferRelease(src);
  }
  EXPECT_FALSE(ZyCVideoUtils::imageFromPixelBuffer(nullptr));
  EXPECT_FALSE(ZyCVideoUtils::pixelBufferFromImage(nullptr));
}

// Planar 4:2:0 images keep their range: black and white of video range
// are black and white, and full range is taken as it is.
TEST(ZyCVideoUtilsImageTest, PlanarImagesKeepTheirRange) {
  struct Case {
    OSType type;
    uint8_t luma;
    int red;
  };
  // Video range stretches 16..235 to 0..255, so luma 235 gives (235 - 16) * 255 / 219 = 255, while
  // full range passes 235 through.
  const Case kCases[] = {
      {kCVPixelFormatType_420YpCbCr8Planar, 16, 0},
      {kCVPixelFormatType_420YpCbCr8Planar, 235, 255},
      {kCVPixelFormatType_420YpCbCr8PlanarFullRange, 16, 16},
      {kCVPixelFormatType_420YpCbCr8PlanarFullRange, 235, 235},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << int{c.luma});
    CVPixelBufferRef src = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 4, 4, c.type, nullptr, &src),
              kCVReturnSuccess);
    CVPixelBufferLockBaseAddress(src, 0);
    for (size_t plane = 0; plane < 3; ++plane) {
      // Chroma of 128 is neutral, so red and green both follow luma alone. The length is stride
      // times rows, which takes in any row padding.
      memset(CVPixelBufferGetBaseAddressOfPlane(src, plane),
             plane ? 128 : c.luma,
             CVPixelBufferGetBytesPerRowOfPlane(src, plane) *
                 CVPixelBufferGetHeightOfPlane(src, plane));
    }
    CVPixelBufferUnlockBaseAddress(src, 0);
    std::shared_ptr<UIImage> image = ZyCVideoUtils::imageFromPixelBuffer(src);
    ASSERT_TRUE(image);
    uint8_t rgba[4];
    CGImageShimReadRGBA(image->CGImage(), 1, 1, rgba);
    EXPECT_NEAR(rgba[0], c.red, 2);
    EXPECT_NEAR(rgba[1], c.red, 2);
    CVPixelBufferRelease(src);
  }
}

TEST(ZyCVideoUtilsImageTest, SampleBufferOverAPixelBuffer) {
  CVPixelBufferRef src = testing_pb::MakeFilled(
      kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 8, 4, 0);
  CMSampleBufferRef s =
      ZyCVideoUtils::createSampleBufferFromPixelBuffer(src, CMTimeMake(3, 600));
  ASSERT_TRUE(s);
  // The same pointer is expected: the sample buffer refers to the source itself, not to a copy of
  // its pixels.
  EXPECT_EQ(src, CMSampleBufferGetImageBuffer(s));
  // The time passed in, 3/600 s, becomes the presentation time, and the duration is one tick of
  // its timescale, 1/600 s.
  EXPECT_EQ(600, CMSampleBufferGetDuration(s).timescale);
  EXPECT_EQ(1, CMSampleBufferGetDuration(s).value);
  EXPECT_EQ(3, CMSampleBufferGetPresentationTimeStamp(s).value);
  EXPECT_FALSE(CMTIME_IS_VALID(CMSampleBufferGetDecodeTimeStamp(s)));
  EXPECT_EQ(8, CMVideoFormatDescriptionGetDimensions(
                   CMSampleBufferGetFormatDescription(s))
                   .width);
  CFRelease(s);
  CVPixelBufferRelease(src);
  EXPECT_FALSE(ZyCVideoUtils::createSampleBufferFromPixelBuffer(
      nullptr, CMTimeMake(0, 1)));
}

}  // namespace
}  // namespace mavel
