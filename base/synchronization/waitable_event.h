// WaitableEvent: a flag that threads wait on until another thread signals
// it. A manual event stays signalled until Reset(); an automatic one is
// consumed by the wait or IsSignaled() that sees it, and one Signal()
// releases exactly one waiter. At most one signal is ever pending.
//
// Owned by its creator; every method may be called from any thread at the
// same time. A waiter may destroy the event as soon as its wait returns,
// even while the signalling thread is still inside Signal().
#ifndef BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
#define BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_

#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"

namespace mav_base {

class WaitableEvent {
 public:
  enum class ResetPolicy { MANUAL = 0, AUTOMATIC = 1 };
  enum class InitialState { SIGNALED = 0, NOT_SIGNALED = 1 };

  explicit WaitableEvent(
      ResetPolicy reset_policy = ResetPolicy::MANUAL,
      InitialState initial_state = InitialState::NOT_SIGNALED);
  ~WaitableEvent();
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;

  // Idempotent while a signal is pending.
  void Signal();
  void Reset();
  // Consumes the signal of an automatic event.
  bool IsSignaled();

  // Blocks until signalled.
  void Wait();
  // Blocks until signalled (true) or until at least `wait_delta` has passed
  // (false). A delta of zero or less only looks; Max() waits without limit.
  bool TimedWait(TimeDelta wait_delta);

 private:
  // The flag with its mutex and condition, counted so that each caller keeps
  // it alive for the length of its call.
  class Kernel;

  scoped_refptr<Kernel> kernel_;
};

}  // namespace mav_base

#endif  // BASE_SYNCHRONIZATION_WAITABLE_EVENT_H_
