// Test doubles and helpers for code that runs on dispatch queues.
#ifndef MAVEL_BASE_CORE_TEST_DISPATCH_QUEUE_TEST_UTIL_H_
#define MAVEL_BASE_CORE_TEST_DISPATCH_QUEUE_TEST_UTIL_H_

#include <stddef.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "mavel_base/core/default_dispatch_queue.h"
#include "mavel_base/core/dispatch_queue.h"

namespace mavel {
namespace test {

// Keeps what is submitted and runs it only when the test says so; no client
// hooks. Single-threaded: used on the test's thread only.
class ManualDispatchQueue : public DispatchQueue {
 public:
  struct Submitted {
    mav_base::OnceClosure task;
    mav_base::TimeDelta delay;
    bool delayed = false;
  };

  // `destroyed`, when given, is set by the destructor.
  explicit ManualDispatchQueue(bool* destroyed = nullptr)
      : destroyed_(destroyed) {}
  ~ManualDispatchQueue() override {
    if (destroyed_)
      *destroyed_ = true;
  }

  void RunAsync(const mav_base::Location& location,
                mav_base::OnceClosure task) override {
    Add(std::move(task), mav_base::TimeDelta(), false);
  }
  void RunAsync(const mav_base::Location& location,
                std::function<void()> task) override {
    Add(Wrap(std::move(task)), mav_base::TimeDelta(), false);
  }
  void ForceAsync(const mav_base::Location& location,
                  mav_base::OnceClosure task) override {
    Add(std::move(task), mav_base::TimeDelta(), false);
  }
  void ForceAsync(const mav_base::Location& location,
                  std::function<void()> task) override {
    Add(Wrap(std::move(task)), mav_base::TimeDelta(), false);
  }
  void RunDelayAsync(const mav_base::Location& location,
                     mav_base::OnceClosure task,
                     mav_base::TimeDelta delay) override {
    Add(std::move(task), delay, true);
  }
  void RunDelayAsync(const mav_base::Location& location,
                     std::function<void()> task,
                     mav_base::TimeDelta delay) override {
    Add(Wrap(std::move(task)), delay, true);
  }
  void SetClient(std::weak_ptr<Client> client) override {
    ++set_client_count_;
    client_ = std::move(client);
  }
  void AssertInQueue() override {}

  size_t size() const { return submitted_.size(); }
  const Submitted& front() const { return submitted_.front(); }
  int set_client_count() const { return set_client_count_; }
  std::weak_ptr<Client> client() const { return client_; }

  // Runs the oldest submission. The task may destroy this queue: nothing of
  // it is touched once the task has started.
  void RunNext() {
    Submitted next = std::move(submitted_.front());
    submitted_.pop_front();
    std::move(next.task).Run();
  }

 private:
  static mav_base::OnceClosure Wrap(std::function<void()> task) {
    return mav_base::BindOnce([](std::function<void()> f) { f(); },
                              std::move(task));
  }
  void Add(mav_base::OnceClosure task,
           mav_base::TimeDelta delay,
           bool delayed) {
    submitted_.push_back({std::move(task), delay, delayed});
  }

  bool* const destroyed_;
  std::deque<Submitted> submitted_;
  int set_client_count_ = 0;
  std::weak_ptr<Client> client_;
};

// Runs every submission at once on the calling thread, whatever its delay.
class InlineDispatchQueue : public DispatchQueue {
 public:
  void RunAsync(const mav_base::Location& location,
                mav_base::OnceClosure task) override {
    std::move(task).Run();
  }
  void RunAsync(const mav_base::Location& location,
                std::function<void()> task) override {
    task();
  }
  void ForceAsync(const mav_base::Location& location,
                  mav_base::OnceClosure task) override {
    std::move(task).Run();
  }
  void ForceAsync(const mav_base::Location& location,
                  std::function<void()> task) override {
    task();
  }
  void RunDelayAsync(const mav_base::Location& location,
                     mav_base::OnceClosure task,
                     mav_base::TimeDelta delay) override {
    std::move(task).Run();
  }
  void RunDelayAsync(const mav_base::Location& location,
                     std::function<void()> task,
                     mav_base::TimeDelta delay) override {
    task();
  }
  void SetClient(std::weak_ptr<Client> client) override {}
  void AssertInQueue() override {}
};

// Returns once everything submitted to `queue` before the call has run.
// Not on the queue's own thread. The queue's client may still be hearing
// of the flush task's end: see FlushQueueAndClient.
inline void FlushQueue(DispatchQueue* queue) {
  mav_base::WaitableEvent done;
  queue->ForceAsync(FROM_HERE,
                    mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                       mav_base::Unretained(&done)));
  done.Wait();
}

// A DefaultDispatchQueue whose client hears every hook through a relay the
// queue keeps, so that a test can wait for the client as well as for the
// tasks (FlushQueueAndClient). Unlike the plain queue, every hook goes to the
// client set last, also for tasks posted before it was set.
class ClientRelayDispatchQueue : public DefaultDispatchQueue {
 public:
  ClientRelayDispatchQueue(const char* name,
                           const mav_base::Thread::Options& options)
      : DefaultDispatchQueue(name, options), relay_(std::make_shared<Relay>()) {
    DefaultDispatchQueue::SetClient(relay_);
  }

  void SetClient(std::weak_ptr<Client> client) override {
    relay_->SetClient(std::move(client));
  }

  // On the queue's thread, from a running task: `event` is signalled once
  // the client has heard that the task finished.
  void SignalWhenClientHearsTaskEnd(mav_base::WaitableEvent* event) {
    relay_->SignalAfterThisTask(event);
  }

 private:
  class Relay : public Client {
   public:
    void SetClient(std::weak_ptr<Client> client) {
      mav_base::AutoLock lock(lock_);
      client_ = std::move(client);
    }
    void SignalAfterThisTask(mav_base::WaitableEvent* event) {
      signal_after_task_ = event;
    }

    void OnPostTask(const mav_base::Location& location,
                    mav_base::TimeDelta delay,
                    bool delayed) override {
      if (std::shared_ptr<Client> client = Current())
        client->OnPostTask(location, delay, delayed);
    }
    void OnWillExecuteTask(const mav_base::Location& location,
                           bool delayed) override {
      if (std::shared_ptr<Client> client = Current())
        client->OnWillExecuteTask(location, delayed);
    }
    void OnDidExecuteTask(const mav_base::Location& location,
                          bool delayed) override {
      if (std::shared_ptr<Client> client = Current())
        client->OnDidExecuteTask(location, delayed);
      if (mav_base::WaitableEvent* event =
              std::exchange(signal_after_task_, nullptr)) {
        event->Signal();
      }
    }

   private:
    std::shared_ptr<Client> Current() {
      mav_base::AutoLock lock(lock_);
      return client_.lock();
    }

    mav_base::Lock lock_;
    // Guarded by `lock_`.
    std::weak_ptr<Client> client_;
    // The queue's thread only.
    mav_base::WaitableEvent* signal_after_task_ = nullptr;
  };

  const std::shared_ptr<Relay> relay_;
};

// FlushQueue, and then also until the queue's client has heard that the
// flush task finished: a client that measures the queue (a watchdog) then
// sees no task running.
inline void FlushQueueAndClient(ClientRelayDispatchQueue* queue) {
  mav_base::WaitableEvent done;
  queue->ForceAsync(
      FROM_HERE,
      mav_base::BindOnce(
          [](ClientRelayDispatchQueue* queue, mav_base::WaitableEvent* done) {
            queue->SignalWhenClientHearsTaskEnd(done);
          },
          mav_base::Unretained(queue), mav_base::Unretained(&done)));
  done.Wait();
}

// Signals an event when destroyed; bind it into a task to learn that the
// task went, run or not.
class DestructionSignal {
 public:
  explicit DestructionSignal(mav_base::WaitableEvent* event) : event_(event) {}
  DestructionSignal(const DestructionSignal&) = delete;
  DestructionSignal& operator=(const DestructionSignal&) = delete;
  ~DestructionSignal() { event_->Signal(); }

 private:
  mav_base::WaitableEvent* const event_;
};

}  // namespace test
}  // namespace mavel

#endif  // MAVEL_BASE_CORE_TEST_DISPATCH_QUEUE_TEST_UTIL_H_
