// CheckedLock: the lock of every part of the worker pool. It is a plain
// mav_base::Lock that can also make condition variables bound to itself.
// A predecessor lock may be named at construction to document the order in
// which the two are taken (the predecessor first); the order is not checked
// at run time. Owned by the object it guards; used from any thread.
#ifndef BASE_TASK_THREAD_POOL_CHECKED_LOCK_H_
#define BASE_TASK_THREAD_POOL_CHECKED_LOCK_H_

#include <memory>

#include "base/synchronization/condition_variable.h"
#include "base/synchronization/lock.h"

namespace mav_base {
namespace internal {

class CheckedLock : public Lock {
 public:
  CheckedLock() = default;
  explicit CheckedLock(const CheckedLock* predecessor) {}
  CheckedLock(const CheckedLock&) = delete;
  CheckedLock& operator=(const CheckedLock&) = delete;

  // A condition variable waiting on this lock; the lock must outlive it.
  std::unique_ptr<ConditionVariable> CreateConditionVariable() {
    return std::make_unique<ConditionVariable>(this);
  }
};

using CheckedAutoLock = AutoLock;
using CheckedAutoUnlock = AutoUnlock;

// Holds `lock` for a scope when it is not null.
class CheckedAutoLockMaybe {
 public:
  explicit CheckedAutoLockMaybe(CheckedLock* lock) : lock_(lock) {
    if (lock_)
      lock_->Acquire();
  }
  ~CheckedAutoLockMaybe() {
    if (lock_)
      lock_->Release();
  }
  CheckedAutoLockMaybe(const CheckedAutoLockMaybe&) = delete;
  CheckedAutoLockMaybe& operator=(const CheckedAutoLockMaybe&) = delete;

 private:
  CheckedLock* const lock_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_CHECKED_LOCK_H_
