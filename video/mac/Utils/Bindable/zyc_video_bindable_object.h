// ZyCVideoBindableObject: the base of single stages. A result with an
// error passes on untouched; a frame goes to the stage's own
// processVideoFrame, whose completion wraps its outcome in a new result for
// the stage's next stage as it is at that moment. The completion holds the
// stage weakly: once the stage is gone its results are dropped.
//
// nextBindable is read and written under a lock, so the owner may rebind a
// stage while results pass through it on another thread; the lock is never
// held while a stage is called. `tag` belongs to the owner's queue.
#ifndef VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_OBJECT_H_
#define VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_OBJECT_H_

#include <memory>
#include <string>

#include "base/synchronization/lock.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable.h"

namespace mavel {

class ZyCVideoBindableObject : public ZyIVideoBindable {
 public:
  ZyCVideoBindableObject();
  ~ZyCVideoBindableObject() override;

  // Returns `next`, or this stage when `next` is empty, so that a chain
  // expression goes on from the last real stage.
  std::shared_ptr<ZyIVideoBindable> bindTo(
      std::shared_ptr<ZyIVideoBindable> next) override;
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override;

  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  std::shared_ptr<ZyIVideoBindable> nextBindable() const;
  void setNextBindable(std::shared_ptr<ZyIVideoBindable> next);

 private:
  std::string tag_;
  mutable mav_base::Lock next_lock_;
  std::shared_ptr<ZyIVideoBindable> nextBindable_;  // Guarded by next_lock_.
};

// A pass-through stage: the completion at once, with the frame.
class ZyCDummyFilter : public ZyCVideoBindableObject {
 public:
  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_OBJECT_H_
