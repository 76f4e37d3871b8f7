// TaskRunnerFactory: new sequences on the process's worker pool for the
// audio side's background work (the music players run on them).
#ifndef AUDIO_TASK_RUNNER_FACTORY_H_
#define AUDIO_TASK_RUNNER_FACTORY_H_

#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/task_traits.h"

namespace mavel {
namespace audio {

class TaskRunnerFactory {
 public:
  TaskRunnerFactory() = delete;

  // A new sequence of the worker pool at `priority`; null while no pool
  // has been made.
  static scoped_refptr<mav_base::SequencedTaskRunner> CreateTaskRunner(
      mav_base::TaskPriority priority);
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_TASK_RUNNER_FACTORY_H_
