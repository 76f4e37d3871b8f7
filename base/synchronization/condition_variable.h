// ConditionVariable: waits for a condition guarded by a mav_base::Lock. The
// creator owns it and the lock; the lock must outlive it. Wait, Signal and
// Broadcast may be called from any thread; Wait only with the lock held.
#ifndef BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_
#define BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_

#include <pthread.h>

#include "base/synchronization/lock.h"

namespace mav_base {

class ConditionVariable {
 public:
  // `user_lock` guards the condition; it is not owned.
  explicit ConditionVariable(Lock* user_lock);
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // Releases the lock while blocked and holds it again on return. Wake-ups
  // may be spurious: callers re-check their condition in a loop.
  void Wait();

  // Wakes one waiter.
  void Signal();
  // Wakes every waiter.
  void Broadcast();

 private:
  pthread_cond_t condition_;
  pthread_mutex_t* user_mutex_;
};

}  // namespace mav_base

#endif  // BASE_SYNCHRONIZATION_CONDITION_VARIABLE_H_
