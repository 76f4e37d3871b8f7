// Thread: a named operating-system thread that runs a task loop: a sequence
// manager with one default task queue ("default_tq"), bound to a message
// pump chosen by type, driven by a RunLoop. Others post to it through
// task_runner().
//
// Owned by whoever starts it. Start, Stop and StopSoon are called from the
// owning thread, one at a time; task_runner(), IsRunning() and
// thread_name() may be used from any thread. The Thread object must outlive
// its platform thread: destroying it stops and joins the thread. A subclass
// that overrides Init, Run or CleanUp must call Stop() in its own
// destructor, while its overrides still exist.
#ifndef BASE_THREADING_THREAD_H_
#define BASE_THREADING_THREAD_H_

#include <stddef.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"

namespace mav_base {

class RunLoop;

class Thread : PlatformThread::Delegate {
 public:
  // What the thread runs its tasks with. Made on the starting thread, bound
  // and destroyed on the new thread.
  class Delegate {
   public:
    virtual ~Delegate() = default;

    virtual scoped_refptr<SingleThreadTaskRunner> GetDefaultTaskRunner() = 0;
    // Called first thing on the new thread.
    virtual void BindToCurrentThread(TimerSlack timer_slack) = 0;
    // Called on the thread once its loop has returned: from then on the
    // default runner refuses posts, and the thread runs the tasks it holds
    // before it cleans up.
    virtual void StopAcceptingTasks() = 0;
  };

  struct Options {
    using MessagePumpFactory =
        RepeatingCallback<std::unique_ptr<MessagePump>()>;

    Options();
    Options(MessagePumpType type, size_t size);
    Options(const Options& other);
    Options& operator=(const Options& other);
    ~Options();

    MessagePumpType message_pump_type = MessagePumpType::DEFAULT;
    // Replaces the built-in delegate when set; the thread takes ownership
    // when it is started with these options.
    Delegate* delegate = nullptr;
    TimerSlack timer_slack = TIMER_SLACK_NONE;
    // When set, the thread runs the pump it makes (type 2).
    MessagePumpFactory message_pump_factory;
    // Bytes; 0 keeps the system's default.
    size_t stack_size = 0;
    ThreadPriority priority = ThreadPriority::NORMAL;
    bool joinable = true;
  };

  explicit Thread(const std::string& name);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Stops the thread. Destroying a Thread on its own thread is fatal.
  ~Thread() override;

  // Pump type 0, normal priority, joinable.
  bool Start();
  // False when the system refuses the thread; task_runner() then refuses
  // every task, so that no work looks accepted.
  bool StartWithOptions(const Options& options);

  // Lets every task that is ready, or becomes ready before the thread is
  // idle, run; then ends the loop and joins the thread (a non-joinable
  // thread is only asked to quit). A post the runner accepted runs: once
  // the loop has ended the runner refuses posts, from any thread and from
  // the tasks still running, and the immediate tasks it took run before
  // CleanUp(). Delayed tasks not yet due are destroyed unrun, on the
  // thread. Does nothing when the thread is not running; the thread may be
  // started again afterwards. Refused, with an error line, when called on
  // the thread itself.
  void Stop();
  // Asks the loop to quit once idle and returns at once.
  void StopSoon();

  // From a successful start until the loop has ended, except that once a
  // stop is requested it reports whether the loop still runs.
  bool IsRunning() const;

  // The default runner; null before the first start and once the thread
  // has ended.
  scoped_refptr<SingleThreadTaskRunner> task_runner() const;

  const std::string& thread_name() const { return name_; }

  // The thread's id; waits until the started thread has set it.
  PlatformThreadId GetThreadId() const;

 protected:
  // On the new thread, before and after the loop runs.
  virtual void Init() {}
  virtual void Run(RunLoop* run_loop);
  virtual void CleanUp() {}

 private:
  // PlatformThread::Delegate:
  void ThreadMain() override;

  // Whether the caller is this Thread's own platform thread.
  bool IsOnThread() const;
  // The quit task: runs on the thread.
  void ThreadQuitHelper();

  bool joinable_ = true;

  // Guards the fields below it, which other threads read and the thread
  // itself clears.
  mutable Lock running_lock_;
  bool stopping_ = false;
  bool running_ = false;
  std::unique_ptr<Delegate> delegate_;
  scoped_refptr<SingleThreadTaskRunner> task_runner_;

  PlatformThreadHandle thread_;
  // Serialises start, stop and join.
  Lock thread_lock_;

  std::atomic<PlatformThreadId> id_{kInvalidThreadId};
  mutable WaitableEvent id_event_;

  // Valid while the thread runs its loop; used on the thread only.
  RunLoop* run_loop_ = nullptr;

  TimerSlack timer_slack_ = TIMER_SLACK_NONE;
  const std::string name_;
  WaitableEvent start_event_;
};

}  // namespace mav_base

#endif  // BASE_THREADING_THREAD_H_
