#include "video/mac/Utils/Dispatch/zyc_droppable_dispatcher.h"

#include <algorithm>

namespace mavel {

ZyCDroppableDispatcher::ZyCDroppableDispatcher() = default;
ZyCDroppableDispatcher::~ZyCDroppableDispatcher() = default;

void ZyCDroppableDispatcher::dispatchAny(
    std::shared_ptr<void> object,
    DropRule shouldDrop,
    std::function<void(const std::shared_ptr<void>&)> operation,
    ZyCDispatchQueue* queue) {
  if (!object || !queue)
    return;
  if (queue->isInQueue()) {
    operation(object);
    return;
  }
  std::weak_ptr<void> weak = object;
  // Dropped objects are let go after the lock: their owners' clean-up must
  // not run under it.
  std::vector<std::shared_ptr<void>> dropped;
  {
    mav_base::AutoLock lock(lock_);
    if (shouldDrop && shouldDrop(cachedObjects_.size()))
      dropped.swap(cachedObjects_);
    cachedObjects_.push_back(std::move(object));
    queue->forceAsync(
        [self = shared_from_this(), operation = std::move(operation), weak] {
          std::shared_ptr<void> pending = weak.lock();
          if (!pending)
            return;
          self->removeObject(pending.get());
          operation(pending);
        });
  }
}

size_t ZyCDroppableDispatcher::cacheCount() const {
  mav_base::AutoLock lock(lock_);
  return cachedObjects_.size();
}

void ZyCDroppableDispatcher::removeObject(const void* object) {
  std::shared_ptr<void> removed;
  mav_base::AutoLock lock(lock_);
  auto it = std::find_if(
      cachedObjects_.begin(), cachedObjects_.end(),
      [object](const std::shared_ptr<void>& o) { return o.get() == object; });
  if (it == cachedObjects_.end())
    return;
  removed = std::move(*it);
  cachedObjects_.erase(it);
}

}  // namespace mavel
