// ThreadCheckerImpl: answers whether the caller is on the thread, or in the
// sequence, the checker was made on. Owned by the object it checks; any
// thread may ask (a lock guards the binding).
#ifndef BASE_THREADING_THREAD_CHECKER_IMPL_H_
#define BASE_THREADING_THREAD_CHECKER_IMPL_H_

#include "base/sequence_token.h"
#include "base/synchronization/lock.h"
#include "base/threading/platform_thread.h"

namespace mav_base {

class ThreadCheckerImpl {
 public:
  ThreadCheckerImpl();
  ThreadCheckerImpl(const ThreadCheckerImpl&) = delete;
  ThreadCheckerImpl& operator=(const ThreadCheckerImpl&) = delete;
  ~ThreadCheckerImpl();

  // True on the bound thread; within a task of a sequence it was bound in,
  // only while that sequence runs there.
  bool CalledOnValidThread() const;

 private:
  void EnsureAssignedLockRequired() const;

  mutable Lock lock_;
  mutable PlatformThreadRef thread_id_;
  mutable TaskToken task_token_;
  mutable SequenceToken sequence_token_;
};

}  // namespace mav_base

#endif  // BASE_THREADING_THREAD_CHECKER_IMPL_H_
