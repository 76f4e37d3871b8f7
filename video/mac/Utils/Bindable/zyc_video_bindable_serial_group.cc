/*
 * Feeds results into the first stage of an inner chain whose last stage leads out of the group.
 * bindTo and setTail may come in either order, because the next stage is remembered and the later
 * call makes the link.
 */
#include "video/mac/Utils/Bindable/zyc_video_bindable_serial_group.h"

#include <utility>

#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"

namespace mavel {

ZyCVideoBindableSerialGroup::ZyCVideoBindableSerialGroup()
    : head_(std::make_shared<ZyCDummyFilter>()), tail_(head_) {}

ZyCVideoBindableSerialGroup::~ZyCVideoBindableSerialGroup() = default;

std::shared_ptr<ZyIVideoBindable> ZyCVideoBindableSerialGroup::bindTo(
    std::shared_ptr<ZyIVideoBindable> next) {
  nextBindable_ = next;
  if (tail_)
    tail_->bindTo(next);
  if (next)
    return next;
  return shared_from_this();
}

void ZyCVideoBindableSerialGroup::processVideoFrameResult(
    const std::shared_ptr<ZyCVideoFrameResult>& result) {
  if (head_)
    head_->processVideoFrameResult(result);
}

void ZyCVideoBindableSerialGroup::setHead(
    std::shared_ptr<ZyIVideoBindable> head) {
  // tail_ still names the earlier stage until setTail is called.
  head_ = std::move(head);
}

void ZyCVideoBindableSerialGroup::setTail(
    std::shared_ptr<ZyIVideoBindable> tail) {
  // Falling back to the head keeps a one-stage chain.
  tail_ = tail ? std::move(tail) : head_;
  if (tail_)
    tail_->bindTo(nextBindable_);
}

}  // namespace mavel
