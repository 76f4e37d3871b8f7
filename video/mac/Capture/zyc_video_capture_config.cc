#include "video/mac/Capture/zyc_video_capture_config.h"

namespace mavel {

ZyCVideoCaptureConfig::ZyCVideoCaptureConfig(const ZyCVideoCaptureConfig& other)
    : selectedDeviceId(other.selectedDeviceId),
      resolution(other.resolution),
      appGroupId(other.appGroupId),
      frameRate_(other.frameRate_) {}

ZyCVideoCaptureConfig& ZyCVideoCaptureConfig::operator=(
    const ZyCVideoCaptureConfig& other) {
  if (this == &other)
    return *this;
  frameRate_ = other.frameRate_;
  selectedDeviceId = other.selectedDeviceId;
  resolution = other.resolution;
  appGroupId = other.appGroupId;
  encodeExpectResolution.reset();
  stillImage.reset();
  return *this;
}

void ZyCVideoCaptureConfig::setFrameRate(double frameRate) {
  // Compared as a whole number, as the platform's integer value is.
  if (!(frameRate >= 1))
    return;
  frameRate_ = frameRate;
}

}  // namespace mavel
