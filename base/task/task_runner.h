// TaskRunner: the abstract executor that tasks are posted to. Concrete
// runners are the task-queue runners of the sequence manager and the pooled
// runners. Shared across threads by scoped_refptr; every method may be called
// from any thread.
#ifndef BASE_TASK_TASK_RUNNER_H_
#define BASE_TASK_TASK_RUNNER_H_

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/time/time.h"

namespace mav_base {

class TaskRunner;

// Hands the last release of a runner to its OnDestruct(), which may delete
// it somewhere else than on the releasing thread.
struct TaskRunnerTraits {
  static void Destruct(const TaskRunner* task_runner);
};

class TaskRunner : public RefCountedThreadSafe<TaskRunner, TaskRunnerTraits> {
 public:
  // True when the task was accepted. A refused task is destroyed unrun on
  // the posting thread before this returns.
  virtual bool PostDelayedTask(const Location& from_here,
                               OnceClosure task,
                               TimeDelta delay) = 0;

  // Whether a task posted now would run on the calling thread's current
  // sequence.
  virtual bool RunsTasksInCurrentSequence() const = 0;

  bool PostTask(const Location& from_here, OnceClosure task);

  // Runs `task` on this runner and then `reply` on the sequence that posted.
  // Needs a sequenced context on the calling thread: without one nothing is
  // posted and the result is false. When the task is refused, or dropped
  // unrun later, the reply is destroyed on the posting sequence, never run.
  bool PostTaskAndReply(const Location& from_here,
                        OnceClosure task,
                        OnceClosure reply);

 protected:
  friend struct TaskRunnerTraits;

  TaskRunner();
  virtual ~TaskRunner();

  // Called when the last reference goes; deletes the runner.
  virtual void OnDestruct() const;
};

}  // namespace mav_base

#endif  // BASE_TASK_TASK_RUNNER_H_
