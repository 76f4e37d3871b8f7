#include "mavel_base/core/kept_task.h"

#include <utility>

#include "base/functional/bind.h"
#include "mavel_base/core/default_dispatch_queue.h"

namespace mavel {

struct KeptTask::Posting {
  explicit Posting(mav_base::RepeatingClosure task) : task(std::move(task)) {}

  static void Run(Posting* posting) {
    // Read before the posting is released: the next poster writes them.
    std::weak_ptr<DispatchQueue::Client> client = std::move(posting->client);
    const mav_base::Location location = posting->location;
    // An exchange, not a store: it reads the poster's folding exchange, so
    // whatever a folded poster did before folding is seen by this run.
    posting->queued.exchange(false, std::memory_order_acq_rel);
    AutoClientCaller caller(std::move(client), location, false);
    posting->task.Run();
  }

  const mav_base::RepeatingClosure task;
  std::atomic<bool> queued{false};
  // Written by the poster that set `queued`, read by the run that clears it.
  std::weak_ptr<DispatchQueue::Client> client;
  mav_base::Location location;
};

KeptTask::KeptTask(mav_base::RepeatingClosure task)
    : posting_(new Posting(std::move(task))),
      closure_(
          mav_base::BindRepeating(&Posting::Run, mav_base::Owned(posting_))) {}

KeptTask::~KeptTask() = default;

bool KeptTask::BeginPosting(std::weak_ptr<DispatchQueue::Client> client,
                            const mav_base::Location& location) {
  if (posting_->queued.exchange(true, std::memory_order_acq_rel))
    return false;
  posting_->client = std::move(client);
  posting_->location = location;
  return true;
}

void KeptTask::CancelPosting() {
  posting_->client.reset();
  posting_->queued.store(false, std::memory_order_release);
}

void DispatchQueue::ForceAsyncKept(const mav_base::Location& location,
                                   KeptTask* task) {
  // The queue's own posting brackets the run with its client's hooks.
  if (task && task->BeginPosting({}, location))
    ForceAsync(location, task->QueueClosure());
}

}  // namespace mavel
