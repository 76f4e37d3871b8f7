// ZyCStillImageCapturer: shows one picture in place of the camera, emitted
// again at the frame rate (10 per second until a configuration says
// otherwise), each time stamped with the engine clock.
//
// Made per request by the other capturer factory. Configuration runs on
// `queue`; emission and the subscriber set (held strongly) on
// `outputQueue`, where the pacing timer fires.
#ifndef VIDEO_MAC_CAPTURE_ZYC_STILL_IMAGE_CAPTURER_H_
#define VIDEO_MAC_CAPTURE_ZYC_STILL_IMAGE_CAPTURER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "video/mac/Capture/zyc_video_capture_config.h"
#include "video/mac/Capture/zyc_video_capture_interface.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/Node/zyc_timed_output.h"

namespace mavel {

class ZyCStillImageCapturer
    : public ZyIVideoCaptureInterface,
      public ZyIVirtualCapturerInterface,
      public ZyCTimedOutputDelegate,
      public std::enable_shared_from_this<ZyCStillImageCapturer> {
 public:
  static constexpr int64_t kDefaultFps = 10;

  static std::shared_ptr<ZyCStillImageCapturer> create(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyCDispatchQueue> outputQueue);
  ~ZyCStillImageCapturer() override;

  // ZyIVideoCaptureInterface.
  void addObserver(std::shared_ptr<ZyIVideoBindable> subscriber) override;
  void removeObserver(
      const std::shared_ptr<ZyIVideoBindable>& subscriber) override;
  void applyConfigs(const ZyCVideoCaptureConfig& config) override;
  // A rate of 0 or less keeps the previous one.
  void setFrameRate(int64_t frameRate) override;
  void captureFrame(FrameBlock block) override {}
  void start() override;
  void stop() override;
  bool isRunning() override { return isRunning_.load(); }
  int32_t captureType() override { return 3; }
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate() override;
  void setDelegate(std::weak_ptr<ZyIScreenCaptureDelegate> d) override;

  // ZyIVirtualCapturerInterface.
  void setStillImage(std::shared_ptr<zy_shim::UIImage> image) override;

  // ZyCTimedOutputDelegate.
  void timedOutput(ZyCTimedOutput* timedOutput,
                   const std::shared_ptr<void>& object) override;

  // Tests: pacing ticks by hand (the timer is not armed) and the pushes
  // the timed output got.
  void setManualTicksForTesting(bool manual) { manualTicks_ = manual; }
  const std::shared_ptr<ZyCTimedOutput>& timedOutputForTesting() const {
    return timedOutput_;
  }
  int pushCountForTesting() const { return pushes_.load(); }

 private:
  ZyCStillImageCapturer(std::shared_ptr<ZyCDispatchQueue> queue,
                        std::shared_ptr<ZyCDispatchQueue> outputQueue);

  void updateFrameRate(double rate);
  void updateStillImage(const std::shared_ptr<zy_shim::UIImage>& image);

  std::atomic<bool> isRunning_{false};
  std::mutex delegateLock_;
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate_;  // Under delegateLock_.
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCDispatchQueue> outputQueue_;
  ZyCVideoCaptureConfig config_;                             // Capture queue.
  std::shared_ptr<zy_shim::UIImage> image_;                  // Capture queue.
  std::set<std::shared_ptr<ZyIVideoBindable>> subscribers_;  // Output queue.
  std::shared_ptr<ZyCTimedOutput> timedOutput_;
  bool manualTicks_ = false;
  std::atomic<int> pushes_{0};
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZYC_STILL_IMAGE_CAPTURER_H_
