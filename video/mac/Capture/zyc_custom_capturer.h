// ZyCCustomCapturer: feeds the application's own frames into the publish
// chain at a steady frame rate on a continuous timeline: the first emitted
// frame keeps the application's timestamp, later ones follow the wall clock
// from there, and the last frame repeats until a newer one comes. Frames
// that arrive as bytes are copied into pooled pixel buffers (RGBA bytes into
// a BGRA buffer tagged "ZyColorChannel" = "RGBA"); bytes that do not fill
// the picture exactly drop the frame (counted, one warning a run). In transcoding mode every
// frame goes out at once, unpaced.
//
// Made per request by the other capturer factory. sendVideoFrame may come
// from any thread (conversion runs there); configuration runs on `queue`;
// emission, the subscriber set (held strongly) and logging on
// `outputQueue`, where the pacing timer fires.
#ifndef VIDEO_MAC_CAPTURE_ZYC_CUSTOM_CAPTURER_H_
#define VIDEO_MAC_CAPTURE_ZYC_CUSTOM_CAPTURER_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "video/mac/Capture/zyc_video_capture_config.h"
#include "video/mac/Capture/zyc_video_capture_interface.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/Node/zyc_timed_output.h"
#include "video/mac/Utils/Operation/zyc_coalescing_operation_creator.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_pool.h"

namespace mavel {

class ZyCCustomCapturer
    : public ZyIVideoCaptureInterface,
      public ZyICustomCapturerInterface,
      public ZyCTimedOutputDelegate,
      public std::enable_shared_from_this<ZyCCustomCapturer> {
 public:
  using Clock = std::function<int64_t()>;  // milliseconds

  static std::shared_ptr<ZyCCustomCapturer> create(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyCDispatchQueue> outputQueue);
  ~ZyCCustomCapturer() override;

  // ZyIVideoCaptureInterface.
  void addObserver(std::shared_ptr<ZyIVideoBindable> subscriber) override;
  void removeObserver(
      const std::shared_ptr<ZyIVideoBindable>& subscriber) override;
  void applyConfigs(const ZyCVideoCaptureConfig& config) override;
  // A rate of 0 or less keeps the previous one.
  void setFrameRate(int64_t frameRate) override;
  void captureFrame(FrameBlock block) override {}
  void start() override {}
  void stop() override {}
  bool isRunning() override { return isRunning_.load(); }
  int32_t captureType() override { return 4; }
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate() override;
  void setDelegate(std::weak_ptr<ZyIScreenCaptureDelegate> d) override;

  // ZyICustomCapturerInterface.
  void sendVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame) override;
  void enableTranscodingMode(bool enabled) override;

  // ZyCTimedOutputDelegate.
  void timedOutput(ZyCTimedOutput* timedOutput,
                   const std::shared_ptr<void>& object) override;

  // Frames of bytes dropped because the bytes did not fill the picture
  // (wrong length, or none).
  uint64_t droppedByteFrameCount() const { return droppedByteFrames_.load(); }

  // Tests: the emission clock, and pacing ticks by hand (the timer is not
  // armed; `ZyCTimedOutput::outputObject` on the output queue ticks).
  void setClockForTesting(Clock clock) { clock_ = std::move(clock); }
  void setManualTicksForTesting(bool manual) { manualTicks_ = manual; }
  const std::shared_ptr<ZyCTimedOutput>& timedOutputForTesting() const {
    return timedOutput_;
  }

 private:
  ZyCCustomCapturer(std::shared_ptr<ZyCDispatchQueue> queue,
                    std::shared_ptr<ZyCDispatchQueue> outputQueue);

  void updateFrameRate(double rate);
  void startTimedOutput();
  void stopTimedOutput();
  std::shared_ptr<ZyCVideoFrame> convert(
      const std::shared_ptr<ZyCVideoFrame>& frame);
  void emit(const std::shared_ptr<ZyCVideoFrame>& frame);

  std::atomic<bool> isRunning_{false};
  std::atomic<bool> isTranscodingMode_{false};
  uint32_t currentPtsMs_ = 0;  // Output queue.
  uint32_t firstPtsMs_ = 0;    // Output queue.
  std::mutex delegateLock_;
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate_;  // Under delegateLock_.
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCDispatchQueue> outputQueue_;
  ZyCVideoCaptureConfig config_;                             // Capture queue.
  std::set<std::shared_ptr<ZyIVideoBindable>> subscribers_;  // Output queue.
  std::mutex poolLock_;
  ZyCPixelBufferPool bufferPool_;  // Under poolLock_ (callers' threads).
  ZyCCoalescingOperation logger_;  // Output queue.
  int64_t lastTicks_ = 0;          // Output queue.
  std::shared_ptr<ZyCTimedOutput> timedOutput_;
  uint64_t firstOutputMs_ = 0;  // Output queue.
  Clock clock_;
  bool manualTicks_ = false;
  std::atomic<uint64_t> droppedByteFrames_{0};
  // One warning per run of bad frames; a good frame of bytes ends the run.
  std::atomic<bool> inBadBytesEpisode_{false};
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZYC_CUSTOM_CAPTURER_H_
