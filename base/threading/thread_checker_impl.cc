#include "base/threading/thread_checker_impl.h"

#include "base/threading/thread_local_storage.h"
#include "base/threading/thread_task_runner_handle.h"

namespace mav_base {

ThreadCheckerImpl::ThreadCheckerImpl() {
  AutoLock auto_lock(lock_);
  EnsureAssignedLockRequired();
}

ThreadCheckerImpl::~ThreadCheckerImpl() = default;

bool ThreadCheckerImpl::CalledOnValidThread() const {
  const bool has_thread_been_destroyed = ThreadLocalStorage::HasBeenDestroyed();

  AutoLock auto_lock(lock_);
  // While a thread tears its slots down the tokens are gone: only the
  // thread itself can be compared.
  if (has_thread_been_destroyed) {
    if (thread_id_.is_null())
      thread_id_ = PlatformThread::CurrentRef();
    return thread_id_ == PlatformThread::CurrentRef();
  }

  EnsureAssignedLockRequired();

  // Within the task it was bound in.
  if (task_token_ == TaskToken::GetForCurrentThread())
    return true;

  // Bound in a sequence: only that sequence, running on a thread of its
  // own, passes.
  if (sequence_token_.IsValid() &&
      (sequence_token_ != SequenceToken::GetForCurrentThread() ||
       !ThreadTaskRunnerHandle::IsSet())) {
    return false;
  }

  return thread_id_ == PlatformThread::CurrentRef();
}

void ThreadCheckerImpl::EnsureAssignedLockRequired() const {
  if (!thread_id_.is_null())
    return;
  thread_id_ = PlatformThread::CurrentRef();
  task_token_ = TaskToken::GetForCurrentThread();
  sequence_token_ = SequenceToken::GetForCurrentThread();
}

}  // namespace mav_base
