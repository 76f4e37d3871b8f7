/*
 * Resolves a name in two ways: the calling thread's comes straight from its slot, another thread's
 * by walking id to handle to interned string under the lock. SetName writes both, so the two
 * lookups agree. A thread has to go through RegisterThread before its first SetName, because an id
 * missing from the table is taken for the main thread. RemoveName undoes the registration but
 * leaves the interned string alone.
 */
#include "base/threading/thread_id_name_manager.h"

#include "base/threading/thread_local_storage.h"

namespace mav_base {

namespace {

constexpr char kDefaultName[] = "";

// The calling thread's interned name. Never freed: names are never freed.
ThreadLocalStorage::Slot& ThreadNameSlot() {
  static ThreadLocalStorage::Slot* const slot = new ThreadLocalStorage::Slot;
  return *slot;
}

}  // namespace

ThreadIdNameManager::ThreadIdNameManager() {
  // The empty name is interned first and serves as every thread's default.
  std::string* const default_name = new std::string(kDefaultName);
  name_to_interned_name_[kDefaultName] = default_name;
  main_process_name_ = default_name;
}

// static
ThreadIdNameManager* ThreadIdNameManager::GetInstance() {
  static ThreadIdNameManager* const instance = new ThreadIdNameManager;
  return instance;
}

void ThreadIdNameManager::RegisterThread(PlatformThreadHandle::Handle handle,
                                         PlatformThreadId id) {
  AutoLock locked(lock_);
  thread_id_to_handle_[id] = handle;
  // The constructor put the default name in the table, so operator[] finds it here and doesn't
  // insert a null pointer.
  thread_handle_to_interned_name_[handle] =
      name_to_interned_name_[kDefaultName];
}

void ThreadIdNameManager::SetName(const std::string& name) {
  const PlatformThreadId id = PlatformThread::CurrentId();
  std::string* leaked_str = nullptr;
  {
    AutoLock locked(lock_);
    auto iter = name_to_interned_name_.find(name);
    if (iter != name_to_interned_name_.end()) {
      // Threads with equal names share one string, so the memory kept grows with the number of
      // distinct names, not of threads.
      leaked_str = iter->second;
    } else {
      leaked_str = new std::string(name);
      name_to_interned_name_[name] = leaked_str;
    }

    // The slot borrows the interned text, which is neither changed nor freed, so it needs no
    // destructor.
    ThreadNameSlot().Set(const_cast<char*>(leaked_str->c_str()));

    auto id_to_handle_iter = thread_id_to_handle_.find(id);
    if (id_to_handle_iter == thread_id_to_handle_.end()) {
      // Not a thread we started: the main thread.
      main_process_name_ = leaked_str;
      main_process_id_ = id;
      return;
    }
    thread_handle_to_interned_name_[id_to_handle_iter->second] = leaked_str;
  }
}

const char* ThreadIdNameManager::GetNameForCurrentThread() {
  const char* name = static_cast<const char*>(ThreadNameSlot().Get());
  return name ? name : kDefaultName;
}

const char* ThreadIdNameManager::GetName(PlatformThreadId id) {
  AutoLock locked(lock_);
  if (id == main_process_id_)
    return main_process_name_->c_str();
  auto id_to_handle_iter = thread_id_to_handle_.find(id);
  if (id_to_handle_iter == thread_id_to_handle_.end())
    return kDefaultName;
  auto handle_to_name_iter =
      thread_handle_to_interned_name_.find(id_to_handle_iter->second);
  return handle_to_name_iter == thread_handle_to_interned_name_.end()
             ? kDefaultName
             : handle_to_name_iter->second->c_str();
}

void ThreadIdNameManager::RemoveName(PlatformThreadHandle::Handle handle,
                                     PlatformThreadId id) {
  AutoLock locked(lock_);
  thread_handle_to_interned_name_.erase(handle);
  auto id_to_handle_iter = thread_id_to_handle_.find(id);
  // Say thread 70 with handle A ends, and a new thread 70 registers handle B before this call. The
  // id now maps to B, so only A's name is dropped and B stays reachable.
  if (id_to_handle_iter != thread_id_to_handle_.end() &&
      id_to_handle_iter->second == handle) {
    thread_id_to_handle_.erase(id_to_handle_iter);
  }
}

}  // namespace mav_base
