// ZyCCustomVideoProcessDelegate: the application-facing side of custom
// preprocessing. For each frame it gets the source picture and an empty
// destination of the kind the application asked for; it fills the
// destination, or sets another pixel buffer or texture into it.
//
// Called synchronously on the preprocess queue; held weakly by its users.
#ifndef VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_VIDEO_PROCESS_DELEGATE_H_
#define VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_VIDEO_PROCESS_DELEGATE_H_

#include <memory>

#include "video/mac/Utils/Frame/zyc_video_frame.h"

namespace mavel {

class ZyCCustomVideoProcessDelegate {
 public:
  virtual ~ZyCCustomVideoProcessDelegate() = default;
  virtual void onCustomProcessVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& src,
      const std::shared_ptr<ZyCVideoFrame>& dst) = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_PREPROCESS_ZYC_CUSTOM_VIDEO_PROCESS_DELEGATE_H_
