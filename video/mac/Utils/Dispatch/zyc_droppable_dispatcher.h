// ZyCDroppableDispatcher: hands objects (frames) to an operation on a queue
// and drops the backlog by the caller's rule when they arrive faster than
// the queue drains them. Pending objects are held only by the dispatcher:
// a queued task keeps its object weakly, so a dropped object that nobody
// else holds is gone when its turn comes and the task does nothing.
//
// Owned through std::shared_ptr (queued tasks keep it alive until they
// ran). Any thread; the pending list is guarded by `lock_`, which is held
// while the rule is asked and the task queued: the rule must not call back
// into the dispatcher. Tasks run in the order they were queued and a drop
// empties the whole list, so a task's object is the oldest pending one or
// no longer pending: each finished object costs constant work.
#ifndef VIDEO_MAC_UTILS_DISPATCH_ZYC_DROPPABLE_DISPATCHER_H_
#define VIDEO_MAC_UTILS_DISPATCH_ZYC_DROPPABLE_DISPATCHER_H_

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "base/synchronization/lock.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {

class ZyCDroppableDispatcher
    : public std::enable_shared_from_this<ZyCDroppableDispatcher> {
 public:
  // Takes the number of pending objects; true drops them all.
  using DropRule = std::function<bool(size_t pending)>;

  using Clock = std::function<int64_t()>;  // milliseconds

  // `clock` (default: the process's monotonic clock) times how long
  // objects wait.
  explicit ZyCDroppableDispatcher(Clock clock = nullptr);
  ZyCDroppableDispatcher(const ZyCDroppableDispatcher&) = delete;
  ZyCDroppableDispatcher& operator=(const ZyCDroppableDispatcher&) = delete;
  ~ZyCDroppableDispatcher();

  // Runs `operation` with `object` at once when called on `queue` (the
  // object is never pending then); otherwise makes it pending, after
  // dropping the pending ones when `shouldDrop` says so, and queues the
  // operation. An empty object does nothing.
  // Returns how many pending objects were dropped.
  template <typename T>
  size_t dispatchObject(std::shared_ptr<T> object,
                      DropRule shouldDrop,
                      std::function<void(const std::shared_ptr<T>&)> operation,
                      ZyCDispatchQueue* queue) {
    return dispatchAny(
        std::move(object), std::move(shouldDrop),
        [operation = std::move(operation)](const std::shared_ptr<void>& any) {
          operation(std::static_pointer_cast<T>(any));
        },
        queue);
  }

  size_t cacheCount() const;
  void removeObject(const void* object);
  // When the oldest pending object was handed in (by the clock), or -1
  // when none is pending.
  int64_t oldestPendingMs() const;
  // Lets go of every pending object now (their tasks then do nothing
  // unless someone else holds the object); returns how many there were.
  size_t dropPending();

 private:
  struct Pending {
    uint64_t id;
    std::shared_ptr<void> object;
    int64_t queuedMs;
  };

  size_t dispatchAny(std::shared_ptr<void> object,
                   DropRule shouldDrop,
                   std::function<void(const std::shared_ptr<void>&)> operation,
                   ZyCDispatchQueue* queue);

  const Clock clock_;
  mutable mav_base::Lock lock_;
  std::deque<Pending> cachedObjects_;  // Guarded by lock_; oldest first.
  uint64_t nextId_ = 0;                // Guarded by lock_.
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_DISPATCH_ZYC_DROPPABLE_DISPATCHER_H_
