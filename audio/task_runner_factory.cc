/*
 * Turns a priority into a sequenced runner by pairing it with the thread-pool trait in one
 * base-library call.
 */
#include "audio/task_runner_factory.h"

#include "base/task/post_task.h"

namespace mavel {
namespace audio {

// static
scoped_refptr<mav_base::SequencedTaskRunner>
TaskRunnerFactory::CreateTaskRunner(mav_base::TaskPriority priority) {
  return mav_base::CreateSequencedTaskRunner(
      {mav_base::ThreadPool(), priority});
}

}  // namespace audio
}  // namespace mavel
