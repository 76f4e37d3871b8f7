// PostTaskAndReplyImpl: the shared machinery of "run a task there, then a
// reply here". Subclasses say how the task is posted; the reply always goes
// back to the sequence that posted. Used on the posting thread only; the
// relay it makes travels with the task and the reply.
#ifndef BASE_TASK_POST_TASK_AND_REPLY_IMPL_H_
#define BASE_TASK_POST_TASK_AND_REPLY_IMPL_H_

#include "base/functional/callback.h"
#include "base/location.h"

namespace mav_base {
namespace internal {

class PostTaskAndReplyImpl {
 public:
  virtual ~PostTaskAndReplyImpl() = default;

  // Posts `task` through PostTask(); when it has run, `reply` is posted to
  // the calling thread's current sequenced runner. Without such a runner
  // nothing is posted, both callbacks are destroyed here and the result is
  // false. A reply that never runs (its task was refused or dropped) is
  // destroyed on the posting sequence.
  bool PostTaskAndReply(const Location& from_here,
                        OnceClosure task,
                        OnceClosure reply);

 private:
  virtual bool PostTask(const Location& from_here, OnceClosure task) = 0;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_POST_TASK_AND_REPLY_IMPL_H_
