#include <atomic>
#include <vector>

#include "gtest/gtest.h"
#include "shims/avfoundation/av_capture_device.h"
#include "shims/avfoundation/av_capture_session.h"

namespace zy_shim {
namespace {

TEST(AVCaptureMetadataOutputTest, FacesReachTheOutputsOfASessionWithACamera) {
  ResetAVCaptureCamerasForTesting();
  AVCaptureSession session;
  auto output = std::make_shared<AVCaptureMetadataOutput>();
  EXPECT_TRUE(output->availableMetadataObjectTypes().empty());
  // Without a camera input there is nothing to detect.
  session.addOutput(output);
  EXPECT_TRUE(output->availableMetadataObjectTypes().empty());
  session.removeOutput(output);
  session.addInput(AVCaptureDeviceInput::deviceInputWithDevice(
      AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo), nullptr));
  ASSERT_TRUE(session.canAddOutput(output));
  session.addOutput(output);
  EXPECT_FALSE(session.canAddOutput(output));
  EXPECT_EQ(std::vector<std::string>{AVMetadataObjectTypeFace},
            output->availableMetadataObjectTypes());

  dispatch_queue_t queue =
      dispatch_queue_create("metadata-test", DISPATCH_QUEUE_SERIAL);
  std::vector<AVMetadataObject> seen;
  output->setMetadataObjectsDelegate(
      [&seen](const std::vector<AVMetadataObject>& objects) {
        seen.insert(seen.end(), objects.begin(), objects.end());
      },
      queue);
  // No type chosen yet: nothing is delivered.
  EXPECT_FALSE(AVCaptureSessionInjectFaces(&session, 0.1, 0.2, 0.3, 0.4));
  output->setMetadataObjectTypes({AVMetadataObjectTypeFace});
  EXPECT_TRUE(AVCaptureSessionInjectFaces(&session, 0.1, 0.2, 0.3, 0.4));
  dispatch_sync(queue, [] {});
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(AVMetadataObjectTypeFace, seen[0].type);
  EXPECT_DOUBLE_EQ(0.2, seen[0].y);
  EXPECT_DOUBLE_EQ(0.4, seen[0].height);
  session.removeOutput(output);
  EXPECT_FALSE(AVCaptureSessionInjectFaces(&session, 0.1, 0.2, 0.3, 0.4));
  dispatch_release(queue);
}

}  // namespace
}  // namespace zy_shim
