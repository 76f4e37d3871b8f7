// ThreadIdNameManager: the names of the process's threads. Names are
// interned once and never freed, so the text a thread gets back stays valid
// for the life of the process. One per process, made on first use and never
// destroyed; every method may be called from any thread (one lock guards the
// tables; the calling thread's own name is also kept in a thread-local slot
// so that reading it takes no lock).
#ifndef BASE_THREADING_THREAD_ID_NAME_MANAGER_H_
#define BASE_THREADING_THREAD_ID_NAME_MANAGER_H_

#include <map>
#include <string>

#include "base/synchronization/lock.h"
#include "base/threading/platform_thread.h"

namespace mav_base {

class ThreadIdNameManager {
 public:
  static ThreadIdNameManager* GetInstance();

  ThreadIdNameManager(const ThreadIdNameManager&) = delete;
  ThreadIdNameManager& operator=(const ThreadIdNameManager&) = delete;

  // A new thread, told by the thread itself before it runs its body.
  void RegisterThread(PlatformThreadHandle::Handle handle, PlatformThreadId id);

  // Names the calling thread. A thread that was never registered (the main
  // thread) is recorded as the main process's thread.
  void SetName(const std::string& name);

  // The name the calling thread set, or the empty default name.
  const char* GetNameForCurrentThread();

  // The name of a registered thread or of the main process's thread; the
  // empty default for any other id.
  const char* GetName(PlatformThreadId id);

  // A registered thread ends. Its id entry goes only if it still names
  // `handle` (the kernel reuses ids).
  void RemoveName(PlatformThreadHandle::Handle handle, PlatformThreadId id);

 private:
  using NameToInternedNameMap = std::map<std::string, std::string*>;
  using ThreadIdToHandleMap =
      std::map<PlatformThreadId, PlatformThreadHandle::Handle>;
  using ThreadHandleToInternedNameMap =
      std::map<PlatformThreadHandle::Handle, std::string*>;

  ThreadIdNameManager();
  ~ThreadIdNameManager() = delete;

  Lock lock_;
  NameToInternedNameMap name_to_interned_name_;
  ThreadIdToHandleMap thread_id_to_handle_;
  ThreadHandleToInternedNameMap thread_handle_to_interned_name_;
  std::string* main_process_name_ = nullptr;
  PlatformThreadId main_process_id_ = kInvalidThreadId;
};

}  // namespace mav_base

#endif  // BASE_THREADING_THREAD_ID_NAME_MANAGER_H_
