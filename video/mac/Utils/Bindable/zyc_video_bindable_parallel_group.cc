/*
 * Hands each result to a list of filters that share one next stage. State is copied inside a short
 * lock scope and other stages are called after that scope closes, so a stage may call back into
 * the group without blocking on lock_. Filters given to the constructor are bound when bindTo
 * runs, while addFilter binds its filter at once to the stage known then.
 */
#include "video/mac/Utils/Bindable/zyc_video_bindable_parallel_group.h"

#include <algorithm>
#include <utility>

namespace mavel {

ZyCVideoBindableParallelGroup::ZyCVideoBindableParallelGroup() = default;

ZyCVideoBindableParallelGroup::ZyCVideoBindableParallelGroup(Filters filters)
    : filters_(std::move(filters)) {}

ZyCVideoBindableParallelGroup::~ZyCVideoBindableParallelGroup() = default;

std::shared_ptr<ZyIVideoBindable> ZyCVideoBindableParallelGroup::bindTo(
    std::shared_ptr<ZyIVideoBindable> next) {
  Filters filters;
  {
    mav_base::AutoLock lock(lock_);
    nextBindable_ = next;
    filters = filters_;
  }
  // The list must hold no null entry: addFilter turns null away, but the constructor's list is
  // taken as given.
  for (const auto& filter : filters)
    filter->bindTo(next);
  if (next)
    return next;
  // Needs the group to be owned by a shared_ptr already.
  return shared_from_this();
}

void ZyCVideoBindableParallelGroup::processVideoFrameResult(
    const std::shared_ptr<ZyCVideoFrameResult>& result) {
  Filters filters;
  std::shared_ptr<ZyIVideoBindable> next;
  {
    mav_base::AutoLock lock(lock_);
    filters = filters_;
    next = nextBindable_;
  }
  if (filters.empty()) {
    if (next)
      next->processVideoFrameResult(result);
    return;
  }
  // The group does not call the next stage here; each filter passes its own result on through its
  // binding.
  for (const auto& filter : filters)
    filter->processVideoFrameResult(result);
}

void ZyCVideoBindableParallelGroup::addFilter(
    const std::shared_ptr<ZyIVideoBindable>& filter) {
  if (!filter)
    return;
  std::shared_ptr<ZyIVideoBindable> next;
  {
    mav_base::AutoLock lock(lock_);
    // Compares pointers, so only the same object counts as present; it is not bound again.
    if (std::find(filters_.begin(), filters_.end(), filter) != filters_.end())
      return;
    filters_.push_back(filter);
    next = nextBindable_;
  }
  // Null while the group is unbound; a later bindTo supplies the stage.
  filter->bindTo(std::move(next));
}

void ZyCVideoBindableParallelGroup::removeFilter(
    const std::shared_ptr<ZyIVideoBindable>& filter) {
  {
    mav_base::AutoLock lock(lock_);
    auto it = std::find(filters_.begin(), filters_.end(), filter);
    // Leaving before the unbind keeps a filter that is not in this group attached to its own next
    // stage.
    if (it == filters_.end())
      return;
    filters_.erase(it);
  }
  filter->bindTo(nullptr);
}

ZyCVideoBindableParallelGroup::Filters ZyCVideoBindableParallelGroup::filters()
    const {
  mav_base::AutoLock lock(lock_);
  return filters_;
}

std::shared_ptr<ZyIVideoBindable> ZyCVideoBindableParallelGroup::nextBindable()
    const {
  mav_base::AutoLock lock(lock_);
  return nextBindable_;
}

}  // namespace mavel
