// DefaultDispatchQueue: the DispatchQueue that runs its tasks on one
// mav_base::Thread of its own, started by the constructor and named after
// the queue. AutoClientCaller brackets one task run with the client's
// execute hooks.
//
// Held by std::shared_ptr; may be used from any thread. Destroying the last
// reference never stops the thread on the destroying thread (which may be
// the queue's own): the thread is handed to the worker pool, or to a
// process-wide reaper thread when no pool takes it, stopped there and
// deleted. A queue whose thread failed to start logs and drops every task.
#ifndef MAVEL_BASE_CORE_DEFAULT_DISPATCH_QUEUE_H_
#define MAVEL_BASE_CORE_DEFAULT_DISPATCH_QUEUE_H_

#include <functional>
#include <memory>

#include "base/location.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "mavel_base/core/dispatch_queue.h"

namespace mavel {

// A scope around one task run: OnWillExecuteTask on entry, OnDidExecuteTask
// on exit, each made only if the client is alive at that moment (it is
// locked afresh each time and held only for the call). Lives on the stack of
// the queue's thread.
class AutoClientCaller {
 public:
  AutoClientCaller(std::weak_ptr<DispatchQueue::Client> client,
                   const mav_base::Location& location,
                   bool delayed);
  AutoClientCaller(const AutoClientCaller&) = delete;
  AutoClientCaller& operator=(const AutoClientCaller&) = delete;
  ~AutoClientCaller();

 private:
  const std::weak_ptr<DispatchQueue::Client> client_;
  const mav_base::Location location_;
  const bool delayed_;
};

class DefaultDispatchQueue : public DispatchQueue {
 public:
  // Starts the thread at once; the queue is usable when this returns.
  DefaultDispatchQueue(const char* name,
                       const mav_base::Thread::Options& options);
  DefaultDispatchQueue(const DefaultDispatchQueue&) = delete;
  DefaultDispatchQueue& operator=(const DefaultDispatchQueue&) = delete;
  ~DefaultDispatchQueue() override;

  // DispatchQueue:
  void RunAsync(const mav_base::Location& location,
                mav_base::OnceClosure task) override;
  void RunAsync(const mav_base::Location& location,
                std::function<void()> task) override;
  void ForceAsync(const mav_base::Location& location,
                  mav_base::OnceClosure task) override;
  void ForceAsync(const mav_base::Location& location,
                  std::function<void()> task) override;
  // Posts the kept closure itself: the client and location of the posting
  // live in the kept task, not in a wrapping closure.
  void ForceAsyncKept(const mav_base::Location& location,
                      KeptTask* task) override;
  void RunDelayAsync(const mav_base::Location& location,
                     mav_base::OnceClosure task,
                     mav_base::TimeDelta delay) override;
  void RunDelayAsync(const mav_base::Location& location,
                     std::function<void()> task,
                     mav_base::TimeDelta delay) override;
  void SetClient(std::weak_ptr<Client> client) override;
  void AssertInQueue() override {}

  // The thread's runner. When the thread failed to start it refuses every
  // task (PostTask returns false and the task is destroyed unrun).
  scoped_refptr<mav_base::SingleThreadTaskRunner> GetTaskRunner() const;

 private:
  // Whether the caller is on the queue's own thread.
  bool IsOnQueueThread() const;
  // False, with an error line, when the thread never started.
  bool CheckStarted(const mav_base::Location& location) const;
  std::weak_ptr<Client> client() const;
  void CallOnPostTask(const std::weak_ptr<Client>& client,
                      const mav_base::Location& location,
                      mav_base::TimeDelta delay,
                      bool delayed);
  void RunInline(const mav_base::Location& location,
                 mav_base::OnceClosure task);
  void Post(const mav_base::Location& location,
            mav_base::OnceClosure task,
            mav_base::TimeDelta delay,
            bool delayed);

  std::unique_ptr<mav_base::Thread> thread_;
  bool started_ = false;
  scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner_;

  // The client is read on every submission from any thread; the lock makes
  // a SetClient racing with posts safe.
  mutable mav_base::Lock client_lock_;
  std::weak_ptr<Client> client_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_DEFAULT_DISPATCH_QUEUE_H_
