// ZyCVideoBindableSerialGroup: a sub-chain that acts as one stage. Results
// go into `head`; the inner chain ends at `tail`, bound to the group's next
// stage. A new group's head and tail are one pass-through stage.
// Subclasses build their chain from `head` with bindTo and finish with
// setTail on the last inner stage; to rebuild they unbind the head and
// start again from it.
//
// Not locked: its owner changes it on one queue.
#ifndef VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_SERIAL_GROUP_H_
#define VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_SERIAL_GROUP_H_

#include <memory>
#include <string>

#include "video/mac/Utils/Bindable/zyc_video_bindable.h"

namespace mavel {

class ZyCVideoBindableSerialGroup : public ZyIVideoBindable {
 public:
  ZyCVideoBindableSerialGroup();
  ~ZyCVideoBindableSerialGroup() override;

  // Binds the tail to `next`; returns `next`, or the group when empty.
  std::shared_ptr<ZyIVideoBindable> bindTo(
      std::shared_ptr<ZyIVideoBindable> next) override;
  void processVideoFrameResult(
      const std::shared_ptr<ZyCVideoFrameResult>& result) override;

  const std::shared_ptr<ZyIVideoBindable>& head() const { return head_; }
  // Stores the head only; binds nothing.
  void setHead(std::shared_ptr<ZyIVideoBindable> head);
  const std::shared_ptr<ZyIVideoBindable>& tail() const { return tail_; }
  // Stores `tail` (the head when empty) and binds it to the next stage.
  void setTail(std::shared_ptr<ZyIVideoBindable> tail);
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  const std::shared_ptr<ZyIVideoBindable>& nextBindable() const {
    return nextBindable_;
  }

 private:
  std::shared_ptr<ZyIVideoBindable> head_;
  std::shared_ptr<ZyIVideoBindable> tail_;
  std::string tag_;
  std::shared_ptr<ZyIVideoBindable> nextBindable_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_BINDABLE_ZYC_VIDEO_BINDABLE_SERIAL_GROUP_H_
