#include "video/mac/Capture/zyc_video_capture_config.h"

#include "gtest/gtest.h"

namespace mavel {
namespace {

TEST(ZyCVideoCaptureConfigTest, FrameRateBelowOneKeepsThePreviousRate) {
  struct Case {
    double set;
    double expected;
  } const kCases[] = {{0, 15}, {-5, 15}, {0.5, 15}, {24, 24}, {1, 1}};
  for (const auto& c : kCases) {
    ZyCVideoCaptureConfig config;
    config.setFrameRate(c.set);
    EXPECT_EQ(config.frameRate(), c.expected) << c.set;
  }
  EXPECT_EQ(ZyCVideoCaptureConfig().frameRate(), 15);
}

TEST(ZyCVideoCaptureConfigTest, CopyLeavesOutTheEncoderSizeAndStillImage) {
  ZyCVideoCaptureConfig config;
  config.setFrameRate(20);
  config.selectedDeviceId = "cam-1";
  config.resolution = zy_shim::CGSizeMake(640, 480);
  config.encodeExpectResolution = zy_shim::CGSizeMake(320, 240);
  config.appGroupId = "group.app";
  config.stillImage = std::make_shared<zy_shim::UIImage>(
      nullptr, 1, zy_shim::UIImageOrientationUp);

  for (int assign = 0; assign < 2; ++assign) {
    ZyCVideoCaptureConfig copy;
    if (assign) {
      copy.encodeExpectResolution = zy_shim::CGSizeMake(1, 1);
      copy.stillImage = config.stillImage;
      copy = config;
    } else {
      copy = ZyCVideoCaptureConfig(config);
    }
    EXPECT_EQ(copy.frameRate(), 20);
    EXPECT_EQ(copy.selectedDeviceId, "cam-1");
    ASSERT_TRUE(copy.resolution);
    EXPECT_EQ(copy.resolution->width, 640);
    EXPECT_EQ(copy.appGroupId, "group.app");
    EXPECT_FALSE(copy.encodeExpectResolution);
    EXPECT_FALSE(copy.stillImage);
  }
}

}  // namespace
}  // namespace mavel
