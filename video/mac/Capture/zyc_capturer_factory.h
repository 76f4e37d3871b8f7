// The capturer factories: ZyCCapturerFactoryProducer hands out one factory
// per capture type; ZyCCameraCapturerFactory keeps the one camera capturer
// of the process, which serves every camera id (the capturer and the camera
// device manager choose among cameras). ZyCCameraDeviceManager holds the
// camera lookups.
//
// Factories are made once, on first use, and live for the process; every
// capturer a factory makes gets the shared capture queue and the shared
// producer queue. Any thread: the camera factory takes its mutex for the
// whole of a request, so two threads asking at once get the same capturer.
#ifndef VIDEO_MAC_CAPTURE_ZYC_CAPTURER_FACTORY_H_
#define VIDEO_MAC_CAPTURE_ZYC_CAPTURER_FACTORY_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shims/avfoundation/av_capture_device.h"
#include "video/mac/Capture/zyc_video_capture_interface.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {

class ZyCCameraCapturerFactory : public ZyICapturerFactoryInterface {
 public:
  ZyCCameraCapturerFactory(std::shared_ptr<ZyCDispatchQueue> queue,
                           std::shared_ptr<ZyCDispatchQueue> outputQueue);

  // The type is not looked at. An empty identifier means the system's
  // default camera; none when the system has no camera.
  std::shared_ptr<ZyIVideoCaptureInterface> capturerOfType(
      int32_t type,
      const std::string& identifier) override;

  // The identifiers capturers were filed under.
  std::map<std::string, std::shared_ptr<ZyIVideoCaptureInterface>>
  capturersForTesting();

 private:
  std::mutex lock_;
  // Under lock_.
  std::map<std::string, std::shared_ptr<ZyIVideoCaptureInterface>> capturers_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCDispatchQueue> outputQueue_;
};

// Makes a new still-image (3) or custom (4) capturer on every request.
class ZyCOtherCapturerFactory : public ZyICapturerFactoryInterface {
 public:
  ZyCOtherCapturerFactory(std::shared_ptr<ZyCDispatchQueue> queue,
                          std::shared_ptr<ZyCDispatchQueue> outputQueue);

  // The identifier is not used.
  std::shared_ptr<ZyIVideoCaptureInterface> capturerOfType(
      int32_t type,
      const std::string& identifier) override;

 private:
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCDispatchQueue> outputQueue_;
};

// The process's screen capturers: whole screen (2) and in-app screen (5),
// each made on first request and kept for the factory's life. Any thread,
// under the factory's mutex.
class ZyCiOSScreenCapturerFactory : public ZyICapturerFactoryInterface {
 public:
  ZyCiOSScreenCapturerFactory(std::shared_ptr<ZyCDispatchQueue> queue,
                              std::shared_ptr<ZyCDispatchQueue> outputQueue);

  std::shared_ptr<ZyIVideoCaptureInterface> capturerOfType(
      int32_t type,
      const std::string& identifier) override;

 private:
  std::mutex lock_;
  std::shared_ptr<ZyIVideoCaptureInterface> appCapturer_;     // Under lock_.
  std::shared_ptr<ZyIVideoCaptureInterface> screenCapturer_;  // Under lock_.
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCDispatchQueue> outputQueue_;
};

class ZyCCapturerFactoryProducer {
 public:
  // Camera (1) gives the camera factory, the screen types (2, 5) the screen
  // factory, still image (3) and custom (4) the other factory.
  static ZyICapturerFactoryInterface* factoryOfType(int32_t type);
  static ZyCCameraCapturerFactory* cameraFactory();
  static ZyCiOSScreenCapturerFactory* iOSScreenFactory();
  static ZyCOtherCapturerFactory* otherFactory();
};

class ZyCCameraDeviceManager {
 public:
  // The camera factory's capturer for that identifier.
  static std::shared_ptr<ZyIVideoCaptureInterface> cameraCapturerWithId(
      const std::string& identifier);
  // The first of the system's cameras with that unique id, or none.
  static std::shared_ptr<zy_shim::AVCaptureDevice> deviceWithUniqueID(
      const std::string& identifier);
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZYC_CAPTURER_FACTORY_H_
