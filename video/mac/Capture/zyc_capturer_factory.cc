#include "video/mac/Capture/zyc_capturer_factory.h"

#include <utility>

#include "video/mac/Capture/ScreenShare/zyc_app_screen_capturer.h"
#include "video/mac/Capture/ScreenShare/zyc_ios_screen_capturer.h"
#include "video/mac/Capture/zyc_camera_capturer.h"
#include "video/mac/Capture/zyc_custom_capturer.h"
#include "video/mac/Capture/zyc_still_image_capturer.h"

namespace mavel {

ZyCCameraCapturerFactory::ZyCCameraCapturerFactory(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue)
    : queue_(std::move(queue)), outputQueue_(std::move(outputQueue)) {}

std::shared_ptr<ZyIVideoCaptureInterface>
ZyCCameraCapturerFactory::capturerOfType(int32_t type,
                                         const std::string& identifier) {
  std::lock_guard<std::mutex> hold(lock_);
  std::string id = identifier;
  if (id.empty()) {
    auto device = zy_shim::AVCaptureDevice::defaultDeviceWithMediaType(
        zy_shim::AVMediaTypeVideo);
    if (!device)
      return nullptr;
    id = device->uniqueID();
  }
  if (!capturers_.empty())
    return capturers_.begin()->second;
  std::shared_ptr<ZyIVideoCaptureInterface> capturer =
      ZyCCameraCapturer::create(queue_, outputQueue_, nullptr);
  capturers_[id] = capturer;
  return capturer;
}

std::map<std::string, std::shared_ptr<ZyIVideoCaptureInterface>>
ZyCCameraCapturerFactory::capturersForTesting() {
  std::lock_guard<std::mutex> hold(lock_);
  return capturers_;
}

ZyICapturerFactoryInterface* ZyCCapturerFactoryProducer::factoryOfType(
    int32_t type) {
  if (type == 1)
    return cameraFactory();
  if (type == 2 || type == 5)
    return iOSScreenFactory();
  if (type == 3 || type == 4)
    return otherFactory();
  return nullptr;
}

ZyCiOSScreenCapturerFactory* ZyCCapturerFactoryProducer::iOSScreenFactory() {
  static ZyCiOSScreenCapturerFactory* factory = new ZyCiOSScreenCapturerFactory(
      ZyCDispatchQueue::captureQueue(), ZyCDispatchQueue::producerQueue());
  return factory;
}

ZyCiOSScreenCapturerFactory::ZyCiOSScreenCapturerFactory(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue)
    : queue_(std::move(queue)), outputQueue_(std::move(outputQueue)) {}

std::shared_ptr<ZyIVideoCaptureInterface>
ZyCiOSScreenCapturerFactory::capturerOfType(int32_t type, const std::string&) {
  std::lock_guard<std::mutex> hold(lock_);
  if (type == 5) {
    if (!appCapturer_)
      appCapturer_ = ZyCAppScreenCapturer::create(queue_, outputQueue_);
    return appCapturer_;
  }
  if (type != 2)
    return nullptr;
  if (!screenCapturer_)
    screenCapturer_ = ZyCIOSScreenCapturer::create(queue_, outputQueue_);
  return screenCapturer_;
}

ZyCOtherCapturerFactory* ZyCCapturerFactoryProducer::otherFactory() {
  static ZyCOtherCapturerFactory* factory = new ZyCOtherCapturerFactory(
      ZyCDispatchQueue::captureQueue(), ZyCDispatchQueue::producerQueue());
  return factory;
}

ZyCOtherCapturerFactory::ZyCOtherCapturerFactory(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue)
    : queue_(std::move(queue)), outputQueue_(std::move(outputQueue)) {}

std::shared_ptr<ZyIVideoCaptureInterface>
ZyCOtherCapturerFactory::capturerOfType(int32_t type, const std::string&) {
  if (type == 3)
    return ZyCStillImageCapturer::create(queue_, outputQueue_);
  if (type == 4)
    return ZyCCustomCapturer::create(queue_, outputQueue_);
  return nullptr;
}

ZyCCameraCapturerFactory* ZyCCapturerFactoryProducer::cameraFactory() {
  static ZyCCameraCapturerFactory* factory = new ZyCCameraCapturerFactory(
      ZyCDispatchQueue::captureQueue(), ZyCDispatchQueue::producerQueue());
  return factory;
}

std::shared_ptr<ZyIVideoCaptureInterface>
ZyCCameraDeviceManager::cameraCapturerWithId(const std::string& identifier) {
  return ZyCCapturerFactoryProducer::cameraFactory()->capturerOfType(
      1, identifier);
}

std::shared_ptr<zy_shim::AVCaptureDevice>
ZyCCameraDeviceManager::deviceWithUniqueID(const std::string& identifier) {
  for (const auto& device : zy_shim::AVCaptureDevice::devicesWithMediaType(
           zy_shim::AVMediaTypeVideo)) {
    if (device->uniqueID() == identifier)
      return device;
  }
  return nullptr;
}

}  // namespace mavel
