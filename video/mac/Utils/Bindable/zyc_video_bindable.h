// ZyIVideoBindable: what every platform video stage speaks. Chains are
// built with bindTo (each stage holds its next one strongly, so whoever
// holds the first stage keeps the chain alive); results travel with
// processVideoFrameResult; a single stage does its work in
// processVideoFrame and reports through the completion, on whatever thread
// it likes; a stage drops a frame by not calling it. Every operation is
// optional: the defaults bind nothing and ignore what they get.
//
// Stages are owned through std::shared_ptr.
#ifndef VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_H_
#define VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_H_

#include <functional>
#include <memory>

#include "video/mac/Utils/Frame/zyc_video_frame_result.h"

namespace mavel {

class ZyIVideoBindable : public std::enable_shared_from_this<ZyIVideoBindable> {
 public:
  // The frame (may be empty) and the error (empty on success) of one step.
  using Completion =
      std::function<void(std::shared_ptr<ZyCVideoFrame>, ZyCErrorRef)>;

  virtual ~ZyIVideoBindable() = default;

  // Makes `next` this stage's next stage; returns the stage to bind on.
  virtual std::shared_ptr<ZyIVideoBindable> bindTo(
      std::shared_ptr<ZyIVideoBindable> next) {
    return nullptr;
  }
  virtual void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) {}
  virtual void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                                 Completion onComplete) {}
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_H_
