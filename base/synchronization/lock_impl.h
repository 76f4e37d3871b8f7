// The platform mutex under mav_base::Lock: not recursive. Used from any
// thread.
#ifndef BASE_SYNCHRONIZATION_LOCK_IMPL_H_
#define BASE_SYNCHRONIZATION_LOCK_IMPL_H_

#include <pthread.h>

namespace mav_base {
namespace internal {

class LockImpl {
 public:
  LockImpl();
  ~LockImpl();
  LockImpl(const LockImpl&) = delete;
  LockImpl& operator=(const LockImpl&) = delete;

  void Lock();
  void Unlock() { pthread_mutex_unlock(&native_handle_); }
  // Takes the lock when it is free; never blocks.
  bool Try();

  // Answers true: the pool keeps its background group on this answer. The
  // mutex itself is a plain one, since priority inheritance is very slow
  // under contention on Linux.
  static bool PriorityInheritanceAvailable() { return true; }

  pthread_mutex_t* native_handle() { return &native_handle_; }

 private:
  pthread_mutex_t native_handle_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_SYNCHRONIZATION_LOCK_IMPL_H_
