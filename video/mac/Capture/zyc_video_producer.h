// ZyCVideoProducer: owns and wires the publish-side video chain of one
// producer: capturer, capture report, preprocess controller, local and
// custom renderers with their report, stream snapshot, one encode
// controller per published stream and the result handler. It rebuilds the
// chain whenever a member changes, fits the encode size and bitrate to the
// source and the server configuration, and reports to its delegate (the
// event bridge).
//
// Made by create(), owned by the engine-side facade. Every operation posts
// its work to the process-wide producer queue and returns; the exceptions
// (currentCameraDevice, setAppGroupId, enableTranscodingMode and the change
// check of setEncodeParams) run on the caller's thread, so the last encode
// parameters are guarded by a lock and the transcoding flag is atomic. The
// capturer and the delegate are guarded by a lock too, since any thread may
// read them.
#ifndef VIDEO_MAC_CAPTURE_ZYC_VIDEO_PRODUCER_H_
#define VIDEO_MAC_CAPTURE_ZYC_VIDEO_PRODUCER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "mavel_base/core/encode_params.h"
#include "mavel_base/core/server_config.h"
#include "shims/avfoundation/av_capture_device.h"
#include "shims/foundation/ns_notification_center.h"
#include "shims/uikit/ui_image.h"
#include "shims/uikit/ui_view.h"
#include "video/common/video_defines.h"
#include "video/mac/Capture/zyc_video_capture_config.h"
#include "video/mac/Capture/zyc_video_capture_interface.h"
#include "video/mac/Capture/zyc_video_capture_report.h"
#include "video/mac/Encode/zyc_video_encode_controller.h"
#include "video/mac/Preprocess/zyc_video_preprocess_controller.h"
#include "video/mac/Render/zyc_custom_video_renderer.h"
#include "video/mac/Render/zyc_video_render_config.h"
#include "video/mac/Render/zyc_video_render_report.h"
#include "video/mac/Render/zyc_view_video_renderer.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_parallel_group.h"
#include "video/mac/Utils/Bindable/zyc_video_result_handler.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/Node/zyc_video_stream_snapshot.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"

namespace mavel {

class ZyCVideoProducer;

// The producer's events; every one is optional. Called on the producer
// queue, except where a stage of another thread raises it.
class ZyIVideoProducerDelegate {
 public:
  virtual ~ZyIVideoProducerDelegate() = default;
  virtual void onVideoProducerCaptureFirstFrame(ZyCVideoProducer* p) {}
  virtual void videoProducerOnCaptureVideoFrame(
      ZyCVideoProducer* p,
      const std::shared_ptr<ZyCVideoFrame>& frame) {}
  virtual void onVideoProducerCameraStarted(ZyCVideoProducer* p) {}
  virtual void onVideoProducerCameraStateUpdated(ZyCVideoProducer* p,
                                                 const std::string& deviceId,
                                                 bool isConnected) {}
  virtual void onVideoProducerCameraInterrupted(ZyCVideoProducer* p,
                                                int64_t reason) {}
  virtual void onVideoProducerCameraInterruptionEnd(ZyCVideoProducer* p) {}
  virtual void onVideoProducerScreenStarted(ZyCVideoProducer* p) {}
  virtual void onVideoProducerScreenStopped(ZyCVideoProducer* p,
                                            bool isManual) {}
  virtual void onVideoProducerScreenPaused(ZyCVideoProducer* p,
                                           bool isManual) {}
  virtual void onVideoProducerScreenResumed(ZyCVideoProducer* p,
                                            bool isManual) {}
  virtual void videoProducerOnRenderVideoFrame(
      ZyCVideoProducer* p,
      const std::shared_ptr<ZyCVideoFrame>& frame,
      bool isFirst) {}
  virtual void videoProducerOnNotifyPreprocessCost(ZyCVideoProducer* p,
                                                   uint64_t cost) {}
  virtual void videoProducerOnEncodeVideoFrame(
      ZyCVideoProducer* p,
      const std::shared_ptr<ZyCVideoFrame>& frame,
      int32_t streamType) {}
  virtual void videoProducerOnEncoderTypeChanged(ZyCVideoProducer* p,
                                                 int32_t encoderType,
                                                 int32_t codecType,
                                                 int32_t streamType) {}
  virtual void videoProducerOnEncodeParamsChanged(
      ZyCVideoProducer* p,
      const video::EncodeParams& params,
      int32_t streamType) {}
  virtual void videoProducerOnError(ZyCVideoProducer* p,
                                    const ZyCErrorRef& error) {}
  virtual void onGLContextCreated(ZyCVideoProducer* p) {}
  virtual void onGLContextDestroy(ZyCVideoProducer* p) {}
};

class ZyCVideoProducer
    : public ZyCVideoCaptureReportDelegate,
      public ZyCVideoRenderReportDelegate,
      public ZyCVideoPreprocessControllerDelegate,
      public ZyCVideoEncodeControllerDelegate,
      public ZyCVideoResultHandlerDelegate,
      public ZyILocalVideoRendererDelegate,
      public std::enable_shared_from_this<ZyCVideoProducer> {
 public:
  using CapturerBlock = std::function<void(ZyIVideoCaptureInterface*)>;
  using CameraBlock = std::function<void(ZyICameraCapturerInterface*)>;
  using CustomBlock = std::function<void(ZyICustomCapturerInterface*)>;
  using VirtualBlock = std::function<void(ZyIVirtualCapturerInterface*)>;
  using PreprocessorBlock = std::function<void(ZyCVideoPreprocessController*)>;
  using SnapshotBlock = std::function<void(std::shared_ptr<zy_shim::UIImage>)>;
  // Makes the capturer of a type; tests put fakes in with it.
  using CapturerMaker =
      std::function<std::shared_ptr<ZyIVideoCaptureInterface>(int32_t type)>;

  // init: the rest of the stages appear on the producer queue at once.
  static std::shared_ptr<ZyCVideoProducer> create();
  ~ZyCVideoProducer() override;

  std::shared_ptr<ZyIVideoProducerDelegate> delegate() const;
  void setDelegate(std::weak_ptr<ZyIVideoProducerDelegate> delegate);
  std::shared_ptr<ZyIVideoCaptureInterface> capturer() const;
  const std::string& tag() const { return tag_; }

  bool startCapture(int32_t type);
  void stopCapture();
  void pauseCapture();
  void resumeCapture();
  void setProducerMode(int32_t mode);
  void setCaptureFramerate(int64_t fps);
  void selectCameraDevice(std::shared_ptr<zy_shim::AVCaptureDevice> device);
  std::shared_ptr<zy_shim::AVCaptureDevice> currentCameraDevice();
  void getCapturer(CapturerBlock block);
  void getCameraCapturer(CameraBlock block);
  void getCustomCapturer(CustomBlock block);
  void getVirtualCapturer(VirtualBlock block);
  void getPreprocessor(PreprocessorBlock block);
  void setCameraFocusPosition(zy_shim::CGPoint point);
  void setCustomPreprocess(std::weak_ptr<ZyCCustomVideoProcessDelegate> d,
                           uint64_t pixelFormat,
                           uint64_t bufferType);
  void setLocalRenderView(std::shared_ptr<zy_shim::UIView> view);
  void setCustomRender(std::weak_ptr<ZyCCustomVideoRendererDelegate> d,
                       uint64_t pixelFormat,
                       uint64_t bufferType);
  void setRenderFillMode(uint64_t mode);
  void setRenderMirrorMode(uint64_t mode);
  void setRenderRotation(uint64_t rotation);
  void setBackgroundColor(uint32_t color);
  void setGSensorMode(uint64_t mode);
  void setHomeOrientation(int32_t orientation);
  void startEncodeForStream(int32_t stream);
  void stopEncodeForStream(int32_t stream);
  void setEncodeParams(const video::EncodeParams& params, int32_t stream);
  void enableTranscodingMode(bool on);
  void setEncodeStrategy(int32_t strategy, int32_t stream);
  void enableEncodeMirror(bool mirror);
  void setEncodeRotation(uint64_t rotation);
  void setRpsIdrFrameRate(int64_t fps, int32_t stream);
  void enableNearestRps(int64_t period, int32_t stream);
  void setRPSRefBitmap(int64_t frame, uint16_t bitmap, int32_t stream);
  void requestKeyFrameForStream(int32_t stream);
  // On the producer queue only.
  std::shared_ptr<ZyCVideoEncodeController> encoderForStream(int32_t stream);
  // Source 1 the local view, any other the next frame of the stream.
  void snapshotFromSource(int32_t source, SnapshotBlock block);
  void setAppGroupId(const std::string& appGroupId);
  void setServerConfig(const ServerVideoConfig& config);
  void enableRoiEncoding(bool on);
  void setRoiConfig(const std::vector<video::RoiConfigInfo>& list);
  void setIsPausing(bool pausing);
  static uint32_t encodeAbility();

  // The application-state handlers; each waits for the producer queue.
  void onAppWillResignActive();
  void onAppDidBecomeActive();

  // Stages' delegates.
  void onCaptureFirstFrame() override;
  void onCaptureFrame(const std::shared_ptr<ZyCVideoFrame>& frame) override;
  void onCameraStateChanged(const std::string& uniqueId,
                            bool isConnected) override;
  void onCameraInterrupted(int64_t reason) override;
  void onCameraInterruptionEnd() override;
  void onCapturerDidStart() override;
  void onCapturerDidStop() override;
  void onCapturerDidPause() override;
  void onCapturerDidResume() override;
  void onScreenSizeChange(zy_shim::CGSize size) override;
  void onRenderFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                     bool isFirst) override;
  void notifyPreprocessCost(uint64_t cost) override;
  void encodeControllerNeedsInputFormat(ZyCVideoEncodeController* controller,
                                        uint64_t format) override;
  void encodeControllerOnEncoderTypeChanged(
      ZyCVideoEncodeController* controller,
      int32_t encoderType,
      int32_t codecType,
      int32_t streamType,
      uint64_t encoderFeatures) override;
  void onEncodeFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                     int32_t streamType,
                     bool isFirst) override;
  void resultHandlerOnError(ZyCVideoResultHandler* handler,
                            const ZyCErrorRef& error) override;
  void videoRendererOnTouchPoint(ZyILocalVideoRenderer* renderer,
                                 zy_shim::CGPoint point) override;
  void videoRendererOnPinchScale(ZyILocalVideoRenderer* renderer,
                                 double scale) override;

  // Tests: capturers from `maker` (empty: the capturer factories), and the
  // members, read on the producer queue.
  void setCapturerMakerForTesting(CapturerMaker maker);
  const std::shared_ptr<ZyCDispatchQueue>& queue() const { return queue_; }
  const std::shared_ptr<ZyCVideoCaptureReport>& captureReport() const {
    return captureReport_;
  }
  const ZyCVideoCaptureConfig& captureConfig() const { return captureConfig_; }
  const std::shared_ptr<ZyCVideoPreprocessController>& preprocessor() const {
    return preprocessor_;
  }
  const std::shared_ptr<ZyCViewVideoRenderer>& localRenderer() const {
    return localRenderer_;
  }
  const std::shared_ptr<ZyCCustomVideoRenderer>& customRenderer() const {
    return customRenderer_;
  }
  const std::shared_ptr<ZyCVideoRenderConfig>& renderConfig() const {
    return renderConfig_;
  }
  const std::shared_ptr<ZyCVideoRenderReport>& renderReporter() const {
    return renderReporter_;
  }
  const std::map<int32_t, std::shared_ptr<ZyCVideoEncodeController>>&
  encoders() const {
    return encoders_;
  }
  const std::shared_ptr<ZyCVideoBindableParallelGroup>& encoderGroup() const {
    return encoderGroup_;
  }
  const std::shared_ptr<ZyCVideoStreamSnapshot>& streamSnapshot() const {
    return streamSnapshot_;
  }
  const std::shared_ptr<ZyCVideoResultHandler>& resultHandler() const {
    return resultHandler_;
  }
  const ServerVideoConfig& serverVideoConfig() const {
    return serverVideoConfig_;
  }
  bool isPausing() const { return isPausing_; }
  bool isTranscodingMode() const { return isTranscodingMode_.load(); }
  int32_t producerMode() const { return producerMode_; }
  video::EncodeParams lastSettingEncodeParams() const;
  // Frames that passed the capture report unpaused.
  int64_t capturedFrameCount() const { return capturedFrames_.load(); }
  // Waits until the producer queue ran what was posted to it so far.
  void flush();

 private:
  ZyCVideoProducer();
  void init();
  void setup();
  void observeAppState();
  void logApi(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void post(std::function<void(ZyCVideoProducer*)> task);
  int32_t captureType() const;
  bool isScreenCapture() const;
  void setCapturer(std::shared_ptr<ZyIVideoCaptureInterface> capturer);
  void setupStreamLine();
  void updateEncodeResolution(video::EncodeParams* params, int32_t stream);
  void updateCameraCaptureResolution(ZyCSize size);
  void notifyEncodeParamsChanged(int32_t stream);
  void sendCameraInterrupted(int64_t reason);
  void sendCameraInterruptionEnd();

  bool isPausing_ = false;                        // On queue_.
  std::atomic<bool> isTranscodingMode_{false};
  std::atomic<int64_t> capturedFrames_{0};
  int32_t producerMode_ = video::kProducerModeHighQuality;  // On queue_.
  mutable mav_base::Lock lock_;
  std::weak_ptr<ZyIVideoProducerDelegate> delegate_;    // Under lock_.
  std::string tag_;
  std::shared_ptr<ZyIVideoCaptureInterface> capturer_;  // Under lock_.
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  std::shared_ptr<ZyIGlContext> glContext_;             // On queue_.
  std::shared_ptr<ZyCVideoCaptureReport> captureReport_;
  mutable mav_base::Lock configLock_;
  ZyCVideoCaptureConfig captureConfig_;  // Under configLock_ off the queue.
  std::shared_ptr<ZyCVideoPreprocessController> preprocessor_;  // On queue_.
  std::shared_ptr<ZyCViewVideoRenderer> localRenderer_;         // On queue_.
  std::shared_ptr<ZyCCustomVideoRenderer> customRenderer_;      // On queue_.
  std::shared_ptr<ZyCVideoRenderConfig> renderConfig_;          // On queue_.
  std::shared_ptr<ZyCVideoRenderReport> renderReporter_;        // On queue_.
  // On queue_.
  std::map<int32_t, std::shared_ptr<ZyCVideoEncodeController>> encoders_;
  std::shared_ptr<ZyCVideoBindableParallelGroup> encoderGroup_;  // On queue_.
  std::shared_ptr<ZyCVideoStreamSnapshot> streamSnapshot_;       // On queue_.
  std::shared_ptr<ZyCVideoResultHandler> resultHandler_;         // On queue_.
  ServerVideoConfig serverVideoConfig_;                          // On queue_.
  mutable mav_base::Lock paramsLock_;
  video::EncodeParams lastSettingEncodeParams_;  // Under paramsLock_.
  CapturerMaker capturerMaker_;                  // On queue_.
  zy_shim::NSNotificationObserver resignObserver_ = 0;
  zy_shim::NSNotificationObserver activeObserver_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZYC_VIDEO_PRODUCER_H_
