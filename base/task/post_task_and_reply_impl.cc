#include "base/task/post_task_and_reply_impl.h"

#include <memory>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace mav_base {
namespace internal {

namespace {

// Carries the task to the destination and the reply back. Whatever path it
// takes, the reply (and what it binds) is destroyed on the reply sequence.
class PostTaskAndReplyRelay {
 public:
  PostTaskAndReplyRelay(const Location& from_here,
                        OnceClosure task,
                        OnceClosure reply,
                        scoped_refptr<SequencedTaskRunner> reply_task_runner)
      : from_here_(from_here),
        task_(std::move(task)),
        reply_(std::move(reply)),
        reply_task_runner_(std::move(reply_task_runner)) {}

  PostTaskAndReplyRelay(PostTaskAndReplyRelay&& other) = default;
  PostTaskAndReplyRelay& operator=(PostTaskAndReplyRelay&& other) = delete;
  PostTaskAndReplyRelay(const PostTaskAndReplyRelay&) = delete;
  PostTaskAndReplyRelay& operator=(const PostTaskAndReplyRelay&) = delete;

  ~PostTaskAndReplyRelay() {
    if (!reply_ || !reply_task_runner_ ||
        reply_task_runner_->RunsTasksInCurrentSequence()) {
      return;
    }
    // Dropped off the reply sequence (the destination discarded the task, or
    // refused the reply): hand the contents over to be destroyed there.
    SequencedTaskRunner* reply_task_runner_raw = reply_task_runner_.get();
    auto relay_to_delete =
        std::make_unique<PostTaskAndReplyRelay>(std::move(*this));
    reply_task_runner_raw->DeleteSoon(from_here_, std::move(relay_to_delete));
  }

  // On the destination.
  static void RunTaskAndPostReply(PostTaskAndReplyRelay relay) {
    std::move(relay.task_).Run();
    SequencedTaskRunner* reply_task_runner_raw = relay.reply_task_runner_.get();
    const Location from_here = relay.from_here_;
    reply_task_runner_raw->PostTask(
        from_here,
        BindOnce(&PostTaskAndReplyRelay::RunReply, std::move(relay)));
  }

 private:
  // On the reply sequence.
  static void RunReply(PostTaskAndReplyRelay relay) {
    std::move(relay.reply_).Run();
  }

  const Location from_here_;
  OnceClosure task_;
  OnceClosure reply_;
  // Released last, so that the runner outlives the reply's destruction.
  scoped_refptr<SequencedTaskRunner> reply_task_runner_;
};

}  // namespace

bool PostTaskAndReplyImpl::PostTaskAndReply(const Location& from_here,
                                            OnceClosure task,
                                            OnceClosure reply) {
  DCHECK(task) << from_here.ToString();
  DCHECK(reply) << from_here.ToString();

  // Without a sequence to reply to, the reply could never run; refuse
  // before anything is handed to the destination.
  if (!SequencedTaskRunnerHandle::IsSet())
    return false;

  return PostTask(from_here,
                  BindOnce(&PostTaskAndReplyRelay::RunTaskAndPostReply,
                           PostTaskAndReplyRelay(
                               from_here, std::move(task), std::move(reply),
                               SequencedTaskRunnerHandle::Get())));
}

}  // namespace internal
}  // namespace mav_base
