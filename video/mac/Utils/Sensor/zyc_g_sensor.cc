/*
 * Turns orientation readings and settings into quarter turns and a landscape flag for the
 * delegate. Notifications and setters both end in the same two notify methods, which compute the
 * results anew from the current state rather than caching them. The interface orientation is read
 * where the notification arrives and carried to the queue, while the device orientation is read at
 * the moment a result is computed.
 */
#include "video/mac/Utils/Sensor/zyc_g_sensor.h"

#include "shims/uikit/ui_device.h"

namespace mavel {
namespace {

// Interface and device orientations share these numbers, so one test serves both. Upright, upside
// down, flat and unknown readings count as portrait.
bool IsLandscape(int64_t orientation) {
  return orientation == 3 || orientation == 4;
}

}  // namespace

std::shared_ptr<ZyCGSensor> ZyCGSensor::initWithQueue(
    std::shared_ptr<ZyCDispatchQueue> queue) {
  std::shared_ptr<ZyCGSensor> sensor(new ZyCGSensor(std::move(queue)));
  std::weak_ptr<ZyCGSensor> weak = sensor;
  // Holds the sensor weakly, since a strong reference kept by the notification center would
  // prevent the destructor from ever removing the observers.
  auto changed = [weak](const zy_shim::NSNotification&) {
    if (std::shared_ptr<ZyCGSensor> self = weak.lock())
      self->onOrientationChange();
  };
  zy_shim::NSNotificationCenter* center =
      zy_shim::NSNotificationCenter::DefaultCenter();
  sensor->statusBarObserver_ = center->AddObserverForName(
      zy_shim::UIApplicationDidChangeStatusBarOrientationNotification, nullptr,
      changed);
  sensor->deviceObserver_ = center->AddObserverForName(
      zy_shim::UIDeviceOrientationDidChangeNotification, nullptr, changed);
  // Until this reading arrives the interface orientation stays at its initial 1, upright. Posting
  // it lets the sensor be created on another thread.
  ZyCDispatchQueue::mainQueue()->forceAsync([weak] {
    if (std::shared_ptr<ZyCGSensor> self = weak.lock())
      self->onOrientationChange();
  });
  return sensor;
}

ZyCGSensor::ZyCGSensor(std::shared_ptr<ZyCDispatchQueue> queue)
    : queue_(std::move(queue)) {}

ZyCGSensor::~ZyCGSensor() {
  zy_shim::NSNotificationCenter* center =
      zy_shim::NSNotificationCenter::DefaultCenter();
  center->RemoveObserver(statusBarObserver_);
  center->RemoveObserver(deviceObserver_);
}

void ZyCGSensor::setEnabled(bool enabled) {
  queue_->assertInQueue();
  enabled_ = enabled;
  notifyEncodeChange();
  notifyRenderChange();
}

void ZyCGSensor::setGSensorMode(uint64_t mode) {
  queue_->assertInQueue();
  gSensorMode_ = mode;
  notifyEncodeChange();
  notifyRenderChange();
}

// The value is stored as given and reduced to 0 to 3 only when reported, so rotation() may return
// 4 or more.
void ZyCGSensor::setRotation(uint64_t rotation) {
  queue_->assertInQueue();
  rotation_ = rotation;
  notifyEncodeChange();
  notifyRenderChange();
}

void ZyCGSensor::setHomeOrientation(int64_t orientation) {
  queue_->assertInQueue();
  homeOrientation_ = orientation;
  notifyEncodeChange();
  notifyRenderChange();
}

// Also runs for device notifications: the stored interface value may then be unchanged, but
// notifying again picks up the new device orientation in mode 1.
void ZyCGSensor::onOrientationChange() {
  const int64_t orientation = zy_shim::UIApplicationStatusBarOrientation();
  std::weak_ptr<ZyCGSensor> weak = weak_from_this();
  queue_->runOnQueueOrAsync([weak, orientation] {
    std::shared_ptr<ZyCGSensor> self = weak.lock();
    if (!self)
      return;
    self->interfaceOrientation_ = orientation;
    self->notifyEncodeChange();
    self->notifyRenderChange();
  });
}

void ZyCGSensor::notifyEncodeChange() {
  if (std::shared_ptr<ZyCGSensorDelegate> delegate = delegate_.lock()) {
    // The sum wraps at a full circle: 3 turns plus a rotation of 2 gives 5, reported as 1.
    delegate->gSensorOnRotationChange(this, (encodeRotation() + rotation_) % 4,
                                      isViewInLandscape());
  }
}

void ZyCGSensor::notifyRenderChange() {
  if (std::shared_ptr<ZyCGSensorDelegate> delegate = delegate_.lock()) {
    delegate->gSensorOnChangeRenderRotation(
        this, (renderRotation() + rotation_) % 4, isViewInLandscape());
  }
}

// Leaves `rotation_` out: an upright home orientation with a rotation of 1 is still reported as
// portrait.
bool ZyCGSensor::isViewInLandscape() const {
  if (!enabled_)
    return false;
  switch (gSensorMode_) {
    case kHomeOrientation:
      return IsLandscape(homeOrientation_);
    case kUIFixLayout:
      return IsLandscape(interfaceOrientation_);
    case kUIAutoLayout:
      return IsLandscape(zy_shim::UIDeviceCurrentDeviceOrientation());
    default:
      return false;
  }
}

// Orientations are not turn counts: 3 gives 3, but 4 gives 1. Everything else, including a device
// lying flat (5 or 6), gives 0, so laying the device down resets the turn instead of keeping the
// last one.
uint64_t ZyCGSensor::encodeRotationWithDeviceOrientation(int64_t orientation) {
  switch (orientation) {
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 1;
    default:
      return 0;
  }
}

uint64_t ZyCGSensor::renderRotationWithFixedLayout() const {
  return encodeRotationWithDeviceOrientation(interfaceOrientation_);
}

uint64_t ZyCGSensor::encodeRotation() const {
  if (!enabled_)
    return 0;
  switch (gSensorMode_) {
    case kHomeOrientation:
      return encodeRotationWithDeviceOrientation(homeOrientation_);
    case kUIFixLayout:
      return encodeRotationWithDeviceOrientation(interfaceOrientation_);
    case kUIAutoLayout:
      return encodeRotationWithDeviceOrientation(
          zy_shim::UIDeviceCurrentDeviceOrientation());
    default:
      return 0;
  }
}

// Mode 1 falls to the default, so only the encoded picture follows the device. With device
// orientation 4 and no added rotation, encode is 1 and render 0, while the landscape flag is true
// for both.
uint64_t ZyCGSensor::renderRotation() const {
  if (!enabled_)
    return 0;
  switch (gSensorMode_) {
    case kHomeOrientation:
      return encodeRotationWithDeviceOrientation(homeOrientation_);
    case kUIFixLayout:
      return renderRotationWithFixedLayout();
    default:
      return 0;
  }
}

}  // namespace mavel
