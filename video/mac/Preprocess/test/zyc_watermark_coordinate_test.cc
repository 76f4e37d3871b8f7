#include "video/mac/Preprocess/zyc_watermark_coordinate.h"

#include <gtest/gtest.h>

namespace mavel {
namespace {

TEST(ZyCWatermarkCoordinateTest, SquareQuarterOnSquareTarget) {
  ZyCWatermarkCoordinate c(zy_shim::CGRectMake(0, 0, 0.5, 0.5), {64, 64});
  EXPECT_EQ(2u, c.texcoordVertexCount());
  EXPECT_EQ(nullptr, c.texcoordVertexAtIndex(1));
  c.updateCoordinate({100, 100});
  const float kPositions[8] = {-1, 0, 0, 0, -1, 1, 0, 1};
  const float kTexcoords[8] = {0, 0.5, 0.5, 0.5, 0, 0, 0.5, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(kPositions[i], c.positionVertexBytes()[i]) << i;
    EXPECT_FLOAT_EQ(kTexcoords[i], c.texcoordVertexAtIndex(0)[i]) << i;
  }
}

TEST(ZyCWatermarkCoordinateTest, SizeFollowsTheImageAndIsStoredOnce) {
  // 1280x720, image 200x100: width 0.2 gives height 0.2*1280*100/200/720.
  ZyCWatermarkCoordinate c(zy_shim::CGRectMake(0.05, 0.05, 0.2, 0.3),
                           {200, 100});
  c.updateCoordinate({1280, 720});
  EXPECT_NEAR(0.177778, c.targetRect().size.height, 1e-6);
  // Flipped: the bottom edge at 1 - (y + height).
  EXPECT_NEAR(2 * (0.95 - 0.177778) - 1, c.positionVertexBytes()[1], 1e-5);
  EXPECT_NEAR(0.05 + 0.177778, c.texcoordVertexBytes()[1], 1e-5);
  // The same size again changes nothing, even with the rectangle stored.
  const float before = c.positionVertexBytes()[1];
  c.updateCoordinate({1280, 720});
  EXPECT_EQ(before, c.positionVertexBytes()[1]);

  ZyCWatermarkCoordinate h(zy_shim::CGRectMake(0.1, 0.1, 0, 0.1), {50, 50});
  h.updateCoordinate({1280, 720});
  EXPECT_NEAR(0.05625, h.targetRect().size.width, 1e-9);

  // An image without pixels leaves the rectangle as given.
  ZyCWatermarkCoordinate empty(zy_shim::CGRectMake(0, 0, 0.5, 0), {0, 0});
  empty.updateCoordinate({64, 64});
  EXPECT_EQ(0, empty.targetRect().size.height);
}

}  // namespace
}  // namespace mavel
