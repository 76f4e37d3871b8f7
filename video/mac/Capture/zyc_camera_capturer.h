// ZyCCameraCapturer: the camera source of the publish side. It drives one
// capture session with one camera input and one video-data output, turns
// every camera buffer into a frame for each subscriber, applies size, rate,
// zoom, focus, exposure and torch requests, posts the camera-switch
// notification and reports capture start (event 30) and a stuck capture
// (event 32) to the engine's notification centre.
//
// One per process, made by the camera capturer factory. Control operations
// run on `queue`; the subscriber set (held strongly) is changed and called
// only on `outputQueue`; the capture session delivers buffers on a queue of
// the capturer's own, which waits for each frame's delivery. Engine events
// are broadcast on the engine's main queue.
#ifndef VIDEO_MAC_CAPTURE_ZYC_CAMERA_CAPTURER_H_
#define VIDEO_MAC_CAPTURE_ZYC_CAMERA_CAPTURER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shims/avfoundation/av_capture_device.h"
#include "shims/avfoundation/av_capture_session.h"
#include "shims/foundation/ns_notification_center.h"
#include "video/mac/Capture/zyc_video_capture_config.h"
#include "video/mac/Capture/zyc_video_capture_interface.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/Operation/zyc_coalescing_operation_creator.h"

namespace mavel {

// Posted on the default notification centre; its object points to an int:
// 1 front camera started or selected, 2 back camera, 0 capture stopped.
extern const char ZyCCameraDeviceWasSwitchedNotification[];

class ZyCCameraCapturer
    : public ZyIVideoCaptureInterface,
      public ZyICameraCapturerInterface,
      public std::enable_shared_from_this<ZyCCameraCapturer> {
 public:
  // A capture that is running without a frame this long after start is
  // reported stuck; a camera needs a few frame durations to deliver.
  static constexpr int64_t kStuckCheckDelayMs = 3000;
  static constexpr int kAccessRefusedCode = -1314;

  // Runs `task` on the capture queue after `delayMs`; tests put virtual
  // time behind it.
  using DelayedRunner = std::function<void(std::function<void()>, int64_t)>;

  // Without a device, the front camera.
  static std::shared_ptr<ZyCCameraCapturer> create(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyCDispatchQueue> outputQueue,
      std::shared_ptr<zy_shim::AVCaptureDevice> device);
  ~ZyCCameraCapturer() override;

  static std::shared_ptr<zy_shim::AVCaptureDevice> deviceWithConfig(
      const ZyCCameraCaptureConfig& config);
  static std::shared_ptr<zy_shim::AVCaptureDevice> deviceOfPosition(bool front);
  static std::string presetOfResolution(zy_shim::CGSize size);

  // ZyIVideoCaptureInterface.
  void addObserver(std::shared_ptr<ZyIVideoBindable> subscriber) override;
  void removeObserver(
      const std::shared_ptr<ZyIVideoBindable>& subscriber) override;
  void applyConfigs(const ZyCVideoCaptureConfig& config) override;
  void setFrameRate(int64_t frameRate) override;
  void captureFrame(FrameBlock block) override {}
  void start() override;
  void stop() override;
  bool isRunning() override { return isRunning_.load(); }
  int32_t captureType() override { return 1; }
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate() override;
  void setDelegate(std::weak_ptr<ZyIScreenCaptureDelegate> d) override;

  // ZyICameraCapturerInterface.
  void setCaptureResolution(zy_shim::CGSize size) override;
  bool isFrontCamera() override;
  void setFront(bool front) override;
  bool isZoomSupported() override;
  double zoomMaxRatio() override;
  void enableZoom(bool enabled) override;
  void setZoomScale(double scale, bool multiplyByZoomfactor) override;
  bool isAutoFocusSupported() override { return supportsFaceDetection_; }
  void enablesFaceDetect(bool enabled) override;
  void setFocusPosition(zy_shim::CGPoint point) override;
  bool isTorchSupported() override;
  void setTorchOn(bool on) override;
  bool isFaceDetectEnabled() override;
  void setExposureTargetBias(float bias) override;

  // The settings; read on the capture queue.
  const ZyCCameraCaptureConfig& config() const { return config_; }
  std::shared_ptr<zy_shim::AVCaptureDevice> device() const;
  zy_shim::AVCaptureSession* session() { return &session_; }
  void setDelayedRunnerForTesting(DelayedRunner runner);

 private:
  ZyCCameraCapturer(std::shared_ptr<ZyCDispatchQueue> queue,
                    std::shared_ptr<ZyCDispatchQueue> outputQueue,
                    std::shared_ptr<zy_shim::AVCaptureDevice> device);

  void observeNotifications();
  void onSystemNotification(const zy_shim::NSNotification& notification);
  // On the output queue, to each subscriber that takes camera events.
  void notifyCameraDelegates(
      std::function<void(ZyICameraCapturerInterfaceDelegate*)> call);
  void startOnQueue(bool granted);
  bool setupInput();
  void setupOutputs();
  void updatePreset();
  void updateFrameRate();
  void setVideoZoomFactor(double factor, bool multiply);
  void setDevice(std::shared_ptr<zy_shim::AVCaptureDevice> device);
  void checkStuck();
  void onSampleBuffer(zy_shim::CMSampleBufferRef buffer);
  void onMetadataObjects(const std::vector<zy_shim::AVMetadataObject>& objects);
  // Focus and exposure at a point of the picture's unit square.
  void focusAt(zy_shim::CGPoint point);
  void notifyError(const ZyCErrorRef& error);
  void postSwitch(int state);
  void broadcastStarted(int32_t code, int32_t costMs);
  std::string deviceName() const;

  std::atomic<uint32_t> subscribersCount_{0};
  bool supportsFaceDetection_ = false;
  std::atomic<bool> isRunning_{false};
  std::atomic<bool> hasCapturedFrame_{false};
  bool isCustomCaptureSize_ = false;  // Capture queue.
  std::atomic<uint32_t> startTime_{0};
  std::mutex delegateLock_;
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate_;  // Under delegateLock_.
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCDispatchQueue> outputQueue_;
  ZyCCameraCaptureConfig config_;                            // Capture queue.
  std::set<std::shared_ptr<ZyIVideoBindable>> subscribers_;  // Output queue.
  zy_shim::AVCaptureSession session_;
  std::shared_ptr<zy_shim::AVCaptureVideoDataOutput> output_;
  std::shared_ptr<zy_shim::AVCaptureMetadataOutput> metaOutput_;  // Capture q.
  ZyCCoalescingOperation metaOutputHandler_;  // Capture queue.
  mutable std::mutex deviceLock_;
  std::shared_ptr<zy_shim::AVCaptureDevice> device_;      // Under deviceLock_.
  std::shared_ptr<zy_shim::AVCaptureDeviceInput> input_;  // Capture queue.
  zy_shim::dispatch_queue_t delegateQueue_;
  DelayedRunner delayedRunner_;  // Capture queue.
  std::vector<zy_shim::NSNotificationObserver> notificationObservers_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZYC_CAMERA_CAPTURER_H_
