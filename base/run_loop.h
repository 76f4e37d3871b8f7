// RunLoop: runs the current thread's task loop until it is told to quit. It
// does not run tasks itself; it drives the thread's RunLoop::Delegate (the
// thread controller). Run loops started from inside a task nest on a
// per-thread stack, and nesting observers hear when a nested loop begins
// and ends. A RunLoop lives on the stack of its thread; only Quit() and
// QuitWhenIdle() may be called from other threads, and reach the loop as a
// posted task that does nothing once the loop is gone.
#ifndef BASE_RUN_LOOP_H_
#define BASE_RUN_LOOP_H_

#include <stddef.h>

#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"

namespace mav_base {

class RunLoop {
 public:
  enum class Type {
    // Tasks of the outer loop do not run in a nested loop of this type.
    kDefault = 0,
    kNestableTasksAllowed = 1,
  };

  // Told on the loop's thread.
  class NestingObserver {
   public:
    virtual ~NestingObserver() = default;

    virtual void OnBeginNestedRunLoop() = 0;
    virtual void OnExitNestedRunLoop() {}
  };

  // What actually runs the loop: one per thread, registered by the thread
  // controller when it binds. Used on that thread only.
  class Delegate {
   public:
    Delegate();
    Delegate(const Delegate&) = delete;
    Delegate& operator=(const Delegate&) = delete;
    // A registered delegate clears the thread's slot.
    virtual ~Delegate();

    // Returns when told to Quit(). `application_tasks_allowed` is false in a
    // nested loop of type kDefault.
    virtual void Run(bool application_tasks_allowed, TimeDelta timeout) = 0;
    virtual void Quit() = 0;
    // Makes sure the pump looks for work again, for a nested loop that may
    // run tasks the outer one left queued.
    virtual void EnsureWorkScheduled() = 0;

   protected:
    // Whether the innermost running loop asked to end once idle; the
    // delegate asks whenever it runs out of work.
    bool ShouldQuitWhenIdle();

   private:
    friend class RunLoop;

    using RunLoopStack = std::vector<RunLoop*>;

    // Innermost last.
    RunLoopStack active_run_loops_;
    ObserverList<RunLoop::NestingObserver> nesting_observers_;
    bool bound_ = false;
  };

  // Needs a runner on the calling thread (ThreadTaskRunnerHandle).
  explicit RunLoop(Type type = Type::kDefault);
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop();

  // Returns at once when Quit() was called before.
  void Run();

  // Ends the loop as soon as the current task returns.
  void Quit();
  // Ends the loop the next time it finds no work.
  void QuitWhenIdle();

  bool running() const { return running_; }

  static void RegisterDelegateForCurrentThread(Delegate* delegate);
  static bool IsRunningOnCurrentThread();
  static bool IsNestedOnCurrentThread();
  static void AddNestingObserverOnCurrentThread(NestingObserver* observer);
  static void RemoveNestingObserverOnCurrentThread(NestingObserver* observer);

 private:
  bool BeforeRun();
  void AfterRun();

  Delegate* const delegate_;
  const Type type_;
  bool quit_called_ = false;
  bool running_ = false;
  bool quit_when_idle_received_ = false;
  const scoped_refptr<SingleThreadTaskRunner> origin_task_runner_;
  // Lets quits posted from other threads find out that the loop is gone.
  WeakPtrFactory<RunLoop> weak_factory_{this};
};

}  // namespace mav_base

#endif  // BASE_RUN_LOOP_H_
