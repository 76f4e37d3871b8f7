#include "video/mac/Utils/Image/zyc_image_utils.h"

#include <math.h>
#include <stdint.h>

#include <gtest/gtest.h>

namespace mavel {
namespace {

using namespace zy_shim;

TEST(ZyCImageUtilsTest, OrientationCodes) {
  struct Case {
    int code;
    bool mirrored;
    int rotation;
    bool landscape;
  };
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
  EXPECT_EQ(128, rgba[1]);
  EXPECT_EQ(0, rgba[2]);
  EXPECT_EQ(255, rgba[3]);
  EXPECT_FALSE(ZyCImageUtils::createImageWithColor({}, 0, 2));
  EXPECT_EQ(image->CGImage(),
            ZyCImageUtils::imageFromCgImage(image->CGImage())->CGImage());
}

TEST(ZyCImageUtilsTest, TurnedImageFillsItsBoundingBox) {
  // 4 x 2: left half red, right half blue.
  const uint8_t R[4] = {255, 0, 0, 255}, B[4] = {0, 0, 255, 255};
  uint8_t px[4 * 2 * 4];
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k)
      px[i * 4 + k] = (i % 4 < 2 ? R : B)[k];
  auto image = ZyCImageUtils::imageFromCgImage(CGImageCreate(
      4, 2, 8, 32, 16, nullptr, kCGImageAlphaPremultipliedLast, px));
  struct Case {
    double angle;
    double width, height;
    bool top_left_red;
  };
  const Case kCases[] = {
      {0, 4, 2, true},
      {M_PI / 2, 2, 4, true},  // minus the angle: clockwise, left on top
      {M_PI, 4, 2, false},
  };
  for (const Case& c : kCases) {
    auto out = ZyCImageUtils::createImageFromImage(image, c.angle);
    ASSERT_TRUE(out);
    EXPECT_EQ(c.width, out->size().width) << c.angle;
    EXPECT_EQ(c.height, out->size().height) << c.angle;
    uint8_t rgba[4];
    CGImageShimReadRGBA(out->CGImage(), 0, 0, rgba);
    EXPECT_EQ(c.top_left_red, rgba[0] > rgba[2]) << c.angle;
  }
  EXPECT_FALSE(ZyCImageUtils::createImageFromImage(nullptr, 1));
}

}  // namespace
}  // namespace mavel
