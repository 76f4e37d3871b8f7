// subtle::ReadWriteLock: many readers or one writer, with scoped holders.
// The creator owns it; acquire and release from any thread, a release on
// the thread that acquired. Not recursive: a thread that holds it must not
// acquire it again.
#ifndef BASE_SYNCHRONIZATION_READ_WRITE_LOCK_H_
#define BASE_SYNCHRONIZATION_READ_WRITE_LOCK_H_

#include <pthread.h>

namespace mav_base {
namespace subtle {

class ReadWriteLock {
 public:
  ReadWriteLock() = default;
  ~ReadWriteLock();
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  void ReadAcquire();
  // True with a read lock held (release it with ReadRelease); false at once
  // while a writer holds the lock.
  bool TryReadAcquire();
  void ReadRelease();
  void WriteAcquire();
  void WriteRelease();

 private:
  pthread_rwlock_t native_handle_ = PTHREAD_RWLOCK_INITIALIZER;
};

// Holds a read lock for a scope.
class AutoReadLock {
 public:
  explicit AutoReadLock(ReadWriteLock& lock) : lock_(lock) {
    lock_.ReadAcquire();
  }
  ~AutoReadLock() { lock_.ReadRelease(); }
  AutoReadLock(const AutoReadLock&) = delete;
  AutoReadLock& operator=(const AutoReadLock&) = delete;

 private:
  ReadWriteLock& lock_;
};

// Holds the write lock for a scope.
class AutoWriteLock {
 public:
  explicit AutoWriteLock(ReadWriteLock& lock) : lock_(lock) {
    lock_.WriteAcquire();
  }
  ~AutoWriteLock() { lock_.WriteRelease(); }
  AutoWriteLock(const AutoWriteLock&) = delete;
  AutoWriteLock& operator=(const AutoWriteLock&) = delete;

 private:
  ReadWriteLock& lock_;
};

}  // namespace subtle
}  // namespace mav_base

#endif  // BASE_SYNCHRONIZATION_READ_WRITE_LOCK_H_
