// Blocking types and the per-thread blocking observer. A pool worker
// registers its delegate as the observer of its thread, so that a task
// entering a blocking scope could let the worker's group raise its limits.
// The slot is per thread and holds a pointer the worker owns; it is set and
// read on that thread only.
#ifndef BASE_THREADING_SCOPED_BLOCKING_CALL_H_
#define BASE_THREADING_SCOPED_BLOCKING_CALL_H_

namespace mav_base {

// Told by number.
enum class BlockingType {
  // The call may block (a file read that usually hits the cache).
  MAY_BLOCK = 0,
  // The call will block (waiting on another thread or the network).
  WILL_BLOCK = 1,
};

namespace internal {

// Told about the blocking scopes of the thread it observes. Implemented by
// the thread groups' worker delegates; called on the observed thread.
class BlockingObserver {
 public:
  virtual ~BlockingObserver() = default;

  virtual void BlockingStarted(BlockingType blocking_type) = 0;
  // A MAY_BLOCK scope became WILL_BLOCK.
  virtual void BlockingTypeUpgraded() = 0;
  virtual void BlockingEnded() = 0;
};

// Sets (or, with null, clears) the calling thread's observer; not owned.
void SetBlockingObserverForCurrentThread(BlockingObserver* blocking_observer);
// The calling thread's observer, or null.
BlockingObserver* GetBlockingObserverForCurrentThread();

}  // namespace internal

}  // namespace mav_base

#endif  // BASE_THREADING_SCOPED_BLOCKING_CALL_H_
