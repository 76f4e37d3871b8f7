#include "mavel_base/core/repeat_run.h"

#include <utility>

namespace core {

namespace {

void DoRepeatRun(std::weak_ptr<mavel::DispatchQueue> weak_queue,
                 const mav_base::Location& location,
                 const std::function<bool()>& step,
                 mav_base::TimeDelta interval) {
  if (!step())
    return;
  std::shared_ptr<mavel::DispatchQueue> queue = weak_queue.lock();
  if (!queue)
    return;
  queue->RunDelayAsync(location, std::function<void()>([=] {
                         DoRepeatRun(weak_queue, location, step, interval);
                       }),
                       interval);
}

}  // namespace

void RepeatRun(std::shared_ptr<mavel::DispatchQueue> queue,
               const mav_base::Location& location,
               std::function<bool()> step,
               mav_base::TimeDelta interval) {
  if (!queue || !step)
    return;
  mavel::DispatchQueue* const target = queue.get();
  target->RunDelayAsync(
      location,
      std::function<void()>(
          [queue = std::move(queue), location, step = std::move(step),
           interval] { DoRepeatRun(queue, location, step, interval); }),
      interval);
}

}  // namespace core
