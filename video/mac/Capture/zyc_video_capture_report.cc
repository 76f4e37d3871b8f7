#include "video/mac/Capture/zyc_video_capture_report.h"

#include <inttypes.h>

#include <utility>

#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

ZyCVideoCaptureReport::ZyCVideoCaptureReport(const mav_base::TickClock* clock)
    : ZyCVideoReportBase(clock) {}

ZyCVideoCaptureReport::~ZyCVideoCaptureReport() = default;

std::shared_ptr<ZyCVideoCaptureReportDelegate> ZyCVideoCaptureReport::delegate()
    const {
  mav_base::AutoLock hold(lock_);
  return delegate_.lock();
}

void ZyCVideoCaptureReport::setDelegate(
    std::weak_ptr<ZyCVideoCaptureReportDelegate> delegate) {
  mav_base::AutoLock hold(lock_);
  delegate_ = std::move(delegate);
}

void ZyCVideoCaptureReport::onTickLog(int64_t framesSinceLastTick,
                                      double duration) {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      2,
      "[VideoCapture] - capture %" PRId64 " frames in last %" PRId64 " seconds",
      framesSinceLastTick, static_cast<int64_t>(duration));
}

void ZyCVideoCaptureReport::onProcessFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    bool isFirstFrame) {
  auto d = delegate();
  if (isFirstFrame) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        2, "[VideoCapture] - catpure first frame");
    if (d)
      d->onCaptureFirstFrame();
  }
  if (d)
    d->onCaptureFrame(frame);
}

void ZyCVideoCaptureReport::onCameraStateChanged(const std::string& uniqueId,
                                                 bool isConnected) {
  if (auto d = delegate())
    d->onCameraStateChanged(uniqueId, isConnected);
}

void ZyCVideoCaptureReport::onCameraInterrupted(int64_t reason) {
  if (auto d = delegate())
    d->onCameraInterrupted(reason);
}

void ZyCVideoCaptureReport::onCameraInterruptionEnd() {
  if (auto d = delegate())
    d->onCameraInterruptionEnd();
}

void ZyCVideoCaptureReport::onCapturerDidStart() {
  if (auto d = delegate())
    d->onCapturerDidStart();
}

void ZyCVideoCaptureReport::onCapturerDidStop() {
  if (auto d = delegate())
    d->onCapturerDidStop();
}

void ZyCVideoCaptureReport::onCapturerDidPause() {
  if (auto d = delegate())
    d->onCapturerDidPause();
}

void ZyCVideoCaptureReport::onCapturerDidResume() {
  if (auto d = delegate())
    d->onCapturerDidResume();
}

void ZyCVideoCaptureReport::onScreenSizeChange(zy_shim::CGSize size) {
  if (auto d = delegate())
    d->onScreenSizeChange(size);
}

}  // namespace mavel
