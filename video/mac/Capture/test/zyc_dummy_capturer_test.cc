#include "video/mac/Capture/zyc_dummy_capturer.h"

#include "gtest/gtest.h"
#include "shims/avfoundation/av_capture_device.h"
#include "video/mac/Capture/zyc_camera_capturer.h"
#include "video/mac/Capture/zyc_capturer_factory.h"

namespace mavel {
namespace {

TEST(ZyCDummyCapturerTest, KeepsItsConfigurationAndForwardsToTheCamera) {
  zy_shim::ResetAVCaptureCamerasForTesting();
  auto queue = std::make_shared<ZyCDispatchQueue>("test.producer");
  ZyCVideoCaptureConfig config;
  ZyCDummyCapturer dummy(queue, config);
  EXPECT_EQ(dummy.captureType(), 0);
  EXPECT_FALSE(dummy.isRunning());
  dummy.setFrameRate(24);
  dummy.setFrameRate(0);
  EXPECT_EQ(dummy.configForTesting().frameRate(), 24);
  bool called = false;
  dummy.captureFrame([&](std::shared_ptr<ZyCVideoFrame> frame) {
    called = true;
    EXPECT_FALSE(frame);
  });
  queue->runSync([] {});
  EXPECT_TRUE(called);

  auto camera = std::dynamic_pointer_cast<ZyCCameraCapturer>(
      ZyCCameraDeviceManager::cameraCapturerWithId(""));
  ASSERT_TRUE(camera);
  EXPECT_EQ(dummy.zoomMaxRatio(), camera->zoomMaxRatio());
  EXPECT_EQ(dummy.isFrontCamera(), camera->isFrontCamera());
  dummy.setExposureTargetBias(20);
  ZyCDispatchQueue::captureQueue()->runSync([] {});
  EXPECT_FLOAT_EQ(camera->device()->exposureTargetBias(), 8);
  dummy.setExposureTargetBias(0);
  ZyCDispatchQueue::captureQueue()->runSync([] {});
}

}  // namespace
}  // namespace mavel
