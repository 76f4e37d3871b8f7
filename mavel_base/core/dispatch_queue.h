// DispatchQueue: the engine's unit of threading, a named serial queue of
// tasks with a thread of its own. Modules that own state do their work on
// one queue and reach it by posting closures. Held by std::shared_ptr; every
// submission method may be called from any thread, and tasks run one at a
// time on the queue's thread in posting order (delayed ones when due).
//
// A queue may carry one Client that hears of every task it is given, starts
// and finishes (the watchdog measures queues this way). Client hooks are
// made on the posting thread (OnPostTask) and on the queue's thread (the
// other two), so a client must take concurrent calls.
#ifndef MAVEL_BASE_CORE_DISPATCH_QUEUE_H_
#define MAVEL_BASE_CORE_DISPATCH_QUEUE_H_

#include <functional>
#include <memory>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/time/time.h"

namespace mavel {

class KeptTask;

class DispatchQueue {
 public:
  class Client {
   public:
    virtual ~Client() = default;

    // On the posting thread, once per submission, before the task can run.
    // `delay` is zero for RunAsync and ForceAsync. `delayed` is true for
    // every submission through RunDelayAsync, a zero delay included: such a
    // task runs as a delayed one, and the execute hooks say so too.
    virtual void OnPostTask(const mav_base::Location& location,
                            mav_base::TimeDelta delay,
                            bool delayed) = 0;
    // On the queue's thread, just before and just after the task.
    virtual void OnWillExecuteTask(const mav_base::Location& location,
                                   bool delayed) = 0;
    virtual void OnDidExecuteTask(const mav_base::Location& location,
                                  bool delayed) = 0;
  };

  virtual ~DispatchQueue() = default;

  // Runs the task before returning when called on the queue's own thread;
  // posts it otherwise.
  virtual void RunAsync(const mav_base::Location& location,
                        mav_base::OnceClosure task) = 0;
  virtual void RunAsync(const mav_base::Location& location,
                        std::function<void()> task) = 0;
  // Always posts, also from the queue's own thread: the task runs after the
  // current one and everything posted before it.
  virtual void ForceAsync(const mav_base::Location& location,
                          mav_base::OnceClosure task) = 0;
  virtual void ForceAsync(const mav_base::Location& location,
                          std::function<void()> task) = 0;
  // ForceAsync of a kept task (kept_task.h): queues one run unless one is
  // queued already. DefaultDispatchQueue allocates nothing per posting; the
  // default goes through ForceAsync.
  virtual void ForceAsyncKept(const mav_base::Location& location,
                              KeptTask* task);
  virtual void RunDelayAsync(const mav_base::Location& location,
                             mav_base::OnceClosure task,
                             mav_base::TimeDelta delay) = 0;
  virtual void RunDelayAsync(const mav_base::Location& location,
                             std::function<void()> task,
                             mav_base::TimeDelta delay) = 0;

  // Tasks posted from now on report to `client`; tasks already posted keep
  // the client they were posted with. A client whose owner has gone is
  // skipped silently.
  virtual void SetClient(std::weak_ptr<Client> client) = 0;
  // Does nothing.
  virtual void AssertInQueue() = 0;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_DISPATCH_QUEUE_H_
