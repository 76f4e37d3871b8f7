#include "video/mac/graphics/gl/zyc_video_frame_coords.h"

#include <gtest/gtest.h>

namespace mavel {
namespace zyc_video_frame_coords_test {
namespace {

using zy_shim::CGRect;
using zy_shim::CGRectMake;
using zy_shim::CGSize;

struct Case {
  const char* name;
  CGSize input;
  CGSize output;
  uint64_t fill;
  uint32_t orientation;
  uint64_t mirrorMode;
  uint64_t rotation;
  CGRect crop;
  // Expected.
  float x, y;
  bool outputMirror;
  uint64_t outputRotation;
  float coords[8];
};

constexpr CGRect kNoCrop{};

const Case kCases[] = {
    {"fit into portrait",
     {1280, 720},
     {720, 1280},
     1,
     1,
     2,
     0,
     kNoCrop,
     1,
     405.0f / 1280,
     false,
     0,
     {0, 0, 1, 0, 0, 1, 1, 1}},
    {"fill into portrait",
     {1280, 720},
     {720, 1280},
     0,
     1,
     2,
     0,
     kNoCrop,
     1280.0f / 405,
     1,
     false,
     0,
     {0, 0, 1, 0, 0, 1, 1, 1}},
    {"scale fill into portrait",
     {1280, 720},
     {720, 1280},
     2,
     1,
     2,
     0,
     kNoCrop,
     1,
     1,
     false,
     0,
     {0, 0, 1, 0, 0, 1, 1, 1}},
    {"near fit, fit",
     {1280, 720},
     {1280, 726},
     1,
     1,
     2,
     0,
     kNoCrop,
     1,
     1,
     false,
     0,
     {0, 0, 1, 0, 0, 1, 1, 1}},
    {"near fit, fill",
     {1280, 720},
     {1280, 726},
     0,
     1,
     2,
     0,
     kNoCrop,
     1,
     1,
     false,
     0,
     {0, 0, 1, 0, 0, 1, 1, 1}},
    {"margin of 18.9 pixels, fit",
     {1280, 720},
     {1280, 760},
     1,
     1,
     2,
     0,
     kNoCrop,
     1,
     720.0f / 760,
     false,
     0,
     {0, 0, 1, 0, 0, 1, 1, 1}},
    {"no output size",
     {1280, 720},
     {0, 0},
     1,
     1,
     2,
     0,
     kNoCrop,
     1,
     1,
     false,
     0,
     {0, 0, 1, 0, 0, 1, 1, 1}},
    {"up mirrored, auto mirrors",
     {64, 64},
     {64, 64},
     0,
     2,
     0,
     0,
     kNoCrop,
     1,
     1,
     true,
     0,
     {1, 0, 0, 0, 1, 1, 0, 1}},
    {"up, auto does not mirror",
     {64, 64},
     {64, 64},
     0,
     1,
     0,
     0,
     kNoCrop,
     1,
     1,
     false,
     0,
     {0, 0, 1, 0, 0, 1, 1, 1}},
    {"up mirrored, disabled",
     {64, 64},
     {64, 64},
     0,
     2,
     2,
     0,
     kNoCrop,
     1,
     1,
     false,
     0,
     {0, 0, 1, 0, 0, 1, 1, 1}},
    {"up, enabled mirrors",
     {64, 64},
     {64, 64},
     0,
     1,
     1,
     0,
     kNoCrop,
     1,
     1,
     true,
     0,
     {1, 0, 0, 0, 1, 1, 0, 1}},
    {"right turned back by a quarter",
     {64, 64},
     {64, 64},
     0,
     6,
     2,
     1,
     kNoCrop,
     1,
     1,
     false,
     0,
     {0, 0, 1, 0, 0, 1, 1, 1}},
    {"down with three quarters",
     {64, 64},
     {64, 64},
     0,
     3,
     2,
     3,
     kNoCrop,
     1,
     1,
     false,
     1,
     {0, 1, 0, 0, 1, 1, 1, 0}},
    {"quarter turn swaps the source",
     {1280, 720},
     {1280, 720},
     1,
     1,
     2,
     1,
     kNoCrop,
     405.0f / 1280,
     1,
     false,
     1,
     {0, 1, 0, 0, 1, 1, 1, 0}},
    {"crop",
     {1280, 720},
     {640, 360},
     0,
     1,
     2,
     0,
     CGRectMake(320, 180, 640, 360),
     1,
     1,
     false,
     0,
     {0.25f, 0.25f, 0.75f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f}},
};

TEST(ZyCVideoFrameCoordsTest, ExtentsMirrorRotationAndCrop) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ZyCVideoFrameCoords coords;
    coords.setOrientation(c.orientation);
    coords.setMirrorMode(c.mirrorMode);
    coords.setRotation(c.rotation);
    coords.setFillMode(c.fill);
    coords.setCropRect(c.crop);
    coords.setOutputSize(c.output);
    coords.setInputSize(c.input);
    EXPECT_EQ(c.outputMirror, coords.outputMirror());
    EXPECT_EQ(c.outputRotation, coords.outputRotation());
    const float* v = coords.vertices();
    const float expected[8] = {-c.x, -c.y, c.x, -c.y, -c.x, c.y, c.x, c.y};
    const float* tex = coords.textureCoords();
    for (int i = 0; i < 8; ++i) {
      EXPECT_NEAR(expected[i], v[i], 1e-6) << "vertex " << i;
      EXPECT_NEAR(c.coords[i], tex[i], 1e-6) << "coordinate " << i;
    }
  }
}

TEST(ZyCVideoFrameCoordsTest, VerticesWaitForAnInputSize) {
  ZyCVideoFrameCoords coords;
  coords.setOutputSize({100, 100});
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(0, coords.vertices()[i]);
  EXPECT_EQ(1u, coords.orientation());
  EXPECT_EQ(2u, coords.mirrorMode());
}

TEST(ZyCVideoFrameCoordsTest, TextureCoordinatesAreCachedPerTransform) {
  ZyCVideoFrameCoords coords;
  coords.setInputSize({1280, 720});
  // A transform stored for the current output transform stands for the
  // cache: the (still empty) array is handed out without being worked out.
  coords.setTransform(0);
  EXPECT_EQ(0, coords.textureCoords()[2]);
  // A change of the output transform works them out again.
  coords.setOutputRotation(1);
  EXPECT_EQ(0, coords.textureCoords()[2]);
  EXPECT_EQ(1, coords.textureCoords()[1]);
  ASSERT_EQ(1u, coords.transform().value());
  // A new input size drops the cache.
  coords.setOutputRotation(0);
  coords.setTransform(1);
  coords.setInputSize({640, 360});
  EXPECT_FALSE(coords.transform().has_value());
  EXPECT_EQ(1, coords.textureCoords()[2]);
}

TEST(ZyCVideoFrameCoordsTest, TransformAlgebraAndOutputTransform) {
  EXPECT_EQ(1u, ZyCVideoFrameCoords::transformOfRotation(1));
  EXPECT_EQ(3u, ZyCVideoFrameCoords::transformOfRotation(2));
  EXPECT_EQ(2u, ZyCVideoFrameCoords::transformOfRotation(3));
  EXPECT_EQ(0u, ZyCVideoFrameCoords::transformOfRotation(4));
  EXPECT_EQ(5u, ZyCVideoFrameCoords::rotate90OfTransform(7));
  EXPECT_EQ(1u, ZyCVideoFrameCoords::rotate90OfTransform(9));
  EXPECT_EQ(4u, ZyCVideoFrameCoords::transformTransform(6, 1));
  EXPECT_EQ(6u, ZyCVideoFrameCoords::transformTransform(6, 5));
  // Landscape origin with a quarter turn flips horizontally.
  EXPECT_EQ(6u, ZyCVideoFrameCoords::mirrorOfTransform(1, 6, 1));
  EXPECT_EQ(7u, ZyCVideoFrameCoords::mirrorOfTransform(1, 1, 1));

  ZyCVideoFrameCoords coords;
  coords.setFlip(3);
  EXPECT_EQ(3u, coords.outputTransform());
  coords.setPreorderFlip(true);
  coords.setFlip(1);
  coords.setOutputRotation(1);
  coords.setOutputTransformVerticalFlip(true);
  // Horizontal flip turned a quarter (7), then flipped vertically (1).
  EXPECT_EQ(1u, coords.outputTransform());
  // A mirrored orientation differing from the output mirror in a landscape
  // view turns the image half round.
  ZyCVideoFrameCoords view;
  view.setOrientation(2);
  view.setViewInLandscape(true);
  EXPECT_EQ(3u, view.outputTransform());
}

TEST(ZyCVideoFrameCoordsTest, IdentityAndTrimScaling) {
  ZyCVideoFrameCoords coords;
  coords.setInputSize({64, 32});
  coords.setOutputSize({64, 32});
  EXPECT_TRUE(coords.isIdentical());
  EXPECT_TRUE(coords.isTrimScaling());
  coords.setOutputTransformVerticalFlip(true);
  EXPECT_FALSE(coords.isIdentical());
  coords.setOutputTransformVerticalFlip(false);
  coords.setOutputSize({64, 64});
  EXPECT_FALSE(coords.isIdentical());
  EXPECT_TRUE(coords.isTrimScaling());
  coords.setFillMode(1);
  EXPECT_FALSE(coords.isTrimScaling());
  coords.setFillMode(0);
  coords.setCropRect(CGRectMake(0, 0, 32, 32));
  EXPECT_FALSE(coords.isTrimScaling());
  EXPECT_EQ(
      "Vertices: -1.00, -1.00, 1.00, -1.00, -1.00, 1.00, 1.00, 1.00, \n"
      "Coords: 0.00, 0.00, 0.50, 0.00, 0.00, 1.00, 0.50, 1.00, ",
      coords.debugDescription());
}

}  // namespace
}  // namespace zyc_video_frame_coords_test
}  // namespace mavel
