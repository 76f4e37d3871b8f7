// SingleThreadTaskRunner: a sequenced runner whose tasks all run on one
// thread. Shared by scoped_refptr; every method may be called from any
// thread.
#ifndef BASE_TASK_SINGLE_THREAD_TASK_RUNNER_H_
#define BASE_TASK_SINGLE_THREAD_TASK_RUNNER_H_

#include "base/task/sequenced_task_runner.h"

namespace mav_base {

class SingleThreadTaskRunner : public SequencedTaskRunner {
 protected:
  ~SingleThreadTaskRunner() override = default;
};

}  // namespace mav_base

#endif  // BASE_TASK_SINGLE_THREAD_TASK_RUNNER_H_
