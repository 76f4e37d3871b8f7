// ThreadTaskRunnerHandle: makes a single-thread runner the calling thread's
// current one for the handle's lifetime (and, through an inner
// SequencedTaskRunnerHandle, its current sequenced runner too). The thread
// controller (or a test) owns the handle; it lives on that thread.
#ifndef BASE_THREADING_THREAD_TASK_RUNNER_HANDLE_H_
#define BASE_THREADING_THREAD_TASK_RUNNER_HANDLE_H_

#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace mav_base {

class ThreadTaskRunnerHandle {
 public:
  // The calling thread's current runner; without one the process ends.
  static const scoped_refptr<SingleThreadTaskRunner>& Get();
  static bool IsSet();

  explicit ThreadTaskRunnerHandle(
      scoped_refptr<SingleThreadTaskRunner> task_runner);
  // Clears the thread's current handle, then the inner sequenced one, then lets
  // the runner go; earlier handles are not restored.
  ~ThreadTaskRunnerHandle();
  ThreadTaskRunnerHandle(const ThreadTaskRunnerHandle&) = delete;
  ThreadTaskRunnerHandle& operator=(const ThreadTaskRunnerHandle&) = delete;

 private:
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  SequencedTaskRunnerHandle sequenced_task_runner_handle_;
};

}  // namespace mav_base

#endif  // BASE_THREADING_THREAD_TASK_RUNNER_HANDLE_H_
