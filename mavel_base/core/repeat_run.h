// RepeatRun: runs a step on a dispatch queue every interval for as long as
// the step returns true. Callable from any thread; the step runs on the
// queue's thread.
#ifndef MAVEL_BASE_CORE_REPEAT_RUN_H_
#define MAVEL_BASE_CORE_REPEAT_RUN_H_

#include <functional>
#include <memory>

#include "base/location.h"
#include "base/time/time.h"
#include "mavel_base/core/dispatch_queue.h"

namespace core {

// The first step runs one interval after the call. Until then the queue is
// kept alive; afterwards it is held weakly, so the repetition also ends when
// the queue goes.
void RepeatRun(std::shared_ptr<mavel::DispatchQueue> queue,
               const mav_base::Location& location,
               std::function<bool()> step,
               mav_base::TimeDelta interval);

}  // namespace core

#endif  // MAVEL_BASE_CORE_REPEAT_RUN_H_
