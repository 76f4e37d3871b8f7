// The capture configuration records: ZyCVideoCaptureConfig, what the
// producer hands every capturer; ZyCCameraCaptureConfig, what the camera
// capturer keeps of its own settings (every field empty until set, the
// capturer supplying its defaults); and ZyCScreenCaptureSourceInfo, the
// description of a screen-capture source.
//
// Plain values; their owner says on which queue they are touched.
#ifndef VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_CONFIG_H_
#define VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_CONFIG_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shims/uikit/cg_geometry.h"
#include "shims/uikit/ui_image.h"

namespace mavel {

class ZyCVideoCaptureConfig {
 public:
  static constexpr double kDefaultFrameRate = 15;

  ZyCVideoCaptureConfig() = default;
  // The copy leaves out the encoder's size and the still image, which
  // belong to the producer that set them.
  ZyCVideoCaptureConfig(const ZyCVideoCaptureConfig& other);
  ZyCVideoCaptureConfig& operator=(const ZyCVideoCaptureConfig& other);

  double frameRate() const { return frameRate_; }
  // A rate whose whole part is 0 or less keeps the previous one.
  void setFrameRate(double frameRate);

  std::optional<std::string> selectedDeviceId;
  std::optional<zy_shim::CGSize> resolution;
  // The camera follows it while no explicit resolution is set.
  std::optional<zy_shim::CGSize> encodeExpectResolution;
  std::optional<std::string> appGroupId;
  std::shared_ptr<zy_shim::UIImage> stillImage;

 private:
  double frameRate_ = kDefaultFrameRate;
};

struct ZyCCameraCaptureConfig {
  std::optional<double> frameRate;
  std::optional<zy_shim::CGSize> resolution;
  std::optional<double> zoomScale;
  std::optional<bool> enablesZoom;
  std::optional<bool> isFront;
  std::optional<bool> enablesFaceDetect;
};

// Nothing reads it yet; kept for the screen-capture sources.
struct ZyCScreenCaptureSourceInfo {
  bool sharesScreen = false;
  int64_t sourceId = 0;
  std::map<std::string, std::string> extInfo;
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZYC_VIDEO_CAPTURE_CONFIG_H_
