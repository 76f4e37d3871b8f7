// ZyCGSensor: follows the device and interface orientation and tells its
// delegate by how many quarter turns the encoded and the rendered picture
// must be rotated, and whether the view is in landscape. Modes: 0 off,
// 1 follow the device, 2 follow the interface, 3 a fixed home orientation;
// `rotation` is added to both results. A disabled sensor reports only
// `rotation` and portrait.
//
// Owned by the view renderers and the preprocessing controller. State is
// changed and the delegate called on the sensor's queue; orientation
// notifications arrive on the main thread, where the interface orientation
// is read.
#ifndef VIDEO_MAC_UTILS_SENSOR_ZYC_G_SENSOR_H_
#define VIDEO_MAC_UTILS_SENSOR_ZYC_G_SENSOR_H_

#include <stdint.h>

#include <memory>

#include "shims/foundation/ns_notification_center.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {

class ZyCGSensor;

// Both optional: the defaults ignore the change.
class ZyCGSensorDelegate {
 public:
  virtual ~ZyCGSensorDelegate() = default;
  virtual void gSensorOnRotationChange(ZyCGSensor* sensor,
                                       uint64_t rotation,
                                       bool isViewInLandscape) {}
  virtual void gSensorOnChangeRenderRotation(ZyCGSensor* sensor,
                                             uint64_t rotation,
                                             bool isViewInLandscape) {}
};

class ZyCGSensor : public std::enable_shared_from_this<ZyCGSensor> {
 public:
  enum Mode : uint64_t {
    kDisable = 0,
    kUIAutoLayout = 1,
    kUIFixLayout = 2,
    kHomeOrientation = 3,
  };

  // Observes the orientation notifications and posts one first reading to
  // the main queue.
  static std::shared_ptr<ZyCGSensor> initWithQueue(
      std::shared_ptr<ZyCDispatchQueue> queue);
  ZyCGSensor(const ZyCGSensor&) = delete;
  ZyCGSensor& operator=(const ZyCGSensor&) = delete;
  ~ZyCGSensor();

  // On the sensor's queue; each notifies both changes.
  void setEnabled(bool enabled);
  void setGSensorMode(uint64_t mode);
  void setRotation(uint64_t rotation);
  void setHomeOrientation(int64_t orientation);
  void setDelegate(std::weak_ptr<ZyCGSensorDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // Main thread: reads the interface orientation, notifies on the queue.
  void onOrientationChange();
  void notifyEncodeChange();
  void notifyRenderChange();

  bool isViewInLandscape() const;
  uint64_t encodeRotation() const;
  uint64_t renderRotation() const;
  static uint64_t encodeRotationWithDeviceOrientation(int64_t orientation);
  uint64_t renderRotationWithFixedLayout() const;

  bool enabled() const { return enabled_; }
  uint64_t gSensorMode() const { return gSensorMode_; }
  uint64_t rotation() const { return rotation_; }
  int64_t homeOrientation() const { return homeOrientation_; }
  int64_t interfaceOrientation() const { return interfaceOrientation_; }
  // Tests: the interface orientation as if read on the main thread.
  void setInterfaceOrientationForTesting(int64_t orientation) {
    interfaceOrientation_ = orientation;
  }

 private:
  explicit ZyCGSensor(std::shared_ptr<ZyCDispatchQueue> queue);

  bool enabled_ = false;
  std::weak_ptr<ZyCGSensorDelegate> delegate_;
  uint64_t gSensorMode_ = kDisable;
  uint64_t rotation_ = 0;
  int64_t homeOrientation_ = 1;
  std::shared_ptr<ZyCDispatchQueue> queue_;
  int64_t interfaceOrientation_ = 1;
  zy_shim::NSNotificationObserver statusBarObserver_ = 0;
  zy_shim::NSNotificationObserver deviceObserver_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_SENSOR_ZYC_G_SENSOR_H_
