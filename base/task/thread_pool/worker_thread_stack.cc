#include "base/task/thread_pool/worker_thread_stack.h"

#include <algorithm>

#include "base/logging.h"
#include "base/task/thread_pool/worker_thread.h"

namespace mav_base {
namespace internal {

WorkerThreadStack::WorkerThreadStack() = default;

WorkerThreadStack::~WorkerThreadStack() = default;

void WorkerThreadStack::Push(WorkerThread* worker) {
  DCHECK(worker);
  DCHECK(!Contains(worker));
  if (!stack_.empty())
    stack_.back()->BeginUnusedPeriod();
  stack_.push_back(worker);
}

WorkerThread* WorkerThreadStack::Pop() {
  if (stack_.empty())
    return nullptr;
  WorkerThread* const worker = stack_.back();
  stack_.pop_back();
  if (!stack_.empty())
    stack_.back()->EndUnusedPeriod();
  return worker;
}

WorkerThread* WorkerThreadStack::Peek() const {
  return stack_.empty() ? nullptr : stack_.back();
}

bool WorkerThreadStack::Contains(const WorkerThread* worker) const {
  return std::find(stack_.begin(), stack_.end(), worker) != stack_.end();
}

void WorkerThreadStack::Remove(const WorkerThread* worker) {
  if (!stack_.empty() && stack_.back() == worker) {
    // The next one becomes the top, which has no last-used time.
    Pop();
    return;
  }
  auto it = std::find(stack_.begin(), stack_.end(), worker);
  if (it != stack_.end())
    stack_.erase(it);
}

}  // namespace internal
}  // namespace mav_base
