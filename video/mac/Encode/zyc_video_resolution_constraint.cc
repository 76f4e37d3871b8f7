#include "video/mac/Encode/zyc_video_resolution_constraint.h"

#include <algorithm>
#include <string>

#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

ZyCVideoResolutionConstraint::ZyCVideoResolutionConstraint() = default;
ZyCVideoResolutionConstraint::~ZyCVideoResolutionConstraint() = default;

ZyCSize ZyCVideoResolutionConstraint::alignWidthTo8(ZyCSize size) {
  const auto align = [](double side) {
    return static_cast<double>((static_cast<int64_t>(side) / 8) * 8);
  };
  return ZyCSize{align(size.width), align(size.height)};
}

ZyCSize ZyCVideoResolutionConstraint::adjustResolutionWithScreenResolution(
    ZyCSize screen) const {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      2, "Adjust encode resolution with input size: %gx%g", screen.width,
      screen.height);
  // The configuration's default size when nothing usable was asked for.
  ZyCSize target{360, 640};
  if (originEncodeResolution_.has_value() &&
      originEncodeResolution_.value().width != 0 &&
      originEncodeResolution_.value().height != 0) {
    target = originEncodeResolution_.value();
  }
  const double sw = screen.width;
  const double sh = screen.height;
  ZyCSize result = screen;
  if (sw == 0 || sh == 0) {
    result = target;
  } else if (target.width < sw || target.height < sh) {
    const double scale = std::min(target.width / sw, target.height / sh);
    result = ZyCSize{sw * scale, sh * scale};
  } else if (sw < 64 || sh < 64) {
    const double scale = std::max(64 / sw, 64 / sh);
    result = ZyCSize{sw * scale, sh * scale};
  }
  return alignWidthTo8(result);
}

}  // namespace mavel
