#include "video/mac/Encode/zyc_video_encode_fps_throttle.h"

namespace mavel {

ZyCVideoEncodeFpsThrottle::ZyCVideoEncodeFpsThrottle(int64_t fps)
    : framerate_(fps) {}

ZyCVideoEncodeFpsThrottle::~ZyCVideoEncodeFpsThrottle() = default;

void ZyCVideoEncodeFpsThrottle::setFrameRate(int64_t fps) {
  if (fps != 0)
    framerate_ = fps;
}

void ZyCVideoEncodeFpsThrottle::setIsRpsIdrMode(bool mode, int64_t framerate) {
  if (mode && framerate == 0)
    return;
  isRpsIdrMode_ = mode;
  rpsIdrFramerate_ = framerate;
}

void ZyCVideoEncodeFpsThrottle::reset() {
  isRpsIdrMode_ = false;
  rpsIdrFramerate_ = 0;
}

bool ZyCVideoEncodeFpsThrottle::shouldDropFrameAtPts(int64_t pts) {
  const int64_t fps = isRpsIdrMode_ ? rpsIdrFramerate_ : framerate_;
  if (lastPts_ == 0) {
    lastPts_ = pts;
    return false;
  }
  // No rate to keep to (a throttle made with 0): everything passes.
  if (fps <= 0)
    return false;
  const double interval = 1000.0 / static_cast<double>(fps);
  accumulatedBias_ += interval - static_cast<double>(pts - lastPts_);
  if (accumulatedBias_ < 0)
    accumulatedBias_ = 0;
  lastPts_ = pts;
  if (accumulatedBias_ > interval) {
    accumulatedBias_ -= interval;
    return true;
  }
  return false;
}

void ZyCVideoEncodeFpsThrottle::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  if (frame->type() == ZyEVideoFrameTypeEncoded ||
      !shouldDropFrameAtPts(frame->pts())) {
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  ++droppedFrameCount_;
}

}  // namespace mavel
