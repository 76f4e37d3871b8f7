#include "video/mac/Utils/Bindable/zyc_video_bindable_object.h"

#include <utility>

namespace mavel {

ZyCVideoBindableObject::ZyCVideoBindableObject() = default;
ZyCVideoBindableObject::~ZyCVideoBindableObject() = default;

std::shared_ptr<ZyIVideoBindable> ZyCVideoBindableObject::bindTo(
    std::shared_ptr<ZyIVideoBindable> next) {
  setNextBindable(next);
  if (next)
    return next;
  return shared_from_this();
}

void ZyCVideoBindableObject::processVideoFrameResult(
    const std::shared_ptr<ZyCVideoFrameResult>& result) {
  if (!result)
    return;
  if (result->error()) {
    if (std::shared_ptr<ZyIVideoBindable> next = nextBindable())
      next->processVideoFrameResult(result);
    return;
  }
  std::weak_ptr<ZyIVideoBindable> weak_self = weak_from_this();
  processVideoFrame(
      result->videoFrame(),
      [weak_self](std::shared_ptr<ZyCVideoFrame> frame, ZyCErrorRef error) {
        std::shared_ptr<ZyIVideoBindable> self = weak_self.lock();
        if (!self)
          return;
        std::shared_ptr<ZyIVideoBindable> next =
            static_cast<ZyCVideoBindableObject*>(self.get())->nextBindable();
        if (!next)
          return;
        next->processVideoFrameResult(std::make_shared<ZyCVideoFrameResult>(
            std::move(frame), std::move(error)));
      });
}

std::shared_ptr<ZyIVideoBindable> ZyCVideoBindableObject::nextBindable() const {
  mav_base::AutoLock lock(next_lock_);
  return nextBindable_;
}

void ZyCVideoBindableObject::setNextBindable(
    std::shared_ptr<ZyIVideoBindable> next) {
  // The stage let go may be the last holder of a chain: released outside.
  {
    mav_base::AutoLock lock(next_lock_);
    nextBindable_.swap(next);
  }
}

void ZyCDummyFilter::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  onComplete(frame, nullptr);
}

}  // namespace mavel
