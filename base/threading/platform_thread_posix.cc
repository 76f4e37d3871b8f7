#include "base/threading/platform_thread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "base/logging.h"
#include "base/threading/thread_id_name_manager.h"
#include "base/threading/thread_local_storage.h"

namespace mav_base {

namespace {

// The most a Linux thread name holds, without its terminating zero.
constexpr size_t kMaxSystemThreadNameLength = 15;

// Nice steps of the priorities, relative to the process's own nice value.
constexpr int kBackgroundNiceOffset = 10;
constexpr int kRealtimeNiceOffset = -10;

struct ThreadParams {
  PlatformThread::Delegate* delegate = nullptr;
  bool joinable = false;
  ThreadPriority priority = ThreadPriority::NORMAL;
};

// The priority last set on each thread, stored as the number plus one so
// that an unset slot reads as normal.
ThreadLocalStorage::Slot& PrioritySlot() {
  static ThreadLocalStorage::Slot* const slot = new ThreadLocalStorage::Slot;
  return *slot;
}

// The nice value of the process's main thread when first asked: normal
// threads come back to it.
int ProcessNiceValue() {
  static const int nice_value = [] {
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return (value == -1 && errno != 0) ? 0 : value;
  }();
  return nice_value;
}

void* ThreadFunc(void* params) {
  PlatformThread::Delegate* delegate = nullptr;
  {
    std::unique_ptr<ThreadParams> thread_params(
        static_cast<ThreadParams*>(params));
    delegate = thread_params->delegate;
    PlatformThread::SetCurrentThreadPriority(thread_params->priority);
  }

  const PlatformThreadHandle::Handle handle = pthread_self();
  const PlatformThreadId id = PlatformThread::CurrentId();
  ThreadIdNameManager::GetInstance()->RegisterThread(handle, id);

  delegate->ThreadMain();

  ThreadIdNameManager::GetInstance()->RemoveName(handle, id);
  return nullptr;
}

bool CreateThread(size_t stack_size,
                  bool joinable,
                  PlatformThread::Delegate* delegate,
                  PlatformThreadHandle* thread_handle,
                  ThreadPriority priority) {
  DCHECK(thread_handle);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (!joinable)
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // 0 keeps the system's default.
  if (stack_size > 0)
    pthread_attr_setstacksize(&attributes, stack_size);

  std::unique_ptr<ThreadParams> params(new ThreadParams);
  params->delegate = delegate;
  params->joinable = joinable;
  params->priority = priority;

  pthread_t handle;
  const int err =
      pthread_create(&handle, &attributes, ThreadFunc, params.get());
  pthread_attr_destroy(&attributes);
  if (err) {
    errno = err;
    PLOG(ERROR) << "pthread_create";
    *thread_handle = PlatformThreadHandle();
    return false;
  }
  // The new thread owns the parameters now.
  params.release();
  *thread_handle = PlatformThreadHandle(handle);
  return true;
}

}  // namespace

namespace {

// Every post and every log line asks for the id; gettid is a system call.
// A forked child's thread gets a new id, so the child forgets the cache.
thread_local PlatformThreadId g_current_thread_id = 0;

void ForgetThreadIdInForkedChild() {
  g_current_thread_id = 0;
}

}  // namespace

// static
PlatformThreadId PlatformThread::CurrentId() {
  if (g_current_thread_id == 0) {
    [[maybe_unused]] static const int registered =
        pthread_atfork(nullptr, nullptr, &ForgetThreadIdInForkedChild);
    g_current_thread_id = static_cast<PlatformThreadId>(syscall(SYS_gettid));
  }
  return g_current_thread_id;
}

// static
void PlatformThread::YieldCurrentThread() {
  sched_yield();
}

// static
void PlatformThread::Sleep(TimeDelta duration) {
  if (duration <= TimeDelta())
    return;
  struct timespec sleep_time;
  sleep_time.tv_sec = static_cast<time_t>(duration.InSeconds());
  sleep_time.tv_nsec = static_cast<long>(
      (duration - TimeDelta::FromSeconds(sleep_time.tv_sec)).InMicroseconds() *
      TimeDelta::kNanosecondsPerMicrosecond);
  struct timespec remaining;
  // A signal cuts the sleep short: sleep what is left of it.
  while (nanosleep(&sleep_time, &remaining) == -1 && errno == EINTR)
    sleep_time = remaining;
}

// static
PlatformThreadRef PlatformThread::CurrentRef() {
  return PlatformThreadRef(pthread_self());
}

// static
PlatformThreadHandle PlatformThread::CurrentHandle() {
  return PlatformThreadHandle(pthread_self());
}

// static
bool PlatformThread::Create(size_t stack_size,
                            Delegate* delegate,
                            PlatformThreadHandle* thread_handle) {
  return CreateWithPriority(stack_size, delegate, thread_handle,
                            ThreadPriority::NORMAL);
}

// static
bool PlatformThread::CreateWithPriority(size_t stack_size,
                                        Delegate* delegate,
                                        PlatformThreadHandle* thread_handle,
                                        ThreadPriority priority) {
  return CreateThread(stack_size, true, delegate, thread_handle, priority);
}

// static
bool PlatformThread::CreateNonJoinable(size_t stack_size, Delegate* delegate) {
  return CreateNonJoinableWithPriority(stack_size, delegate,
                                       ThreadPriority::NORMAL);
}

// static
bool PlatformThread::CreateNonJoinableWithPriority(size_t stack_size,
                                                   Delegate* delegate,
                                                   ThreadPriority priority) {
  PlatformThreadHandle unused;
  return CreateThread(stack_size, false, delegate, &unused, priority);
}

// static
void PlatformThread::Join(PlatformThreadHandle thread_handle) {
  CHECK_EQ(0, pthread_join(thread_handle.platform_handle(), nullptr));
}

// static
void PlatformThread::Detach(PlatformThreadHandle thread_handle) {
  CHECK_EQ(0, pthread_detach(thread_handle.platform_handle()));
}

// static
void PlatformThread::SetName(const std::string& name) {
  ThreadIdNameManager::GetInstance()->SetName(name);
  // The system takes at most 15 bytes; longer names are refused whole.
  const std::string system_name = name.substr(0, kMaxSystemThreadNameLength);
  pthread_setname_np(pthread_self(), system_name.c_str());
}

// static
const char* PlatformThread::GetName() {
  return ThreadIdNameManager::GetInstance()->GetNameForCurrentThread();
}

// static
void PlatformThread::SetCurrentThreadPriority(ThreadPriority priority) {
  const int base = ProcessNiceValue();
  int nice_value = base;
  switch (priority) {
    case ThreadPriority::BACKGROUND:
      nice_value = std::min(base + kBackgroundNiceOffset, 19);
      break;
    case ThreadPriority::NORMAL:
    case ThreadPriority::RAISED:
      break;
    case ThreadPriority::REALTIME:
      nice_value = std::max(base + kRealtimeNiceOffset, -20);
      break;
    default:
      // Not a priority: nothing changes.
      return;
  }
  // On Linux the nice value is per thread, addressed by the thread's id.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentId()), nice_value) !=
      0) {
    if (priority == ThreadPriority::REALTIME)
      PLOG(ERROR) << "setpriority: real-time priority refused";
    else
      PLOG(WARNING) << "setpriority";
  }
  PrioritySlot().Set(
      reinterpret_cast<void*>(static_cast<intptr_t>(priority) + 1));
}

// static
ThreadPriority PlatformThread::GetCurrentThreadPriority() {
  const intptr_t stored = reinterpret_cast<intptr_t>(PrioritySlot().Get());
  return stored == 0 ? ThreadPriority::NORMAL
                     : static_cast<ThreadPriority>(stored - 1);
}

// static
bool PlatformThread::CanIncreaseThreadPriority(ThreadPriority priority) {
  return true;
}

}  // namespace mav_base
