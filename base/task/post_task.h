// Posting by traits: instead of naming a runner, the caller describes the
// task and the traits choose where it goes (see task_traits.h). Traits with
// CurrentThread() go to the calling thread's executor; traits with a
// registered extension go to that executor; all others go to the thread
// pool. Until a pool is made (ThreadPoolInstance::Create) nothing accepts
// those: posts return false and the runner factories return null. Callable
// on any thread.
#ifndef BASE_TASK_POST_TASK_H_
#define BASE_TASK_POST_TASK_H_

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_executor.h"
#include "base/task/task_traits.h"
#include "base/time/time.h"

namespace mav_base {

// Traits without an explicit priority take the calling thread's current
// task priority. False when no executor takes the task; it is then
// destroyed unrun.
bool PostTask(const Location& from_here,
              const TaskTraits& traits,
              OnceClosure task);
bool PostDelayedTask(const Location& from_here,
                     const TaskTraits& traits,
                     OnceClosure task,
                     TimeDelta delay);

// A runner from the executor the traits choose, with the traits as given;
// null when there is none.
scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
    const TaskTraits& traits);

// A runner whose tasks all run on one thread: of its own (DEDICATED) or
// shared with runners of the same kind (SHARED). Null when no executor
// takes the traits.
scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
    const TaskTraits& traits,
    SingleThreadTaskRunnerThreadMode thread_mode =
        SingleThreadTaskRunnerThreadMode::SHARED);

}  // namespace mav_base

#endif  // BASE_TASK_POST_TASK_H_
