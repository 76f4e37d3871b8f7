// WorkerThreadStack: the idle workers of a thread group, most recently
// idled on top. The worker on top never has a last-used time; each worker
// below it has the time at which it stopped being the top, which is what
// lets only workers below the top age out. Holds raw pointers (the group
// owns the workers); no lock of its own: the group's lock guards it.
#ifndef BASE_TASK_THREAD_POOL_WORKER_THREAD_STACK_H_
#define BASE_TASK_THREAD_POOL_WORKER_THREAD_STACK_H_

#include <stddef.h>

#include <vector>

namespace mav_base {
namespace internal {

class WorkerThread;

class WorkerThreadStack {
 public:
  WorkerThreadStack();
  WorkerThreadStack(const WorkerThreadStack&) = delete;
  WorkerThreadStack& operator=(const WorkerThreadStack&) = delete;
  ~WorkerThreadStack();

  // `worker` must not be on the stack already.
  void Push(WorkerThread* worker);
  // The top, removed; null when empty.
  WorkerThread* Pop();
  // The top, or null.
  WorkerThread* Peek() const;
  bool Contains(const WorkerThread* worker) const;
  // Takes `worker` out wherever it is, keeping the others' order.
  void Remove(const WorkerThread* worker);

  size_t Size() const { return stack_.size(); }
  bool IsEmpty() const { return stack_.empty(); }

 private:
  std::vector<WorkerThread*> stack_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_WORKER_THREAD_STACK_H_
