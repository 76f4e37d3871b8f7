// PostTaskAndReplyWithResult: run a task that returns a value on a runner,
// then pass the value to a reply on the posting sequence. Call from a thread
// with a sequenced context (see TaskRunner::PostTaskAndReply).
#ifndef BASE_TASK_TASK_RUNNER_UTIL_H_
#define BASE_TASK_TASK_RUNNER_UTIL_H_

#include <memory>
#include <type_traits>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/task/task_runner.h"

namespace mav_base {

namespace internal {

// Runs on the destination and leaves the value where the reply finds it.
template <typename TaskReturnType>
void ReturnAsParamAdapter(OnceCallback<TaskReturnType()> func,
                          std::unique_ptr<TaskReturnType>* result) {
  result->reset(new TaskReturnType(std::move(func).Run()));
}

// Runs on the posting sequence. The holder is owned by the reply, so it is
// destroyed where the reply is.
template <typename TaskReturnType, typename ReplyArgType>
void ReplyAdapter(OnceCallback<void(ReplyArgType)> callback,
                  std::unique_ptr<TaskReturnType>* result) {
  std::move(callback).Run(std::move(**result));
}

}  // namespace internal

// `reply` takes the task's result by value, by const reference or by rvalue
// reference.
template <typename TaskReturnType, typename ReplyArgType>
bool PostTaskAndReplyWithResult(TaskRunner* task_runner,
                                const Location& from_here,
                                OnceCallback<TaskReturnType()> task,
                                OnceCallback<void(ReplyArgType)> reply) {
  static_assert(!std::is_void_v<TaskReturnType>,
                "a task without a result goes through PostTaskAndReply");
  static_assert(
      std::is_same_v<std::decay_t<TaskReturnType>, std::decay_t<ReplyArgType>>,
      "the reply must take the task's result type");
  auto* result = new std::unique_ptr<TaskReturnType>();
  return task_runner->PostTaskAndReply(
      from_here,
      BindOnce(&internal::ReturnAsParamAdapter<TaskReturnType>, std::move(task),
               Unretained(result)),
      BindOnce(&internal::ReplyAdapter<TaskReturnType, ReplyArgType>,
               std::move(reply), Owned(result)));
}

}  // namespace mav_base

#endif  // BASE_TASK_TASK_RUNNER_UTIL_H_
