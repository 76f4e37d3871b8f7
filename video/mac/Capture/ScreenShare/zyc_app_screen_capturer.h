// ZyCAppScreenCapturer: records the app's own screen through the platform's
// in-app screen recorder and emits the pictures at a steady rate (15 fps by
// default, the last one repeated) through the publish chain like a camera.
// Starting is tried up to three times; the user declining ends the tries.
//
// One per process (the screen factory keeps it). Retries and stops run on
// the capture queue, emission and subscriber calls on the output queue; the
// recorder calls in on its own queue. State flags are atomic.
#ifndef VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_APP_SCREEN_CAPTURER_H_
#define VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_APP_SCREEN_CAPTURER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "shims/replaykit/rp_screen_recorder.h"
#include "video/mac/Capture/zyc_video_capture_config.h"
#include "video/mac/Capture/zyc_video_capture_interface.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/Node/zyc_timed_output.h"

namespace mavel {

class ZyCAppScreenCapturer
    : public ZyIVideoCaptureInterface,
      public ZyIScreenCaptureInterface,
      public ZyCTimedOutputDelegate,
      public zy_shim::RPScreenRecorderDelegate,
      public std::enable_shared_from_this<ZyCAppScreenCapturer> {
 public:
  static constexpr int kStartAttempts = 3;

  static std::shared_ptr<ZyCAppScreenCapturer> create(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyCDispatchQueue> outputQueue);
  ~ZyCAppScreenCapturer() override;

  // ZyIVideoCaptureInterface.
  void addObserver(std::shared_ptr<ZyIVideoBindable> subscriber) override;
  void removeObserver(
      const std::shared_ptr<ZyIVideoBindable>& subscriber) override;
  // Takes the frame rate only.
  void applyConfigs(const ZyCVideoCaptureConfig& config) override;
  // A rate of 0 or less keeps the previous one.
  void setFrameRate(int64_t frameRate) override;
  void captureFrame(FrameBlock block) override;
  void start() override;
  // Stops without telling the delegate.
  void stop() override;
  bool isRunning() override { return isRunning_.load(); }
  int32_t captureType() override { return 5; }
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate() override;
  void setDelegate(std::weak_ptr<ZyIScreenCaptureDelegate> d) override;

  // ZyIScreenCaptureInterface: the main screen's size in pixels.
  zy_shim::CGSize screenSize() override;

  // ZyCTimedOutputDelegate.
  void timedOutput(ZyCTimedOutput* timedOutput,
                   const std::shared_ptr<void>& object) override;

  // RPScreenRecorderDelegate.
  void screenRecorderDidStopRecording(
      zy_shim::RPScreenRecorder* recorder,
      const zy_shim::RPErrorRef& error) override;
  void screenRecorderDidChangeAvailability(
      zy_shim::RPScreenRecorder* recorder) override;

  bool isAppCapturing() const { return isAppCapturing_.load(); }
  bool isAppCapturerLaunching() const { return isAppCapturerLaunching_.load(); }
  const std::shared_ptr<ZyCTimedOutput>& timedOutputForTesting() const {
    return timedOutput_;
  }
  const ZyCVideoCaptureConfig& configForTesting() const { return config_; }

 private:
  ZyCAppScreenCapturer(std::shared_ptr<ZyCDispatchQueue> queue,
                       std::shared_ptr<ZyCDispatchQueue> outputQueue);

  // On the capture queue.
  void startCaptureWithRestRetryCount(int rest);
  void stopScreenCaptureInternal(bool notice);
  void notifyError(const ZyCErrorRef& error);
  void tellDelegateStopped();

  std::atomic<bool> isRunning_{false};
  std::atomic<bool> isAppCapturing_{false};
  std::atomic<bool> isAppCapturerLaunching_{false};
  std::mutex delegateLock_;
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate_;  // Under delegateLock_.
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCDispatchQueue> outputQueue_;
  std::shared_ptr<ZyCTimedOutput> timedOutput_;
  const ZyCVideoCaptureConfig config_;
  std::set<std::shared_ptr<ZyIVideoBindable>> subscribers_;  // Output queue.
  std::shared_ptr<ZyCVideoFrame> capturedVideoFrame_;        // Output queue.
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_APP_SCREEN_CAPTURER_H_
