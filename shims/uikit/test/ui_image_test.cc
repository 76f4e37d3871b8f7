#include "shims/uikit/ui_image.h"

#include <math.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shims/uikit/cg_image.h"

namespace zy_shim {
namespace {

// A 2 x 1 RGBA image: red, then blue.
CGImageRef RedBlue() {
  const uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  return CGImageCreate(2, 1, 8, 32, 8, CGColorSpaceCreateDeviceRGB(),
                       kCGImageAlphaPremultipliedLast, px);
}

TEST(UIImageTest, SizeIsPixelsOverScaleWithTurnedSidesSwapped) {
  const uint8_t px[6 * 4 * 4] = {};
  CGImageRef cg = CGImageCreate(6, 4, 8, 32, 24, CGColorSpaceCreateDeviceRGB(),
                                kCGImageAlphaPremultipliedLast, px);
  ASSERT_TRUE(cg);
  struct Case {
    CGFloat scale;
    UIImageOrientation orientation;
    CGFloat width, height;
  };
  const Case kCases[] = {
      {1, UIImageOrientationUp, 6, 4},
      {2, UIImageOrientationUp, 3, 2},
      {2, UIImageOrientationRight, 2, 3},
      {0, UIImageOrientationDown, 6, 4},  // a scale of 0 counts as 1
  };
  for (const Case& c : kCases) {
    auto image = UIImage::imageWithCGImage(cg, c.scale, c.orientation);
    ASSERT_TRUE(image);
    EXPECT_EQ(cg, image->CGImage());
    EXPECT_EQ(c.width, image->size().width) << c.scale;
    EXPECT_EQ(c.height, image->size().height) << c.scale;
  }
  EXPECT_FALSE(UIImage::imageWithCGImage(nullptr));
}

TEST(CGImageTest, ReadsEveryChannelOrderAsRGBA) {
  struct Case {
    CGBitmapInfo info;
    uint8_t bytes[4];
  };
  // Each lays out R=10, G=20, B=30, A=40 (or no alpha: 255).
  const Case kCases[] = {
      {kCGImageAlphaPremultipliedLast, {10, 20, 30, 40}},
      {kCGImageAlphaPremultipliedFirst, {40, 10, 20, 30}},
      {kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
       {30, 20, 10, 40}},
      {kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little,
       {30, 20, 10, 99}},
  };
  for (const Case& c : kCases) {
    CGImageRef image = CGImageCreate(1, 1, 8, 32, 4, nullptr, c.info, c.bytes);
    uint8_t rgba[4];
    CGImageShimReadRGBA(image, 0, 0, rgba);
    const bool alpha = (c.info & kCGBitmapAlphaInfoMask) <= kCGImageAlphaFirst;
    EXPECT_EQ(10, rgba[0]) << c.info;
    EXPECT_EQ(20, rgba[1]);
    EXPECT_EQ(30, rgba[2]);
    EXPECT_EQ(alpha ? 40 : 255, rgba[3]);
  }
  EXPECT_FALSE(CGImageCreate(0, 1, 8, 32, 4, nullptr, 0, kCases[0].bytes));
  EXPECT_FALSE(CGImageCreate(2, 1, 8, 32, 4, nullptr, 0, kCases[0].bytes));
}

TEST(CGImageTest, ContextDrawsThroughItsTransform) {
  CGImageRef image = RedBlue();
  // Turned half a circle about the centre: blue comes first.
  CGContextRef ctx = CGBitmapContextCreate(
      nullptr, 2, 1, 8, 0, CGColorSpaceCreateDeviceRGB(),
      kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  CGContextTranslateCTM(ctx, 1, 0.5);
  CGContextRotateCTM(ctx, M_PI);
  CGContextTranslateCTM(ctx, -1, -0.5);
  CGContextDrawImage(ctx, CGRectMake(0, 0, 2, 1), image);
  CGImageRef out = CGBitmapContextCreateImage(ctx);
  CGContextRelease(ctx);
  uint8_t left[4], right[4];
  CGImageShimReadRGBA(out, 0, 0, left);
  CGImageShimReadRGBA(out, 1, 0, right);
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 255, 255}),
            std::vector<uint8_t>(left, left + 4));
  EXPECT_EQ(std::vector<uint8_t>({255, 0, 0, 255}),
            std::vector<uint8_t>(right, right + 4));
  // In memory B, G, R, A.
  EXPECT_EQ(255, out->bytes()[0]);
}

TEST(CGGeometryTest, InvertAndBoundingBox) {
  const CGAffineTransform t = CGAffineTransformConcat(
      CGAffineTransformMakeScale(2, 3), CGAffineTransformMakeTranslation(5, 7));
  const CGPoint p = CGPointApplyAffineTransform({1, 1}, t);
  EXPECT_EQ(7, p.x);
  EXPECT_EQ(10, p.y);
  const CGPoint back =
      CGPointApplyAffineTransform(p, CGAffineTransformInvert(t));
  EXPECT_DOUBLE_EQ(1, back.x);
  EXPECT_DOUBLE_EQ(1, back.y);
  const CGRect box = CGRectApplyAffineTransform(
      CGRectMake(0, 0, 4, 2), CGAffineTransformMakeRotation(M_PI / 2));
  EXPECT_NEAR(2, box.size.width, 1e-9);
  EXPECT_NEAR(4, box.size.height, 1e-9);
}

// A PNG of a 2 x 1 image: red, then half-transparent blue.
std::vector<uint8_t> RedBluePng() {
  const uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 128};
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = 2;
  png.height = 1;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(
      png_image_write_to_memory(&png, nullptr, &size, 0, px, 8, nullptr));
  std::vector<uint8_t> bytes(size);
  EXPECT_TRUE(
      png_image_write_to_memory(&png, bytes.data(), &size, 0, px, 8, nullptr));
  return bytes;
}

TEST(UIImageTest, DecodesPngBytesAndFilesAndRefusesTheRest) {
  const std::vector<uint8_t> png = RedBluePng();
  const std::string path =
      testing::TempDir() + "ui_image_test_" + std::to_string(getpid());
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(png.data(), 1, png.size(), f);
  fclose(f);
  for (const auto& image : {UIImage::imageWithData(png.data(), png.size()),
                            UIImage::imageWithContentsOfFile(path)}) {
    ASSERT_TRUE(image);
    EXPECT_EQ(2u, CGImageGetWidth(image->CGImage()));
    EXPECT_EQ(1u, CGImageGetHeight(image->CGImage()));
    uint8_t rgba[4];
    CGImageShimReadRGBA(image->CGImage(), 1, 0, rgba);
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 255, 128}),
              std::vector<uint8_t>(rgba, rgba + 4));
  }
  remove(path.c_str());
  const uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(UIImage::imageWithData(junk, sizeof(junk)));
  EXPECT_FALSE(UIImage::imageWithData(nullptr, 0));
  EXPECT_FALSE(UIImage::imageWithContentsOfFile(path));
}

}  // namespace
}  // namespace zy_shim
