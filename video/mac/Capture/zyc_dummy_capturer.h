// ZyCDummyCapturer: what the producer hands out when its capturer does not
// speak the protocol a caller asks for. Camera operations go to the
// process's camera capturer; the rest only keep the configuration or do
// nothing.
//
// Made per request by the producer. Configuration changes run on the
// producer's queue; forwarded camera calls on the caller's thread.
#ifndef VIDEO_MAC_CAPTURE_ZYC_DUMMY_CAPTURER_H_
#define VIDEO_MAC_CAPTURE_ZYC_DUMMY_CAPTURER_H_

#include <memory>
#include <mutex>

#include "video/mac/Capture/zyc_video_capture_config.h"
#include "video/mac/Capture/zyc_video_capture_interface.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {

class ZyCDummyCapturer : public ZyIVideoCaptureInterface,
                         public ZyICameraCapturerInterface,
                         public ZyIVirtualCapturerInterface,
                         public ZyICustomCapturerInterface {
 public:
  ZyCDummyCapturer(std::shared_ptr<ZyCDispatchQueue> queue,
                   const ZyCVideoCaptureConfig& config);

  // ZyIVideoCaptureInterface.
  void addObserver(std::shared_ptr<ZyIVideoBindable>) override {}
  void removeObserver(const std::shared_ptr<ZyIVideoBindable>&) override {}
  void applyConfigs(const ZyCVideoCaptureConfig&) override {}
  void setFrameRate(int64_t frameRate) override;
  void captureFrame(FrameBlock block) override;
  void start() override {}
  void stop() override {}
  bool isRunning() override { return false; }
  int32_t captureType() override { return 0; }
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
  bool isAutoFocusSupported() override;
  void enablesFaceDetect(bool enabled) override;
  void setFocusPosition(zy_shim::CGPoint point) override;
  bool isTorchSupported() override;
  void setTorchOn(bool on) override;
  bool isFaceDetectEnabled() override;
  void setExposureTargetBias(float bias) override;

  // ZyIVirtualCapturerInterface.
  void setStillImage(std::shared_ptr<zy_shim::UIImage> image) override;

  // ZyICustomCapturerInterface.
  void sendVideoFrame(const std::shared_ptr<ZyCVideoFrame>&) override {}
  void enableTranscodingMode(bool) override {}

  // Read on `queue`.
  ZyCVideoCaptureConfig configForTesting();

 private:
  std::mutex lock_;
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate_;  // Under lock_.
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  ZyCVideoCaptureConfig config_;  // Queue.
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZYC_DUMMY_CAPTURER_H_
