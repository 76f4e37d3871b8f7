// WorkerThreadObserver: told when a pool worker's thread enters and leaves
// its main function. The pool accepts one at Start; nothing in this system
// supplies one. Called on the worker's own thread; an implementation must
// outlive every worker it observes.
#ifndef BASE_TASK_THREAD_POOL_WORKER_THREAD_OBSERVER_H_
#define BASE_TASK_THREAD_POOL_WORKER_THREAD_OBSERVER_H_

namespace mav_base {

class WorkerThreadObserver {
 public:
  virtual ~WorkerThreadObserver() = default;

  virtual void OnWorkerThreadMainEntry() = 0;
  virtual void OnWorkerThreadMainExit() = 0;
};

}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_WORKER_THREAD_OBSERVER_H_
