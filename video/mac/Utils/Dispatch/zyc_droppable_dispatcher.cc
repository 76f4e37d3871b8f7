/*
 * Keeps a list of pending objects in step with the tasks posted for them. Dispatching adds an
 * entry and posts a task with the same id; the task takes its entry off the front and runs the
 * operation. Dropping only empties the list: the posted tasks stay queued and find out through
 * their weak pointer whether there is still anything to do.
 */
#include "video/mac/Utils/Dispatch/zyc_droppable_dispatcher.h"

#include <algorithm>
#include <utility>

#include "base/time/time.h"

namespace mavel {

ZyCDroppableDispatcher::ZyCDroppableDispatcher(Clock clock)
    : clock_(clock ? std::move(clock)
                   : Clock([] { return mav_base::TimeTicks::NowMs(); })) {}
ZyCDroppableDispatcher::~ZyCDroppableDispatcher() = default;

size_t ZyCDroppableDispatcher::dispatchAny(
    std::shared_ptr<void> object,
    DropRule shouldDrop,
    std::function<void(const std::shared_ptr<void>&)> operation,
    ZyCDispatchQueue* queue) {
  if (!object || !queue)
    return 0;
  // Runs ahead of tasks already queued, and leaves the pending list and the rule alone.
  if (queue->isInQueue()) {
    operation(object);
    return 0;
  }
  std::weak_ptr<void> weak = object;
  // Dropped objects are let go after the lock: their owners' clean-up must
  // not run under it.
  std::deque<Pending> dropped;
  {
    // Held until the task is posted, so that two threads cannot append in one order and post in
    // the other; the front check in the task relies on equal orders.
    mav_base::AutoLock lock(lock_);
    if (shouldDrop && shouldDrop(cachedObjects_.size()))
      dropped.swap(cachedObjects_);
    const uint64_t id = nextId_++;
    cachedObjects_.push_back({id, std::move(object), clock_()});
    queue->forceAsync([self = shared_from_this(),
                       operation = std::move(operation), weak, id] {
      std::shared_ptr<void> pending = weak.lock();
      if (!pending)
        return;
      {
        mav_base::AutoLock lock(self->lock_);
        // Not at the front: dropped, and alive only through another holder.
        if (!self->cachedObjects_.empty() &&
            self->cachedObjects_.front().id == id) {
          self->cachedObjects_.pop_front();
        }
      }
      // Runs without the lock, so the operation may call back into the dispatcher; `pending` keeps
      // the object alive meanwhile.
      operation(pending);
    });
  }
  return dropped.size();
}

size_t ZyCDroppableDispatcher::cacheCount() const {
  mav_base::AutoLock lock(lock_);
  return cachedObjects_.size();
}

void ZyCDroppableDispatcher::removeObject(const void* object) {
  // Declared before the lock, so it is destroyed after the unlock and the object's destructor does
  // not run under it.
  std::shared_ptr<void> removed;
  mav_base::AutoLock lock(lock_);
  auto it = std::find_if(
      cachedObjects_.begin(), cachedObjects_.end(),
      [object](const Pending& p) { return p.object.get() == object; });
  if (it == cachedObjects_.end())
    return;
  removed = std::move(it->object);
  cachedObjects_.erase(it);
}

int64_t ZyCDroppableDispatcher::oldestPendingMs() const {
  mav_base::AutoLock lock(lock_);
  return cachedObjects_.empty() ? -1 : cachedObjects_.front().queuedMs;
}

size_t ZyCDroppableDispatcher::dropPending() {
  std::deque<Pending> dropped;
  {
    mav_base::AutoLock lock(lock_);
    dropped.swap(cachedObjects_);
  }
  return dropped.size();
}

}  // namespace mavel
