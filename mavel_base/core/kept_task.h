// KeptTask: a closure its owner posts to a dispatch queue again and again
// (the drain of a ring that a real-time thread fills) without allocating
// per post: the closure, and what the queue keeps of one posting, are made
// once (DispatchQueue::ForceAsyncKept). A posting made while an earlier one
// has not started yet adds nothing: that run starts after it all the same.
// Once a run has started, the next posting queues another run.
//
// Owned by its poster; posted from one thread at a time. Destroying it with
// a run queued is safe: the run still happens (or is dropped with the
// queue), and the closure decides what it may still touch.
#ifndef MAVEL_BASE_CORE_KEPT_TASK_H_
#define MAVEL_BASE_CORE_KEPT_TASK_H_

#include <atomic>
#include <memory>

#include "base/functional/callback.h"
#include "base/location.h"
#include "mavel_base/core/dispatch_queue.h"

namespace mavel {

class KeptTask {
 public:
  explicit KeptTask(mav_base::RepeatingClosure task);
  KeptTask(const KeptTask&) = delete;
  KeptTask& operator=(const KeptTask&) = delete;
  ~KeptTask();

  // For the queues' ForceAsyncKept. BeginPosting returns false when a run
  // is already queued (the posting is folded into it); otherwise it records
  // the posting's client and location for the run. A queue that then
  // refuses the run calls CancelPosting. QueueClosure shares the kept
  // closure (its count goes up; nothing is allocated).
  bool BeginPosting(std::weak_ptr<DispatchQueue::Client> client,
                    const mav_base::Location& location);
  void CancelPosting();
  mav_base::OnceClosure QueueClosure() const { return closure_; }

 private:
  struct Posting;

  // Owned by closure_'s bound state, which every queued run shares.
  Posting* posting_;
  mav_base::RepeatingClosure closure_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_KEPT_TASK_H_
