// ZyCScreenCapturerDelegateBridge: passes a screen capturer's stop, pause
// and resume to the engine's screen client, while that client lives. Held
// by whoever sets it as a capturer's delegate; any thread: the client
// pointer is guarded by the lock and the client is called outside it.
#ifndef VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_SCREEN_CAPTURER_DELEGATE_BRIDGE_H_
#define VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_SCREEN_CAPTURER_DELEGATE_BRIDGE_H_

#include <stdint.h>

#include <memory>

#include "base/synchronization/lock.h"
#include "video/mac/Capture/zyc_video_capture_interface.h"

namespace mavel {
namespace video {

class ScreenPlatformInterface {
 public:
  // The engine side of screen sharing. `source` 1 is the screen capturer.
  class Client {
   public:
    virtual ~Client() = default;
    virtual void OnScreenCaptureStopped(int32_t source) = 0;
    virtual void OnScreenCapturePaused(int32_t source) = 0;
    virtual void OnScreenCaptureResumed(int32_t source) = 0;
  };
};

}  // namespace video

class ZyCScreenCapturerDelegateBridge : public ZyIScreenCaptureDelegate {
 public:
  void setClient(
      const std::shared_ptr<video::ScreenPlatformInterface::Client>& client);
  // Empty once the client is gone.
  std::shared_ptr<video::ScreenPlatformInterface::Client> client();

  // ZyIScreenCaptureDelegate. Start and size changes are not passed on.
  void onCapturerDidStop() override;
  void onCapturerDidPause() override;
  void onCapturerDidResume() override;

 private:
  mav_base::Lock lock_;
  std::weak_ptr<video::ScreenPlatformInterface::Client>
      client_;  // Guarded by lock_.
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_SCREEN_CAPTURER_DELEGATE_BRIDGE_H_
