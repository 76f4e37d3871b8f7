// The capture protocols: what the platform producer speaks to a capturer
// (every capturer speaks ZyIVideoCaptureInterface; cameras, still-image,
// custom and screen capturers add their own), the events capturers send to
// their subscribers and delegates, and what a capturer factory answers.
//
// Capturers are shared through std::shared_ptr; each capturer's header
// says how it holds its subscribers and on which queue it runs. Delegates
// are held weakly.
#ifndef VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_INTERFACE_H_
#define VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_INTERFACE_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "shims/uikit/cg_geometry.h"
#include "shims/uikit/ui_image.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable.h"
#include "video/mac/Utils/Frame/zyc_video_frame.h"

namespace mavel {

class ZyCVideoCaptureConfig;

// Whole-screen and in-app capturers report their state through it.
class ZyIScreenCaptureDelegate {
 public:
  virtual ~ZyIScreenCaptureDelegate() = default;
  virtual void onCapturerDidStart() {}
  virtual void onCapturerDidStop() {}
  virtual void onCapturerDidPause() {}
  virtual void onCapturerDidResume() {}
  virtual void onScreenSizeChange(zy_shim::CGSize size) {}
};

// The camera's events; the camera capturer sends them only to subscribers
// that speak this protocol.
class ZyICameraCapturerInterfaceDelegate {
 public:
  virtual ~ZyICameraCapturerInterfaceDelegate() = default;
  virtual void onCameraStateChanged(const std::string& uniqueId,
                                    bool isConnected) {}
  virtual void onCameraInterrupted(int64_t reason) {}
  virtual void onCameraInterruptionEnd() {}
};

// An optional hook of a capturer's subscribers: the camera capturer tells a
// subscriber that capture runs (one subscriber at each start, and each
// subscriber that joins a running capture).
class ZyICaptureStartedDelegate {
 public:
  virtual ~ZyICaptureStartedDelegate() = default;
  virtual void onCaptureStarted() = 0;
};

// The producer's side of the capture report.
class ZyCVideoCaptureReportDelegate : public ZyICameraCapturerInterfaceDelegate,
                                      public ZyIScreenCaptureDelegate {
 public:
  virtual void onCaptureFirstFrame() {}
  virtual void onCaptureFrame(const std::shared_ptr<ZyCVideoFrame>& frame) {}
};

class ZyIVideoCaptureInterface {
 public:
  using FrameBlock = std::function<void(std::shared_ptr<ZyCVideoFrame>)>;

  virtual ~ZyIVideoCaptureInterface() = default;

  // A subscriber takes processVideoFrameResult.
  virtual void addObserver(std::shared_ptr<ZyIVideoBindable> subscriber) = 0;
  virtual void removeObserver(
      const std::shared_ptr<ZyIVideoBindable>& subscriber) = 0;
  virtual void applyConfigs(const ZyCVideoCaptureConfig& config) = 0;
  virtual void setFrameRate(int64_t frameRate) = 0;
  virtual void captureFrame(FrameBlock block) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() = 0;
  // A mavel::video::VideoSourceType.
  virtual int32_t captureType() = 0;
  virtual std::weak_ptr<ZyIScreenCaptureDelegate> delegate() = 0;
  virtual void setDelegate(std::weak_ptr<ZyIScreenCaptureDelegate> d) = 0;
};

class ZyICameraCapturerInterface {
 public:
  virtual ~ZyICameraCapturerInterface() = default;
  virtual void setCaptureResolution(zy_shim::CGSize size) = 0;
  virtual bool isFrontCamera() = 0;
  virtual void setFront(bool front) = 0;
  virtual bool isZoomSupported() = 0;
  virtual double zoomMaxRatio() = 0;
  virtual void enableZoom(bool enabled) = 0;
  virtual void setZoomScale(double scale, bool multiplyByZoomfactor) = 0;
  virtual bool isAutoFocusSupported() = 0;
  virtual void enablesFaceDetect(bool enabled) = 0;
  virtual void setFocusPosition(zy_shim::CGPoint point) = 0;
  virtual bool isTorchSupported() = 0;
  virtual void setTorchOn(bool on) = 0;
  virtual bool isFaceDetectEnabled() = 0;
  virtual void setExposureTargetBias(float bias) = 0;
};

class ZyIVirtualCapturerInterface {
 public:
  virtual ~ZyIVirtualCapturerInterface() = default;
  virtual void setStillImage(std::shared_ptr<zy_shim::UIImage> image) = 0;
};

class ZyICustomCapturerInterface {
 public:
  virtual ~ZyICustomCapturerInterface() = default;
  virtual void sendVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame) = 0;
  virtual void enableTranscodingMode(bool enabled) = 0;
};

class ZyIScreenCaptureInterface {
 public:
  virtual ~ZyIScreenCaptureInterface() = default;
  virtual zy_shim::CGSize screenSize() = 0;
};

class ZyICapturerFactoryInterface {
 public:
  virtual ~ZyICapturerFactoryInterface() = default;
  // None when the factory does not make that type.
  virtual std::shared_ptr<ZyIVideoCaptureInterface> capturerOfType(
      int32_t type,
      const std::string& identifier) = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_INTERFACE_H_
