// ZyCIOSScreenCapturer: whole-screen sharing. The broadcast extension, a
// separate process, records and encodes the screen; its video packets come
// through the extension link and become encoded frames for the subscribers.
// The capturer also speaks for the encoder: encoder settings and key-frame
// requests go back to the extension.
//
// One per process (the screen factory keeps it). Settings change on the
// capture queue; frames and subscriber calls run on the output queue. While
// running it is registered with the link under "iOSVideoScreen", and the
// link holds it until the key is removed.
#ifndef VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_IOS_SCREEN_CAPTURER_H_
#define VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_IOS_SCREEN_CAPTURER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "mavel_base/core/encode_params.h"
#include "video/common/video_defines.h"
#include "video/mac/Capture/ScreenShare/ipc_tunnel_packet.h"
#include "video/mac/Capture/zy_replay_kit_app.h"
#include "video/mac/Capture/zyc_video_capture_interface.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {

inline constexpr char kIOSVideoScreenKey[] = "iOSVideoScreen";

// The encoder side of the whole-screen capturer.
class ZyIIOSScreenCapturerInterface {
 public:
  virtual ~ZyIIOSScreenCapturerInterface() = default;
  virtual void setBitrate(int64_t bitrate) = 0;
  virtual void setEncodeParams(const video::EncodeParams* params) = 0;
  virtual void setVideoEncodeParams(const video::VideoEncodeParams* params) = 0;
  virtual void requestKeyFrame() = 0;
  virtual void enableTranscodingMode(bool enabled) = 0;
  virtual int32_t features() = 0;
};

class ZyCIOSScreenCapturer
    : public ZyIVideoCaptureInterface,
      public ZyIIOSScreenCapturerInterface,
      public ZyReplayKitAppDelegate,
      public std::enable_shared_from_this<ZyCIOSScreenCapturer> {
 public:
  static std::shared_ptr<ZyCIOSScreenCapturer> create(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyCDispatchQueue> outputQueue);

  // ZyIVideoCaptureInterface.
  void addObserver(std::shared_ptr<ZyIVideoBindable> subscriber) override;
  void removeObserver(
      const std::shared_ptr<ZyIVideoBindable>& subscriber) override;
  // Takes the app group only.
  void applyConfigs(const ZyCVideoCaptureConfig& config) override;
  void setFrameRate(int64_t frameRate) override;
  void captureFrame(FrameBlock block) override;
  void start() override;
  void stop() override;
  bool isRunning() override { return isRunning_.load(); }
  int32_t captureType() override { return video::kVideoSourceTypeScreenShare; }
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate() override;
  void setDelegate(std::weak_ptr<ZyIScreenCaptureDelegate> d) override;

  // ZyIIOSScreenCapturerInterface.
  void setBitrate(int64_t bitrate) override;
  // Takes each field that is set.
  void setEncodeParams(const video::EncodeParams* params) override;
  void setVideoEncodeParams(const video::VideoEncodeParams* params) override;
  void requestKeyFrame() override;
  void enableTranscodingMode(bool enabled) override {}
  int32_t features() override { return 4; }

  // ZyReplayKitAppDelegate.
  void onConnected() override;
  void onReceiveVideoPacket(const replayKit::VideoPacket* packet) override;
  void onBroadcastExtStarted() override;
  void onBroadcastExtFinished() override;
  void onBroadcastExtPaused() override;
  void onBroadcastExtResumed() override;

  // What the next header sent holds; read on the capture queue.
  replayKit::EncodeParamsTypeHeader currentEncodeParamsForTesting();

 private:
  ZyCIOSScreenCapturer(std::shared_ptr<ZyCDispatchQueue> queue,
                       std::shared_ptr<ZyCDispatchQueue> outputQueue);

  // On the capture queue.
  void sendHeader();
  enum class Event { kStarted, kStopped, kPaused, kResumed };
  void tellSubscribers(Event event);

  std::mutex paramsLock_;
  replayKit::EncodeParamsTypeHeader currentEncodeParams_;  // Under paramsLock_.
  std::atomic<bool> isRunning_{false};
  std::mutex delegateLock_;
  std::weak_ptr<ZyIScreenCaptureDelegate> delegate_;  // Under delegateLock_.
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCDispatchQueue> outputQueue_;
  std::set<std::shared_ptr<ZyIVideoBindable>> subscribers_;  // Output queue.
  std::shared_ptr<ZyCVideoFrame> capturedVideoFrame_;        // Output queue.
  std::mutex groupLock_;
  std::string appGroupId_;  // Under groupLock_.
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_IOS_SCREEN_CAPTURER_H_
