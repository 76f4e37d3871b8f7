// SequencedTaskRunnerHandle: makes a sequenced runner the calling thread's
// current one for the handle's lifetime, so that code running there can find
// "its" runner with Get(). The thread's run loop (or a test) owns the handle;
// it lives on that thread.
#ifndef BASE_THREADING_SEQUENCED_TASK_RUNNER_HANDLE_H_
#define BASE_THREADING_SEQUENCED_TASK_RUNNER_HANDLE_H_

#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"

namespace mav_base {

class SequencedTaskRunnerHandle {
 public:
  // The calling thread's current runner; without one the process ends.
  static const scoped_refptr<SequencedTaskRunner>& Get();
  static bool IsSet();

  explicit SequencedTaskRunnerHandle(
      scoped_refptr<SequencedTaskRunner> task_runner);
  // Clears the thread's current handle (it does not restore an earlier one).
  ~SequencedTaskRunnerHandle();
  SequencedTaskRunnerHandle(const SequencedTaskRunnerHandle&) = delete;
  SequencedTaskRunnerHandle& operator=(const SequencedTaskRunnerHandle&) =
      delete;

 private:
  scoped_refptr<SequencedTaskRunner> task_runner_;
};

}  // namespace mav_base

#endif  // BASE_THREADING_SEQUENCED_TASK_RUNNER_HANDLE_H_
