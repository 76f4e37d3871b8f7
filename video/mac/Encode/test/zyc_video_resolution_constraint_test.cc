#include "video/mac/Encode/zyc_video_resolution_constraint.h"

#include "gtest/gtest.h"

namespace mavel {
namespace {

TEST(ZyCVideoResolutionConstraintTest, FitsScreensIntoTheRequestedSize) {
  struct Case {
    ZyCSize screen;
    bool requested;
    ZyCSize origin;
    ZyCSize expected;
  };
  const Case kCases[] = {
      {{1170, 2532}, true, {720, 1280}, {584, 1280}},
      {{40, 40}, true, {720, 1280}, {64, 64}},
      {{0, 0}, true, {720, 1280}, {720, 1280}},
      {{0, 500}, true, {725, 1283}, {720, 1280}},
      {{500, 700}, true, {720, 1280}, {496, 696}},
      {{2000, 100}, true, {720, 1280}, {720, 32}},
      // Nothing (or an empty size) requested: the default 360 x 640.
      {{1170, 2532}, false, {}, {288, 640}},
      {{0, 0}, true, {0, 1280}, {360, 640}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.screen.width << "x" << c.screen.height);
    ZyCVideoResolutionConstraint constraint;
    if (c.requested)
      constraint.setOriginEncodeResolution(c.origin);
    EXPECT_EQ(c.expected,
              constraint.adjustResolutionWithScreenResolution(c.screen));
  }
}

TEST(ZyCVideoResolutionConstraintTest, DefaultsAndAlignment) {
  ZyCVideoResolutionConstraint constraint;
  EXPECT_EQ(0, constraint.originEncodeBitrate());
  EXPECT_FALSE(constraint.originEncodeResolution().has_value());
  EXPECT_EQ((ZyCSize{1920, 1080}), constraint.maxEncodeResolution());
  EXPECT_EQ((ZyCSize{8, 0}),
            ZyCVideoResolutionConstraint::alignWidthTo8(ZyCSize{15.9, 7.9}));
}

}  // namespace
}  // namespace mavel
