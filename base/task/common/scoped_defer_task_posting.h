// ScopedDeferTaskPosting: while the top-level scope is open on a thread,
// posts made through PostOrDefer are kept back and made, in order, when the
// scope ends. The task queues open one around each post, so that a post
// reached from inside a post (for instance from a destructor of a dropped
// task) never re-enters the queue's lock. Lives on the stack of the thread it
// covers.
#ifndef BASE_TASK_COMMON_SCOPED_DEFER_TASK_POSTING_H_
#define BASE_TASK_COMMON_SCOPED_DEFER_TASK_POSTING_H_

#include <vector>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"

namespace mav_base {

class ScopedDeferTaskPosting {
 public:
  // Posts at once when no scope is open on the calling thread; otherwise
  // keeps the task for the end of the top-level scope.
  static void PostOrDefer(scoped_refptr<SequencedTaskRunner> task_runner,
                          const Location& from_here,
                          OnceClosure task);

  // The calling thread's open top-level scope, or null.
  static ScopedDeferTaskPosting* Get();
  // Refuses (false) to replace an open scope by another; clearing, and
  // setting when none is open, succeed.
  static bool Set(ScopedDeferTaskPosting* scope);

  ScopedDeferTaskPosting();
  ~ScopedDeferTaskPosting();
  ScopedDeferTaskPosting(const ScopedDeferTaskPosting&) = delete;
  ScopedDeferTaskPosting& operator=(const ScopedDeferTaskPosting&) = delete;

 private:
  struct DeferredTask {
    DeferredTask(scoped_refptr<SequencedTaskRunner> task_runner,
                 const Location& from_here,
                 OnceClosure task);
    DeferredTask(DeferredTask&& other);
    DeferredTask& operator=(DeferredTask&& other);
    ~DeferredTask();

    scoped_refptr<SequencedTaskRunner> task_runner;
    Location from_here;
    OnceClosure task;
  };

  void DeferTaskPosting(scoped_refptr<SequencedTaskRunner> task_runner,
                        const Location& from_here,
                        OnceClosure task);

  std::vector<DeferredTask> deferred_tasks_;
  // Inner scopes do nothing; only the outermost one posts.
  const bool top_level_scope_;
};

}  // namespace mav_base

#endif  // BASE_TASK_COMMON_SCOPED_DEFER_TASK_POSTING_H_
