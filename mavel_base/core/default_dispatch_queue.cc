/*
 * Runs tasks on a thread of its own and tells a client when a task is posted, about to run and
 * done. RunAsync runs a task at once when already on that thread; the other entries queue it
 * through Post, or through ForceAsyncKept for a KeptTask. A closure queued by Post carries a weak
 * client and no pointer to the queue, so it can run after the queue is gone. On destruction the
 * started thread passes to a worker pool, failing that to a reaper thread, and as a last resort is
 * stopped in place.
 */
#include "mavel_base/core/default_dispatch_queue.h"

#include <string>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/post_task.h"
#include "base/task/task_traits.h"
#include "base/threading/platform_thread.h"
#include "mavel_base/core/kept_task.h"

namespace mavel {

namespace {

using Client = DispatchQueue::Client;

void RunClientTask(mav_base::OnceClosure task,
                   std::weak_ptr<Client> client,
                   mav_base::Location location,
                   bool delayed) {
  // Declared before the task runs, so that its constructor and destructor bracket the run with the
  // client's two calls.
  AutoClientCaller caller(std::move(client), location, delayed);
  std::move(task).Run();
}

void RunFunction(std::function<void()> function) {
  function();
}

// Declared ahead because ~ThreadRetirement calls them, while RetireOnReaper itself makes a
// ThreadRetirement.
void RetireOnReaper(std::unique_ptr<mav_base::Thread> thread);
void RetireInPlace(std::unique_ptr<mav_base::Thread> thread);

// Owns a queue's thread until the retiring task has stopped and deleted it.
// Destroyed unrun (the runner refused it, or skipped it at shutdown), it
// passes the thread on rather than dropping it.
class ThreadRetirement {
 public:
  // Where the thread goes if the task never ran: kReaper for a task posted to the worker pool,
  // kInPlace for one posted to the reaper, so the handing on comes to an end.
  enum class Fallback { kReaper, kInPlace };

  ThreadRetirement(std::unique_ptr<mav_base::Thread> thread, Fallback fallback)
      : thread_(std::move(thread)), fallback_(fallback) {}
  ThreadRetirement(const ThreadRetirement&) = delete;
  ThreadRetirement& operator=(const ThreadRetirement&) = delete;
  ~ThreadRetirement() {
    if (!thread_)
      return;
    if (fallback_ == Fallback::kReaper)
      RetireOnReaper(std::move(thread_));
    else
      RetireInPlace(std::move(thread_));
  }

  // Stop waits for the queue's loop to end, and here that wait falls on the pool or reaper thread.
  // The reset leaves thread_ null, which tells the destructor that nothing is left to pass on.
  static void Run(ThreadRetirement* retirement) {
    retirement->thread_->Stop();
    retirement->thread_.reset();
  }

 private:
  std::unique_ptr<mav_base::Thread> thread_;
  const Fallback fallback_;
};

// Stops retired queue threads when no worker pool takes them. Made on first
// need and kept for the process, like the pool would be.
scoped_refptr<mav_base::SingleThreadTaskRunner> ReaperTaskRunner() {
  static const scoped_refptr<mav_base::SingleThreadTaskRunner> runner = [] {
    auto* reaper = new mav_base::Thread("mavel_queue_reaper");
    if (!reaper->Start())
      LOG(ERROR) << "DefaultDispatchQueue: the reaper thread did not start";
    return reaper->task_runner();
  }();
  return runner;
}

// The fallback is kInPlace because kReaper would post again to the runner that has just refused,
// without end.
void RetireOnReaper(std::unique_ptr<mav_base::Thread> thread) {
  // A refused task destroys the retirement here, which then stops the
  // thread in place.
  ReaperTaskRunner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          &ThreadRetirement::Run,
          mav_base::Owned(new ThreadRetirement(
              std::move(thread), ThreadRetirement::Fallback::kInPlace))));
}

// The last resort: nobody else can stop the thread.
void RetireInPlace(std::unique_ptr<mav_base::Thread> thread) {
  // Deleting the Thread joins it, which a thread cannot do to itself. This can be the queue's own
  // thread when a task there destroyed the queue and no runner took the retirement.
  if (thread->GetThreadId() != mav_base::PlatformThread::CurrentId()) {
    thread.reset();
    return;
  }
  // On its own thread the Thread can neither be joined nor deleted: let its
  // loop end and keep the object.
  LOG(ERROR) << "DefaultDispatchQueue: no thread to stop "
             << thread->thread_name() << " on; it ends without being joined";
  thread->StopSoon();
  (void)thread.release();
}

// SKIP_ON_SHUTDOWN lets process shutdown drop a retirement that has not started. A dropped or
// refused closure deletes the ThreadRetirement it owns, whose destructor then moves the thread to
// the reaper.
void RetireThread(std::unique_ptr<mav_base::Thread> thread) {
  scoped_refptr<mav_base::SequencedTaskRunner> runner =
      mav_base::CreateSequencedTaskRunner(
          {mav_base::ThreadPool(), mav_base::TaskPriority::HIGHEST,
           mav_base::TaskShutdownBehavior::SKIP_ON_SHUTDOWN});
  if (!runner) {
    RetireOnReaper(std::move(thread));
    return;
  }
  runner->PostTask(
      FROM_HERE, mav_base::BindOnce(&ThreadRetirement::Run,
                                    mav_base::Owned(new ThreadRetirement(
                                        std::move(thread),
                                        ThreadRetirement::Fallback::kReaper))));
}

}  // namespace

AutoClientCaller::AutoClientCaller(std::weak_ptr<DispatchQueue::Client> client,
                                   const mav_base::Location& location,
                                   bool delayed)
    : client_(std::move(client)), location_(location), delayed_(delayed) {
  // The client is locked anew here and in the destructor, not kept alive through the task, so one
  // that dies in between gets no OnDidExecuteTask.
  if (std::shared_ptr<DispatchQueue::Client> alive = client_.lock())
    alive->OnWillExecuteTask(location_, delayed_);
}

AutoClientCaller::~AutoClientCaller() {
  if (std::shared_ptr<DispatchQueue::Client> alive = client_.lock())
    alive->OnDidExecuteTask(location_, delayed_);
}

DefaultDispatchQueue::DefaultDispatchQueue(
    const char* name,
    const mav_base::Thread::Options& options)
    : thread_(std::make_unique<mav_base::Thread>(name ? name : "")) {
  started_ = thread_->StartWithOptions(options);
  task_runner_ = thread_->task_runner();
  if (!started_) {
    LOG(ERROR) << "DefaultDispatchQueue " << thread_->thread_name()
               << ": the thread did not start; its tasks are dropped";
  }
}

DefaultDispatchQueue::~DefaultDispatchQueue() {
  task_runner_ = nullptr;
  if (!started_) {
    // No platform thread: nothing to wait for.
    thread_.reset();
    return;
  }
  // The destructor may run inside a task on the queue's own thread, where a join could not finish,
  // so the thread is handed on. Tasks still queued may run after this returns.
  RetireThread(std::move(thread_));
}

void DefaultDispatchQueue::RunAsync(const mav_base::Location& location,
                                    mav_base::OnceClosure task) {
  // On the queue's thread the task runs before this call returns and ahead of what is queued: if
  // task A calls ForceAsync(B) and then RunAsync(C), C runs inside A and B only later.
  if (IsOnQueueThread()) {
    RunInline(location, std::move(task));
    return;
  }
  ForceAsync(location, std::move(task));
}

void DefaultDispatchQueue::RunAsync(const mav_base::Location& location,
                                    std::function<void()> task) {
  // Tested before binding, because the bound closure is non-null even around an empty function,
  // and running that would throw std::bad_function_call.
  if (!task) {
    LOG(ERROR) << "DefaultDispatchQueue: empty task from "
               << location.ToString();
    return;
  }
  mav_base::OnceClosure closure =
      mav_base::BindOnce(&RunFunction, std::move(task));
  if (IsOnQueueThread()) {
    RunInline(location, std::move(closure));
    return;
  }
  Post(location, std::move(closure), mav_base::TimeDelta(), false);
}

void DefaultDispatchQueue::ForceAsync(const mav_base::Location& location,
                                      mav_base::OnceClosure task) {
  Post(location, std::move(task), mav_base::TimeDelta(), false);
}

void DefaultDispatchQueue::ForceAsync(const mav_base::Location& location,
                                      std::function<void()> task) {
  if (!task) {
    LOG(ERROR) << "DefaultDispatchQueue: empty task from "
               << location.ToString();
    return;
  }
  Post(location, mav_base::BindOnce(&RunFunction, std::move(task)),
       mav_base::TimeDelta(), false);
}

void DefaultDispatchQueue::ForceAsyncKept(const mav_base::Location& location,
                                          KeptTask* task) {
  if (!task || !CheckStarted(location))
    return;
  const std::weak_ptr<Client> current = client();
  // Comes after the started check, so that a queue without a thread leaves the task untouched, and
  // before the post, since the task may run before PostDelayedTask returns. CancelPosting follows
  // a refused post.
  if (!task->BeginPosting(current, location))
    return;
  CallOnPostTask(current, location, mav_base::TimeDelta(), false);
  if (!task_runner_->PostDelayedTask(location, task->QueueClosure(),
                                     mav_base::TimeDelta())) {
    task->CancelPosting();
    LOG(ERROR) << "DefaultDispatchQueue " << thread_->thread_name()
               << " refused a task from " << location.ToString();
  }
}

void DefaultDispatchQueue::RunDelayAsync(const mav_base::Location& location,
                                         mav_base::OnceClosure task,
                                         mav_base::TimeDelta delay) {
  // `delayed` is true even for a zero delay, and the client is told so.
  Post(location, std::move(task), delay, true);
}

void DefaultDispatchQueue::RunDelayAsync(const mav_base::Location& location,
                                         std::function<void()> task,
                                         mav_base::TimeDelta delay) {
  if (!task) {
    LOG(ERROR) << "DefaultDispatchQueue: empty task from "
               << location.ToString();
    return;
  }
  Post(location, mav_base::BindOnce(&RunFunction, std::move(task)), delay,
       true);
}

void DefaultDispatchQueue::SetClient(std::weak_ptr<Client> client) {
  std::weak_ptr<Client> old;
  {
    mav_base::AutoLock lock(client_lock_);
    // The old pointer is let go after the lock. Tasks that Post has already queued keep reporting
    // to the client they were posted under.
    old = std::exchange(client_, std::move(client));
  }
}

scoped_refptr<mav_base::SingleThreadTaskRunner>
DefaultDispatchQueue::GetTaskRunner() const {
  return task_runner_;
}

bool DefaultDispatchQueue::IsOnQueueThread() const {
  return started_ && task_runner_ && task_runner_->RunsTasksInCurrentSequence();
}

bool DefaultDispatchQueue::CheckStarted(
    const mav_base::Location& location) const {
  if (started_)
    return true;
  LOG(ERROR) << "DefaultDispatchQueue " << thread_->thread_name()
             << " has no thread: task from " << location.ToString()
             << " dropped";
  return false;
}

std::weak_ptr<DispatchQueue::Client> DefaultDispatchQueue::client() const {
  // Copied under the lock so that the client's methods are called without it and may themselves
  // call SetClient or post.
  mav_base::AutoLock lock(client_lock_);
  return client_;
}

void DefaultDispatchQueue::CallOnPostTask(const std::weak_ptr<Client>& client,
                                          const mav_base::Location& location,
                                          mav_base::TimeDelta delay,
                                          bool delayed) {
  if (std::shared_ptr<Client> alive = client.lock())
    alive->OnPostTask(location, delay, delayed);
}

void DefaultDispatchQueue::RunInline(const mav_base::Location& location,
                                     mav_base::OnceClosure task) {
  // CheckStarted is not needed: callers come here only after IsOnQueueThread, which requires a
  // started thread. An empty task is turned away before the client hears of it, as in Post.
  if (task.is_null()) {
    LOG(ERROR) << "DefaultDispatchQueue: empty task from "
               << location.ToString();
    return;
  }
  const std::weak_ptr<Client> current = client();
  CallOnPostTask(current, location, mav_base::TimeDelta(), false);
  // The task may destroy this queue: only locals are touched after it.
  AutoClientCaller caller(current, location, false);
  std::move(task).Run();
}

void DefaultDispatchQueue::Post(const mav_base::Location& location,
                                mav_base::OnceClosure task,
                                mav_base::TimeDelta delay,
                                bool delayed) {
  if (task.is_null()) {
    LOG(ERROR) << "DefaultDispatchQueue: empty task from "
               << location.ToString();
    return;
  }
  if (!CheckStarted(location))
    return;
  const std::weak_ptr<Client> current = client();
  // Called before the post, since the task may start on the queue's thread at once and OnPostTask
  // has to precede OnWillExecuteTask. If the runner refuses, the client has heard of a post that
  // no run follows.
  CallOnPostTask(current, location, delay, delayed);
  const bool accepted = task_runner_->PostDelayedTask(
      location,
      mav_base::BindOnce(&RunClientTask, std::move(task), current, location,
                         delayed),
      delay);
  if (!accepted) {
    LOG(ERROR) << "DefaultDispatchQueue " << thread_->thread_name()
               << " refused a task from " << location.ToString();
  }
}

}  // namespace mavel
