// TaskExecutor: what a task posted by traits is handed to. The thread pool
// is one; a thread that runs a sequence manager installs a
// SimpleTaskExecutor as its current-thread executor. The free functions of
// post_task.h pick the executor from the traits. Executors are owned by
// whoever installs them (the thread, the pool) and may be posted to from any
// thread; the current-thread slot is per thread.
#ifndef BASE_TASK_TASK_EXECUTOR_H_
#define BASE_TASK_TASK_EXECUTOR_H_

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_runner.h"
#include "base/task/task_traits.h"
#include "base/time/time.h"

namespace mav_base {

// Whether a single-thread runner may share its thread with other runners.
enum class SingleThreadTaskRunnerThreadMode : int {
  SHARED = 0,
  DEDICATED = 1,
};

class TaskExecutor {
 public:
  virtual ~TaskExecutor() = default;

  // False when the task was refused; it is then destroyed unrun.
  virtual bool PostDelayedTask(const Location& from_here,
                               const TaskTraits& traits,
                               OnceClosure task,
                               TimeDelta delay) = 0;
  virtual scoped_refptr<TaskRunner> CreateTaskRunner(
      const TaskTraits& traits) = 0;
  virtual scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits) = 0;
  virtual scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits& traits,
      SingleThreadTaskRunnerThreadMode thread_mode) = 0;
  // The runner that a task now running on this executor continues on; may
  // be null.
  virtual scoped_refptr<SequencedTaskRunner> GetContinuationTaskRunner() = 0;
};

// The calling thread's executor (not owned), or null.
void SetTaskExecutorForCurrentThread(TaskExecutor* task_executor);
TaskExecutor* GetTaskExecutorForCurrentThread();

// The executor registered for the traits' extension id, or null. The table
// has one entry per id from 1 to TaskTraitsExtensionStorage::kMaxExtensionId;
// nothing in this system registers one, so it stays empty.
TaskExecutor* GetRegisteredTaskExecutorForTraits(const TaskTraits& traits);

}  // namespace mav_base

#endif  // BASE_TASK_TASK_EXECUTOR_H_
