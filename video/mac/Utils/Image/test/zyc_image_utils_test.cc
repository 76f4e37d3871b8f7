/*
 * Tests the image helpers by drawing or wrapping small pictures and reading single pixels back as
 * RGBA. A fake Metal texture with a known byte pattern stands in for the GPU; it records the copy
 * request so that both the request and the resulting pixels can be checked. The other tests cover
 * the orientation table, solid colours and rotation.
 */
#include "video/mac/Utils/Image/zyc_image_utils.h"

#include <math.h>
#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

namespace mavel {
namespace {

using namespace zy_shim;

// A BGRA texture over its own pixels; keeps the last copy request.
class BgraTexture : public MTLTexture {
 public:
  BgraTexture(size_t width, size_t height)
      : width_(width), height_(height), pixels_(width * height * 4) {
    // The pattern is taken modulo 256: byte 0 is 3, byte 1 is 10 and byte 37 is 6. Values repeat
    // only after 256 bytes, so the 60 bytes of a 5 by 3 texture all differ and any swapped
    // channel, column or row shows up.
    for (size_t i = 0; i < pixels_.size(); ++i)
      pixels_[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  size_t width() const override { return width_; }
  size_t height() const override { return height_; }
  void getBytes(void* bytes,
                size_t bytesPerRow,
                MTLRegion region,
                size_t mipmapLevel) const override {
    last_row_ = bytesPerRow;
    last_region_ = region;
    last_level_ = mipmapLevel;
    for (size_t y = 0; y < region.size.height; ++y) {
      // Source rows are packed at four bytes a pixel, while the destination advances by the
      // caller's bytesPerRow. In a texture 5 wide, row 1 of a region at the origin starts at byte
      // 20.
      const uint8_t* from =
          &pixels_[((region.origin.y + y) * width_ + region.origin.x) * 4];
      std::copy(from, from + region.size.width * 4,
                static_cast<uint8_t*>(bytes) + y * bytesPerRow);
    }
  }
  const uint8_t* pixel(size_t x, size_t y) const {
    return &pixels_[(y * width_ + x) * 4];
  }

  // Mutable because getBytes is const yet has to record its arguments.
  mutable size_t last_row_ = 0;
  mutable MTLRegion last_region_ = {};
  // Starts at a value the test does not expect, so reading 0 later proves that a copy was
  // requested.
  mutable size_t last_level_ = 99;

 private:
  size_t width_, height_;
  std::vector<uint8_t> pixels_;
};

TEST(ZyCImageUtilsTest, OrientationCodes) {
  struct Case {
    int code;
    bool mirrored;
    int rotation;
    bool landscape;
  };
  // Codes 5 to 8 swap width and height. The last two rows lie outside the EXIF range of 1 to 8 and
  // must behave like code 1.
  const Case kCases[] = {
      {1, false, 0, false},  {2, true, 0, false},   {3, false, 180, false},
      {4, true, 180, false}, {5, true, 270, true},  {6, false, 90, true},
      {7, true, 90, true},   {8, false, 270, true}, {9, false, 0, false},
      {0, false, 0, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.mirrored, ZyCImageUtils::isMirrored(c.code)) << c.code;
    EXPECT_EQ(c.rotation, ZyCImageUtils::rotationOfOrientation(c.code))
        << c.code;
    EXPECT_EQ(c.landscape, ZyCImageUtils::isLandscape(c.code)) << c.code;
  }
}

TEST(ZyCImageUtilsTest, SolidColourImage) {
  auto image = ZyCImageUtils::createImageWithColor({1, 0.5, 0, 1}, 3, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(1, image->scale());
  EXPECT_EQ(3, image->size().width);
  EXPECT_EQ(2, image->size().height);
  uint8_t rgba[4];
  CGImageShimReadRGBA(ZyCImageUtils::cgImageFromImage(image), 2, 1, rgba);
  EXPECT_EQ(255, rgba[0]);
  // Half intensity is 0.5 * 255 = 127.5, which is expected to round up.
  EXPECT_EQ(128, rgba[1]);
  EXPECT_EQ(0, rgba[2]);
  EXPECT_EQ(255, rgba[3]);
  EXPECT_FALSE(ZyCImageUtils::createImageWithColor({}, 0, 2));
  // Wrapping must keep the very same CGImage, so the pointers are compared rather than the pixels.
  EXPECT_EQ(image->CGImage(),
            ZyCImageUtils::imageFromCgImage(image->CGImage())->CGImage());
}

TEST(ZyCImageUtilsTest, TurnedImageFillsItsBoundingBox) {
  // 4 x 2: left half red, right half blue.
  const uint8_t R[4] = {255, 0, 0, 255}, B[4] = {0, 0, 255, 255};
  uint8_t px[4 * 2 * 4];
  // Here i % 4 is the column: pixel 5 is column 1 of the second row, hence red, and pixel 6 is
  // column 2, hence blue.
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k)
      px[i * 4 + k] = (i % 4 < 2 ? R : B)[k];
  // The numbers are width, height, 8 bits a channel, 32 bits a pixel and 16 bytes a row, that is 4
  // pixels of 4 bytes.
  auto image = ZyCImageUtils::imageFromCgImage(CGImageCreate(
      4, 2, 8, 32, 16, nullptr, kCGImageAlphaPremultipliedLast, px));
  struct Case {
    double angle;
    double width, height;
    bool top_left_red;
  };
  // A quarter turn swaps 4 by 2 into 2 by 4 and brings the red left half to the top. A half turn
  // keeps the size but puts blue in the top left corner.
  const Case kCases[] = {
      {0, 4, 2, true},
      {M_PI / 2, 2, 4, true},  // minus the angle: clockwise, left on top
      {M_PI, 4, 2, false},
  };
  for (const Case& c : kCases) {
    auto out = ZyCImageUtils::createImageFromImage(image, c.angle);
    ASSERT_TRUE(out);
    // The comparison is exact, although the cosine of M_PI / 2 is not quite 0 in floating point.
    // Any such remainder must not show in the size.
    EXPECT_EQ(c.width, out->size().width) << c.angle;
    EXPECT_EQ(c.height, out->size().height) << c.angle;
    uint8_t rgba[4];
    CGImageShimReadRGBA(out->CGImage(), 0, 0, rgba);
    // Only asks which colour dominates, so slight blending at the edge of a turned picture does
    // not matter.
    EXPECT_EQ(c.top_left_red, rgba[0] > rgba[2]) << c.angle;
  }
  EXPECT_FALSE(ZyCImageUtils::createImageFromImage(nullptr, 1));
}

TEST(ZyCImageUtilsTest, ImageFromTextureCopiesItsBgraPixels) {
  auto texture = std::make_shared<BgraTexture>(5, 3);
  auto image = ZyCImageUtils::imageFromMTLTexture(texture);
  ASSERT_TRUE(image);
  // Five pixels of four bytes, with no row padding.
  EXPECT_EQ(20u, texture->last_row_);
  EXPECT_EQ(0u,
            texture->last_region_.origin.x + texture->last_region_.origin.y);
  EXPECT_EQ(5u, texture->last_region_.size.width);
  EXPECT_EQ(3u, texture->last_region_.size.height);
  EXPECT_EQ(0u, texture->last_level_);
  const CGImageRef cg = image->CGImage();
  EXPECT_EQ(5u, CGImageGetWidth(cg));
  EXPECT_EQ(3u, CGImageGetHeight(cg));
  EXPECT_EQ(20u, CGImageGetBytesPerRow(cg));
  // Together with the little endian order below, this describes a 32-bit word with the unused byte
  // highest, so memory holds blue, green, red, then the skipped byte.
  EXPECT_EQ(kCGImageAlphaNoneSkipFirst, CGImageGetAlphaInfo(cg));
  EXPECT_EQ(kCGBitmapByteOrder32Little,
            CGImageGetBitmapInfo(cg) & kCGBitmapByteOrderMask);
  for (size_t y = 0; y < 3; ++y) {
    for (size_t x = 0; x < 5; ++x) {
      const uint8_t* bgra = texture->pixel(x, y);
      uint8_t rgba[4];
      CGImageShimReadRGBA(cg, x, y, rgba);
      // Channels 0 and 2 trade places between the texture's BGRA and the RGBA read back. The
      // fourth byte of the first pixel is 3 * 7 + 3 = 24, yet alpha must read 255.
      EXPECT_EQ(bgra[2], rgba[0]) << x << "," << y;
      EXPECT_EQ(bgra[1], rgba[1]) << x << "," << y;
      EXPECT_EQ(bgra[0], rgba[2]) << x << "," << y;
      EXPECT_EQ(255, rgba[3]) << x << "," << y;  // the fourth byte skipped
    }
  }
  // The image owns its copy.
  texture.reset();
  EXPECT_EQ(5u, CGImageGetWidth(image->CGImage()));
}

// A missing texture and a zero in either dimension must each give no image rather than an empty
// one.
TEST(ZyCImageUtilsTest, ImageFromNoTextureOrAnEmptyOne) {
  EXPECT_FALSE(ZyCImageUtils::imageFromMTLTexture(nullptr));
  EXPECT_FALSE(
      ZyCImageUtils::imageFromMTLTexture(std::make_shared<BgraTexture>(0, 4)));
  EXPECT_FALSE(
      ZyCImageUtils::imageFromMTLTexture(std::make_shared<BgraTexture>(4, 0)));
}

}  // namespace
}  // namespace mavel
