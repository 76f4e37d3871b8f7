// TaskRunnerFactory: hands out the sequenced runners on which the room
// engine's process-wide services (the signal server resolver) do their work.
// Stateless; callable on any thread once the thread pool exists.
#ifndef VEXA_TASK_RUNNER_FACTORY_H_
#define VEXA_TASK_RUNNER_FACTORY_H_

#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"

namespace vexa {

class TaskRunnerFactory {
 public:
  TaskRunnerFactory() = delete;

  // A new sequence on the process thread pool, priority USER_BLOCKING; null
  // while no thread pool has been made.
  static scoped_refptr<mav_base::SequencedTaskRunner> CreateTaskRunner();
};

}  // namespace vexa

#endif  // VEXA_TASK_RUNNER_FACTORY_H_
