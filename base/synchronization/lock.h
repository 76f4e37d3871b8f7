// mav_base::Lock: the non-recursive mutex of the whole system, with scoped
// holders. Used from any thread.
#ifndef BASE_SYNCHRONIZATION_LOCK_H_
#define BASE_SYNCHRONIZATION_LOCK_H_

#include "base/synchronization/lock_impl.h"

namespace mav_base {

class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire() { lock_.Lock(); }
  void Release() { lock_.Unlock(); }
  bool Try() { return lock_.Try(); }
  // Kept for call sites that document a held lock; checks nothing.
  void AssertAcquired() const {}

  internal::LockImpl* impl() { return &lock_; }

 private:
  internal::LockImpl lock_;
};

// Holds a lock for a scope.
class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() { lock_.Release(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lock& lock_;
};

// Releases a held lock for a scope and takes it again at the end.
class AutoUnlock {
 public:
  explicit AutoUnlock(Lock& lock) : lock_(lock) { lock_.Release(); }
  ~AutoUnlock() { lock_.Acquire(); }
  AutoUnlock(const AutoUnlock&) = delete;
  AutoUnlock& operator=(const AutoUnlock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace mav_base

#endif  // BASE_SYNCHRONIZATION_LOCK_H_
