#include "video/mac/Capture/ScreenShare/zyc_screen_capturer_delegate_bridge.h"

namespace mavel {

namespace {
constexpr int32_t kScreenSource = 1;
}  // namespace

void ZyCScreenCapturerDelegateBridge::setClient(
    const std::shared_ptr<video::ScreenPlatformInterface::Client>& client) {
  mav_base::AutoLock lock(lock_);
  client_ = client;
}

std::shared_ptr<video::ScreenPlatformInterface::Client>
ZyCScreenCapturerDelegateBridge::client() {
  mav_base::AutoLock lock(lock_);
  return client_.lock();
}

void ZyCScreenCapturerDelegateBridge::onCapturerDidStop() {
  if (auto c = client())
    c->OnScreenCaptureStopped(kScreenSource);
}

void ZyCScreenCapturerDelegateBridge::onCapturerDidPause() {
  if (auto c = client())
    c->OnScreenCapturePaused(kScreenSource);
}

void ZyCScreenCapturerDelegateBridge::onCapturerDidResume() {
  if (auto c = client())
    c->OnScreenCaptureResumed(kScreenSource);
}

}  // namespace mavel
