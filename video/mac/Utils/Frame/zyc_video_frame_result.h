// ZyCVideoFrameResult: the outcome of one processing step, the unit that
// travels through a frame chain: a frame, or an error (a result with an
// error is a failure whatever its frame). Immutable; any thread.
#ifndef VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_FRAME_RESULT_H_
#define VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_FRAME_RESULT_H_

#include <memory>
#include <utility>

#include "shims/foundation/ns_error.h"
#include "video/mac/Utils/Frame/zyc_video_frame.h"

namespace mavel {

using ZyCErrorRef = std::shared_ptr<const zy_shim::NSError>;

class ZyCVideoFrameResult {
 public:
  // initWithVideoFrame:error: (either may be empty).
  ZyCVideoFrameResult(std::shared_ptr<ZyCVideoFrame> videoFrame,
                      ZyCErrorRef error)
      : error_(std::move(error)), videoFrame_(std::move(videoFrame)) {}

  const ZyCErrorRef& error() const { return error_; }
  const std::shared_ptr<ZyCVideoFrame>& videoFrame() const {
    return videoFrame_;
  }

 private:
  const ZyCErrorRef error_;
  const std::shared_ptr<ZyCVideoFrame> videoFrame_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_FRAME_RESULT_H_
