// PlatformThread: the thin layer over the system's threads: creating,
// joining and detaching them, the calling thread's id, handle, name and
// priority, yielding and sleeping. Static functions only; any thread (each
// acts on the calling thread unless it takes a handle).
#ifndef BASE_THREADING_PLATFORM_THREAD_H_
#define BASE_THREADING_PLATFORM_THREAD_H_

#include <pthread.h>
#include <stddef.h>
#include <sys/types.h>

#include <string>

#include "base/time/time.h"

namespace mav_base {

// The kernel's id of a thread, unique among the live threads of the system.
using PlatformThreadId = pid_t;

// No thread has this id.
inline constexpr PlatformThreadId kInvalidThreadId = 0;

// Which thread, for comparing threads; a plain value usable anywhere.
class PlatformThreadRef {
 public:
  using RefType = pthread_t;

  constexpr PlatformThreadRef() = default;
  explicit constexpr PlatformThreadRef(RefType id) : id_(id) {}

  bool operator==(PlatformThreadRef other) const { return id_ == other.id_; }
  bool operator!=(PlatformThreadRef other) const { return id_ != other.id_; }
  bool is_null() const { return id_ == 0; }

 private:
  RefType id_ = 0;
};

// What joining or detaching a thread takes. Null when there is no thread.
class PlatformThreadHandle {
 public:
  using Handle = pthread_t;

  constexpr PlatformThreadHandle() = default;
  explicit constexpr PlatformThreadHandle(Handle handle) : handle_(handle) {}

  bool is_equal(const PlatformThreadHandle& other) const {
    return handle_ == other.handle_;
  }
  bool is_null() const { return !handle_; }
  Handle platform_handle() const { return handle_; }

 private:
  Handle handle_ = 0;
};

// Told by number: 2 is handled as 1.
enum class ThreadPriority : int {
  BACKGROUND = 0,
  NORMAL = 1,
  RAISED = 2,
  REALTIME = 3,
};

class PlatformThread {
 public:
  // What a new thread runs. Must outlive the thread's ThreadMain().
  class Delegate {
   public:
    virtual void ThreadMain() = 0;

   protected:
    virtual ~Delegate() = default;
  };

  PlatformThread() = delete;

  static PlatformThreadId CurrentId();
  static PlatformThreadRef CurrentRef();
  static PlatformThreadHandle CurrentHandle();

  // Offers the rest of the time slice to other threads.
  static void YieldCurrentThread();

  // Sleeps for at least `duration`, also when signals arrive meanwhile.
  // Zero and negative durations return at once.
  static void Sleep(TimeDelta duration);

  // Starts a joinable thread running `delegate->ThreadMain()`; a
  // `stack_size` of 0 keeps the system's default. On failure logs
  // "pthread_create" with the system error, nulls `thread_handle` and
  // returns false. The thread must be joined or detached.
  static bool Create(size_t stack_size,
                     Delegate* delegate,
                     PlatformThreadHandle* thread_handle);
  static bool CreateWithPriority(size_t stack_size,
                                 Delegate* delegate,
                                 PlatformThreadHandle* thread_handle,
                                 ThreadPriority priority);
  // A thread that nobody joins; its resources go when it ends.
  static bool CreateNonJoinable(size_t stack_size, Delegate* delegate);
  static bool CreateNonJoinableWithPriority(size_t stack_size,
                                            Delegate* delegate,
                                            ThreadPriority priority);

  // Waits for the thread to end. A failure is a programming error (fatal).
  static void Join(PlatformThreadHandle thread_handle);
  // Lets the thread end on its own. A failure is fatal too.
  static void Detach(PlatformThreadHandle thread_handle);

  // Records the full name with the ThreadIdNameManager and gives the system
  // its first 15 bytes (the most a Linux thread name holds).
  static void SetName(const std::string& name);
  // The calling thread's full name, empty when it has none.
  static const char* GetName();

  // Best effort, through the thread's nice value: background is 10 above
  // the process's own, normal (and raised) is the process's own, real time
  // 10 below it. A refusal (raising needs privileges) is logged, not fatal.
  static void SetCurrentThreadPriority(ThreadPriority priority);
  // The priority last set on the calling thread; normal until then.
  static ThreadPriority GetCurrentThreadPriority();
  static bool CanIncreaseThreadPriority(ThreadPriority priority);
};

}  // namespace mav_base

#endif  // BASE_THREADING_PLATFORM_THREAD_H_
