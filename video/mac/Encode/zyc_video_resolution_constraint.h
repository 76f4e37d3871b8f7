// ZyCVideoResolutionConstraint: fits a screen-capture size into the
// requested encode size (scaled down to fit, tiny screens scaled up to 64)
// and aligns it to multiples of 8. Owned by the encode controller, used by
// the producer on the controller's queue.
#ifndef VIDEO_MAC_ENCODE_ZYC_VIDEO_RESOLUTION_CONSTRAINT_H_
#define VIDEO_MAC_ENCODE_ZYC_VIDEO_RESOLUTION_CONSTRAINT_H_

#include <stdint.h>

#include "base/optional.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

class ZyCVideoResolutionConstraint {
 public:
  ZyCVideoResolutionConstraint();
  ~ZyCVideoResolutionConstraint();

  ZyCSize adjustResolutionWithScreenResolution(ZyCSize screen) const;
  // Each side truncated and rounded down to a multiple of 8.
  static ZyCSize alignWidthTo8(ZyCSize size);

  int64_t originEncodeBitrate() const { return originEncodeBitrate_; }
  void setOriginEncodeBitrate(int64_t value) { originEncodeBitrate_ = value; }
  const mav_base::Optional<ZyCSize>& originEncodeResolution() const {
    return originEncodeResolution_;
  }
  void setOriginEncodeResolution(mav_base::Optional<ZyCSize> value) {
    originEncodeResolution_ = value;
  }
  ZyCSize maxEncodeResolution() const { return maxEncodeResolution_; }
  void setMaxEncodeResolution(ZyCSize value) { maxEncodeResolution_ = value; }

 private:
  int64_t originEncodeBitrate_ = 0;
  mav_base::Optional<ZyCSize> originEncodeResolution_;
  ZyCSize maxEncodeResolution_{1920, 1080};
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_ZYC_VIDEO_RESOLUTION_CONSTRAINT_H_
