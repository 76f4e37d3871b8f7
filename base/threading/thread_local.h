// Typed per-thread values over ThreadLocalStorage slots. Each user keeps its
// wrapper in a function-local static that is never destroyed; every thread
// sees and sets only its own value, without a lock.
#ifndef BASE_THREADING_THREAD_LOCAL_H_
#define BASE_THREADING_THREAD_LOCAL_H_

#include <memory>

#include "base/threading/thread_local_storage.h"

namespace mav_base {

// A raw, not owned pointer per thread.
template <typename T>
class ThreadLocalPointer {
 public:
  ThreadLocalPointer() = default;
  ~ThreadLocalPointer() = default;
  ThreadLocalPointer(const ThreadLocalPointer&) = delete;
  ThreadLocalPointer& operator=(const ThreadLocalPointer&) = delete;

  T* Get() const { return static_cast<T*>(slot_.Get()); }
  void Set(T* ptr) {
    slot_.Set(const_cast<void*>(static_cast<const void*>(ptr)));
  }

 private:
  ThreadLocalStorage::Slot slot_;
};

// A bool per thread, false until set.
class ThreadLocalBoolean {
 public:
  ThreadLocalBoolean() = default;
  ~ThreadLocalBoolean() = default;
  ThreadLocalBoolean(const ThreadLocalBoolean&) = delete;
  ThreadLocalBoolean& operator=(const ThreadLocalBoolean&) = delete;

  bool Get() const { return tlp_.Get() != nullptr; }
  // Any non-null value means true; the wrapper's own address serves.
  void Set(bool val) { tlp_.Set(val ? this : nullptr); }

 private:
  ThreadLocalPointer<void> tlp_;
};

// An owned object per thread, deleted when it is replaced and when its
// thread ends. Destroying the wrapper deletes the calling thread's object;
// no other thread may hold one by then.
template <typename T>
class ThreadLocalOwnedPointer {
 public:
  ThreadLocalOwnedPointer() = default;
  ~ThreadLocalOwnedPointer() { Set(nullptr); }
  ThreadLocalOwnedPointer(const ThreadLocalOwnedPointer&) = delete;
  ThreadLocalOwnedPointer& operator=(const ThreadLocalOwnedPointer&) = delete;

  T* Get() const { return static_cast<T*>(slot_.Get()); }
  void Set(std::unique_ptr<T> ptr) {
    delete Get();
    slot_.Set(const_cast<void*>(static_cast<const void*>(ptr.release())));
  }

 private:
  static void DeleteTlsPtr(void* ptr) { delete static_cast<T*>(ptr); }

  ThreadLocalStorage::Slot slot_{&DeleteTlsPtr};
};

}  // namespace mav_base

#endif  // BASE_THREADING_THREAD_LOCAL_H_
