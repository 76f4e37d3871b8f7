// SequencedTaskRunner: a runner whose tasks run one at a time, in posting
// order for equal delays, and whose tasks may be kept out of nested run
// loops. Shared by scoped_refptr; every method may be called from any thread.
#ifndef BASE_TASK_SEQUENCED_TASK_RUNNER_H_
#define BASE_TASK_SEQUENCED_TASK_RUNNER_H_

#include <memory>

#include "base/task/task_runner.h"

namespace mav_base {

// The deleters posted by DeleteSoon / ReleaseSoon.
template <class T>
class DeleteHelper {
 public:
  static void DoDelete(const void* object) {
    delete static_cast<const T*>(object);
  }
};

template <class T>
class ReleaseHelper {
 public:
  static void DoRelease(const void* object) {
    static_cast<const T*>(object)->Release();
  }
};

class SequencedTaskRunner : public TaskRunner {
 public:
  // Like PostDelayedTask, but the task never runs inside a nested run loop.
  virtual bool PostNonNestableDelayedTask(const Location& from_here,
                                          OnceClosure task,
                                          TimeDelta delay) = 0;

  bool PostNonNestableTask(const Location& from_here, OnceClosure task);

  // Deletes `object` on this sequence, as a non-nestable task. When the
  // runner refuses, the object is leaked rather than deleted on the wrong
  // sequence.
  template <class T>
  bool DeleteSoon(const Location& from_here, const T* object) {
    return DeleteOrReleaseSoonInternal(from_here, &DeleteHelper<T>::DoDelete,
                                       object);
  }

  template <class T>
  bool DeleteSoon(const Location& from_here, std::unique_ptr<T> object) {
    return DeleteSoon(from_here, object.release());
  }

  // Drops the reference on this sequence, so that a last release (and the
  // destruction it causes) happens there.
  template <class T>
  bool ReleaseSoon(const Location& from_here, scoped_refptr<T>&& object) {
    return DeleteOrReleaseSoonInternal(from_here, &ReleaseHelper<T>::DoRelease,
                                       object.release());
  }

 protected:
  ~SequencedTaskRunner() override = default;

 private:
  bool DeleteOrReleaseSoonInternal(const Location& from_here,
                                   void (*deleter)(const void*),
                                   const void* object);
};

}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCED_TASK_RUNNER_H_
