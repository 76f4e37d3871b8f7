/*
 * Drives the sensor through both of its inputs, the setters and the orientation notifications, and
 * checks what reaches a recording delegate. The orientations are set in the UIKit shim, which is
 * shared by the whole process, so both tests put back what they changed. Sensor state is touched
 * inside blocks run on the sensor's queue, because the setters assert that they are there.
 */
#include "video/mac/Utils/Sensor/zyc_g_sensor.h"

#include "gtest/gtest.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/ui_device.h"

namespace mavel {
namespace {

// Keeps the last values of both callbacks. The start values are ones the sensor cannot report, 99
// being outside the range 0 to 3, so a callback that was not made fails the comparison.
class LastCall : public ZyCGSensorDelegate {
 public:
  void gSensorOnRotationChange(ZyCGSensor*,
                               uint64_t rotation,
                               bool landscape) override {
    encode = rotation;
    encodeLandscape = landscape;
  }
  void gSensorOnChangeRenderRotation(ZyCGSensor*,
                                     uint64_t rotation,
                                     bool landscape) override {
    render = rotation;
    renderLandscape = landscape;
  }
  uint64_t encode = 99, render = 99;
  bool encodeLandscape = true, renderLandscape = true;
};

// Each row gives the inputs and the expected results. In "interface 3 plus one", orientation 3
// gives 3 quarter turns, and the added rotation 1 makes 4, which wraps to 0 for both pictures.
TEST(ZyCGSensorTest, RotationsAndLandscapeByMode) {
  struct Case {
    const char* name;
    bool enabled;
    uint64_t mode;
    long device, interface;
    int64_t home;
    uint64_t rotation;
    uint64_t encode, render;
    bool landscape;
  } const kCases[] = {
      {"device right", true, 1, 4, 1, 1, 0, 1, 0, true},
      {"device left", true, 1, 3, 1, 1, 0, 3, 0, true},
      {"device upside down", true, 1, 2, 1, 1, 0, 2, 0, false},
      {"device face up", true, 1, 5, 1, 1, 0, 0, 0, false},
      {"interface 3 plus one", true, 2, 1, 3, 1, 1, 0, 0, true},
      {"interface 4", true, 2, 1, 4, 1, 0, 1, 1, true},
      {"home upside down", true, 3, 4, 4, 2, 0, 2, 2, false},
      {"home left", true, 3, 1, 1, 3, 0, 3, 3, true},
      {"disabled", false, 1, 4, 4, 4, 3, 3, 3, false},
      {"mode 0", true, 0, 4, 4, 4, 1, 1, 1, false},
  };
  auto queue = std::make_shared<ZyCDispatchQueue>("test.gsensor");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    zy_shim::UIDeviceSetOrientation(
        static_cast<zy_shim::UIDeviceOrientation>(c.device));
    zy_shim::UIApplicationSetStatusBarOrientation(
        static_cast<zy_shim::UIInterfaceOrientation>(c.interface));
    std::shared_ptr<ZyCGSensor> sensor = ZyCGSensor::initWithQueue(queue);
    // The first reading, posted to the main queue.
    zy_shim::DispatchMainQueueDrain();
    // Held here for the whole row, since the sensor keeps only a weak reference.
    auto delegate = std::make_shared<LastCall>();
    queue->runSync([&] {
      // Shows that the drained first reading has arrived; it was queued ahead of this block.
      EXPECT_EQ(sensor->interfaceOrientation(), c.interface);
      sensor->setDelegate(delegate);
      sensor->setEnabled(c.enabled);
      sensor->setGSensorMode(c.mode);
      sensor->setHomeOrientation(c.home);
      // Each setter notifies, so earlier calls report half-configured states. The values checked
      // below come from this last one.
      sensor->setRotation(c.rotation);
    });
    EXPECT_EQ(delegate->encode, c.encode);
    EXPECT_EQ(delegate->render, c.render);
    EXPECT_EQ(delegate->encodeLandscape, c.landscape);
    EXPECT_EQ(delegate->renderLandscape, c.landscape);
  }
  zy_shim::UIDeviceSetOrientation(zy_shim::UIDeviceOrientationPortrait);
  zy_shim::UIApplicationSetStatusBarOrientation(
      zy_shim::UIInterfaceOrientationPortrait);
}

TEST(ZyCGSensorTest, OrientationNotificationReachesTheDelegateOnTheQueue) {
  auto queue = std::make_shared<ZyCDispatchQueue>("test.gsensor");
  std::shared_ptr<ZyCGSensor> sensor = ZyCGSensor::initWithQueue(queue);
  zy_shim::DispatchMainQueueDrain();
  auto delegate = std::make_shared<LastCall>();
  queue->runSync([&] {
    sensor->setDelegate(delegate);
    sensor->setEnabled(true);
    sensor->setGSensorMode(ZyCGSensor::kUIFixLayout);
  });
  EXPECT_EQ(delegate->render, 0u);
  // Set before the post, because the observer reads the orientation when it is notified.
  zy_shim::UIApplicationSetStatusBarOrientation(
      zy_shim::UIInterfaceOrientationLandscapeRight);
  zy_shim::NSNotificationCenter::DefaultCenter()->PostNotificationName(
      zy_shim::UIApplicationDidChangeStatusBarOrientationNotification, nullptr);
  // An empty block that waits until the update queued by the notification has run.
  queue->runSync([] {});
  EXPECT_EQ(delegate->render, 3u);
  EXPECT_TRUE(delegate->renderLandscape);
  zy_shim::UIApplicationSetStatusBarOrientation(
      zy_shim::UIInterfaceOrientationPortrait);
}

}  // namespace
}  // namespace mavel
