// WorkDeduplicator: decides whether a request for work must actually wake
// the pump. Requests made while a work pass runs only leave a mark, which
// the pass turns into one more pass when it ends, so that any number of
// posts during a pass costs at most one wake-up. Owned by the thread
// controller; OnWorkRequested and OnDelayedWorkRequested from any thread,
// the rest on the controller's thread.
#ifndef BASE_TASK_SEQUENCE_MANAGER_WORK_DEDUPLICATOR_H_
#define BASE_TASK_SEQUENCE_MANAGER_WORK_DEDUPLICATOR_H_

#include <atomic>

#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequence_manager/associated_thread_id.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {

class WorkDeduplicator {
 public:
  enum ShouldScheduleWork {
    kScheduleImmediate = 0,
    kNotNeeded = 1,
  };

  enum NextTask {
    kIsImmediate = 0,
    kIsDelayed = 1,
  };

  explicit WorkDeduplicator(
      scoped_refptr<AssociatedThreadId> associated_thread);
  WorkDeduplicator(const WorkDeduplicator&) = delete;
  WorkDeduplicator& operator=(const WorkDeduplicator&) = delete;
  ~WorkDeduplicator();

  // kScheduleImmediate when work was requested before binding.
  ShouldScheduleWork BindToCurrentThread();

  // Any thread. kScheduleImmediate only when the thread is bound, outside a
  // work pass and nothing was requested yet.
  ShouldScheduleWork OnWorkRequested();
  ShouldScheduleWork OnDelayedWorkRequested() const;

  // A work pass begins; a pending request is consumed by it. Inline, like
  // the two below: every pass makes them.
  void OnWorkStarted() {
    DCHECK(associated_thread_->IsBoundToCurrentThread());
    state_.store(kDoWorkPending);
  }
  void WillCheckForMoreWork() {
    DCHECK(associated_thread_->IsBoundToCurrentThread());
    state_.store(kDoWorkPending);
  }
  // The pass ends; kScheduleImmediate when another pass must follow at
  // once.
  ShouldScheduleWork DidCheckForMoreWork(NextTask next_task) {
    DCHECK(associated_thread_->IsBoundToCurrentThread());
    if (next_task == kIsImmediate) {
      state_.store(kWorkRequested);
      last_work_check_result_ = kScheduleImmediate;
      return last_work_check_result_;
    }
    // A request that arrived during the pass needs another pass.
    last_work_check_result_ =
        state_.fetch_and(~kInDoWorkFlag) & kWorkRequestedFlag
            ? kScheduleImmediate
            : kNotNeeded;
    return last_work_check_result_;
  }

  // The older pump protocol's delayed pass.
  void OnDelayedWorkStarted();
  ShouldScheduleWork OnDelayedWorkEnded(NextTask next_task);

  int state_for_testing() const { return state_.load(); }

 private:
  enum {
    kInDoWorkFlag = 1 << 0,
    kWorkRequestedFlag = 1 << 1,
    kBoundFlag = 1 << 2,
  };

  enum State {
    kUnbound = 0,
    kIdle = kBoundFlag,
    kDoWorkPending = kBoundFlag | kInDoWorkFlag,
    kDoWorkPendingAndWorkRequested =
        kBoundFlag | kInDoWorkFlag | kWorkRequestedFlag,
    kWorkRequested = kBoundFlag | kWorkRequestedFlag,
  };

  std::atomic<int> state_{kUnbound};
  const scoped_refptr<AssociatedThreadId> associated_thread_;
  ShouldScheduleWork last_work_check_result_ = kNotNeeded;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_WORK_DEDUPLICATOR_H_
