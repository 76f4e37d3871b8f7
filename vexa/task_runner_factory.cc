/*
 * Asks the pool for a new sequence on each call, so tasks of two runners may overlap.
 */
#include "vexa/task_runner_factory.h"

#include "base/task/post_task.h"
#include "base/task/task_traits.h"

namespace vexa {

// static
scoped_refptr<mav_base::SequencedTaskRunner>
TaskRunnerFactory::CreateTaskRunner() {
  return mav_base::CreateSequencedTaskRunner(
      {mav_base::ThreadPool(), mav_base::TaskPriority::USER_BLOCKING});
}

}  // namespace vexa
