// FrequencyLimiter<T>: merges a burst of values into one delivery per
// window. SetValue() may be called as often as values arrive; the callback
// gets the newest value once the window ends, on the limiter's task runner.
// With `notify_first` the first value of a window is delivered at once as
// well (and a window that saw only that value delivers nothing more).
//
//   kFixedWindow: the first value of a burst opens a window of `interval_ms`;
//     later values only replace the pending one.
//   kRestartWindow: every value restarts the window, so the newest value is
//     delivered one interval after the last one.
//
// Used for T = std::string (merged log lines), int and unsigned int.
//
// Owned by one object; SetValue() and Clean() may be called, and the limiter
// destroyed, on any thread. Deliveries run on the runner's sequence, outside
// every lock of the limiter. The timer of the window lives on the runner's
// sequence only, so the state shared with posted tasks is kept in a counted
// core that is destroyed there too; tasks still queued when the limiter goes
// do nothing.
#ifndef BASE_MAVEL_BASE_BASE_FREQUENCY_LIMITER_H_
#define BASE_MAVEL_BASE_BASE_FREQUENCY_LIMITER_H_

#include <stdint.h>

#include <memory>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace mavel {

// 0 = fixed window; any other value restarts the window with every value.
enum LimitMode : int {
  kFixedWindow = 0,
  kRestartWindow = 1,
};

template <typename T>
class FrequencyLimiter {
 public:
  // A null `runner` means the current thread's task runner. `tick_clock`
  // (not owned, null = the system clock) times the window.
  FrequencyLimiter(int64_t interval_ms,
                   mav_base::RepeatingCallback<void(T)> callback,
                   scoped_refptr<mav_base::SequencedTaskRunner> runner,
                   bool notify_first,
                   LimitMode mode,
                   const mav_base::TickClock* tick_clock = nullptr)
      : core_(new Core(interval_ms,
                       std::move(callback),
                       runner ? std::move(runner)
                              : scoped_refptr<mav_base::SequencedTaskRunner>(
                                    mav_base::ThreadTaskRunnerHandle::Get()),
                       notify_first,
                       mode,
                       tick_clock)) {}
  FrequencyLimiter(const FrequencyLimiter&) = delete;
  FrequencyLimiter& operator=(const FrequencyLimiter&) = delete;

  ~FrequencyLimiter() { core_->Close(); }

  // Offers a value (see the modes above).
  void SetValue(const T& value) { core_->SetValue(value); }

  // Forgets the open window: its timer is stopped and nothing pending is
  // delivered.
  void Clean() { core_->Clean(); }

 private:
  class Core;

  struct CoreTraits {
    static void Destruct(const Core* core) { Core::Destruct(core); }
  };

  class Core : public mav_base::RefCountedThreadSafe<Core, CoreTraits> {
   public:
    Core(int64_t interval_ms,
         mav_base::RepeatingCallback<void(T)> callback,
         scoped_refptr<mav_base::SequencedTaskRunner> runner,
         bool notify_first,
         LimitMode mode,
         const mav_base::TickClock* tick_clock)
        : interval_(mav_base::TimeDelta::FromMilliseconds(interval_ms)),
          callback_(std::move(callback)),
          runner_(std::move(runner)),
          notify_first_(notify_first),
          mode_(mode),
          tick_clock_(tick_clock) {}

    void SetValue(const T& value) {
      bool was_pending = false;
      uint64_t epoch = 0;
      {
        mav_base::AutoLock lock(lock_);
        if (closed_)
          return;
        ++count_;
        value_ = value;
        was_pending = pending_;
        if (mode_ == kFixedWindow && pending_)
          return;
        pending_ = true;
        epoch = epoch_;
      }
      if (!was_pending && notify_first_) {
        if (runner_->RunsTasksInCurrentSequence()) {
          Deliver(value);
        } else {
          runner_->PostTask(
              FROM_HERE, mav_base::BindOnce(&Core::DeliverIfOpen,
                                            scoped_refptr<Core>(this), value));
        }
      }
      runner_->PostTask(FROM_HERE,
                        mav_base::BindOnce(&Core::StartWindow,
                                           scoped_refptr<Core>(this), epoch));
    }

    void Clean() {
      {
        mav_base::AutoLock lock(lock_);
        pending_ = false;
        count_ = 0;
        // Windows opened before now neither start nor deliver.
        ++epoch_;
      }
      // Off the runner the timer is left to fire into the new epoch, which
      // does nothing.
      if (runner_->RunsTasksInCurrentSequence() && timer_)
        timer_->Stop();
    }

    void Close() {
      mav_base::AutoLock lock(lock_);
      closed_ = true;
      pending_ = false;
      count_ = 0;
      ++epoch_;
    }

   private:
    friend class mav_base::RefCountedThreadSafe<Core, CoreTraits>;
    friend struct CoreTraits;

    struct Deleter {
      void operator()(const Core* core) const { delete core; }
    };
    using OwnedCore = std::unique_ptr<const Core, Deleter>;

    ~Core() = default;

    // The timer belongs to the runner's sequence, so the core dies there. A
    // runner that refuses the task destroys it at once, here; none of the
    // core's tasks can run after that.
    static void Destruct(const Core* core) {
      if (core->runner_->RunsTasksInCurrentSequence()) {
        delete core;
        return;
      }
      scoped_refptr<mav_base::SequencedTaskRunner> runner = core->runner_;
      runner->PostTask(FROM_HERE,
                       mav_base::BindOnce([](OwnedCore) {}, OwnedCore(core)));
    }

    // On the runner.
    void StartWindow(uint64_t epoch) {
      {
        mav_base::AutoLock lock(lock_);
        if (epoch != epoch_)
          return;
      }
      if (!timer_) {
        timer_ = std::make_unique<mav_base::OneShotTimer>(tick_clock_);
        timer_->SetTaskRunner(runner_);
      }
      if (timer_->IsRunning())
        timer_->AbandonAndStop();
      // The timer is owned by this core, which is destroyed on this sequence
      // and so never before the timer.
      timer_->Start(
          FROM_HERE, interval_,
          mav_base::BindOnce(&Core::Notify, mav_base::Unretained(this), epoch));
    }

    // On the runner, when a window ends.
    void Notify(uint64_t epoch) {
      T value;
      {
        mav_base::AutoLock lock(lock_);
        if (epoch != epoch_ || !pending_)
          return;
        pending_ = false;
        value = value_;
        const int32_t count = count_;
        count_ = 0;
        // The only value of the window went out when it came.
        if (notify_first_ && count == 1)
          return;
      }
      Deliver(value);
    }

    void DeliverIfOpen(const T& value) {
      {
        mav_base::AutoLock lock(lock_);
        if (closed_)
          return;
      }
      Deliver(value);
    }

    // A copy runs, so that the owner may destroy the limiter from inside the
    // callback.
    void Deliver(const T& value) {
      mav_base::RepeatingCallback<void(T)> callback = callback_;
      callback.Run(value);
    }

    const mav_base::TimeDelta interval_;
    const mav_base::RepeatingCallback<void(T)> callback_;
    const scoped_refptr<mav_base::SequencedTaskRunner> runner_;
    const bool notify_first_;
    const LimitMode mode_;
    const mav_base::TickClock* const tick_clock_;

    mav_base::Lock lock_;
    T value_{};             // guarded by lock_
    bool pending_ = false;  // guarded by lock_: a window is open
    int32_t count_ = 0;     // guarded by lock_: values since the delivery
    uint64_t epoch_ = 0;    // guarded by lock_: bumped by Clean and Close
    bool closed_ = false;   // guarded by lock_: the limiter is gone

    // On the runner's sequence only.
    std::unique_ptr<mav_base::OneShotTimer> timer_;
  };

  const scoped_refptr<Core> core_;
};

}  // namespace mavel

#endif  // BASE_MAVEL_BASE_BASE_FREQUENCY_LIMITER_H_
