/*
 * Ties a queue handle to the implementation that does the queueing, and decides how that
 * implementation ends. The constructor copies out what must outlast it: the runner, the name, the
 * thread and a weak pointer to the manager. Both shutdown paths empty the handle through
 * TakeTaskQueueImpl() and pass the implementation to a living manager; with no manager left, or
 * when graceful shutdown finds it already unregistered, it is destroyed on the spot.
 */
#include "base/task/sequence_manager/task_queue.h"

#include <utility>

#include "base/logging.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/time/time.h"

namespace mav_base {
namespace sequence_manager {

namespace {

// The runner of a queue without an implementation: refuses every task.
class NullTaskRunner final : public SingleThreadTaskRunner {
 public:
  NullTaskRunner()
      : associated_thread_(internal::AssociatedThreadId::CreateBound()) {}

  bool PostDelayedTask(const Location& location,
                       OnceClosure callback,
                       TimeDelta delay) override {
    return false;
  }

  bool PostNonNestableDelayedTask(const Location& location,
                                  OnceClosure callback,
                                  TimeDelta delay) override {
    return false;
  }

  bool RunsTasksInCurrentSequence() const override {
    return associated_thread_->IsBoundToCurrentThread();
  }

 private:
  ~NullTaskRunner() override = default;

  const scoped_refptr<internal::AssociatedThreadId> associated_thread_;
};

scoped_refptr<SingleThreadTaskRunner> CreateNullTaskRunner() {
  return MakeRefCounted<NullTaskRunner>();
}

}  // namespace

void TaskQueue::TaskTiming::RecordTaskStart(LazyNow* now) {
  DCHECK_EQ(State::NotStarted, state_);
  state_ = State::Running;
  if (has_wall_time())
    start_time_ = now->Now();
  if (has_thread_time())
    start_thread_time_ = ThreadTicks::Now();
}

void TaskQueue::TaskTiming::RecordTaskEnd(LazyNow* now) {
  DCHECK(state_ == State::Running || state_ == State::Finished);
  // A second end is ignored, so the first recorded end time stands when two callers both record
  // it.
  if (state_ == State::Finished)
    return;
  state_ = State::Finished;
  if (has_wall_time())
    end_time_ = now->Now();
  if (has_thread_time())
    end_thread_time_ = ThreadTicks::Now();
}

// impl_ takes the pointer first and the other members read it from there, so impl_ has to stay
// declared ahead of them.
TaskQueue::TaskQueue(std::unique_ptr<internal::TaskQueueImpl> impl,
                     const TaskQueue::Spec& spec)
    : impl_(std::move(impl)),
      sequence_manager_(impl_ && impl_->sequence_manager()
                            ? impl_->GetSequenceManagerWeakPtr()
                            : WeakPtr<internal::SequenceManagerImpl>()),
      associated_thread_(impl_ ? impl_->associated_thread()
                               : internal::AssociatedThreadId::CreateUnbound()),
      default_task_runner_(impl_ ? impl_->CreateTaskRunner(0)
                                 : CreateNullTaskRunner()),
      name_(impl_ ? impl_->GetName() : "") {}

TaskQueue::~TaskQueue() {
  ShutdownTaskQueueGracefully();
}

void TaskQueue::ShutdownTaskQueueGracefully() {
  // The queue keeps running its tasks until it is empty.
  if (!impl_)
    return;
  if (impl_->IsUnregistered() || !sequence_manager_) {
    // The manager went first and unregistered it already.
    TakeTaskQueueImpl();
    return;
  }
  // The implementation lives on in the manager to run its remaining tasks, so it must stop calling
  // an observer that may go with the owner.
  impl_->SetObserver(nullptr);
  sequence_manager_->ShutdownTaskQueueGracefully(TakeTaskQueueImpl());
}

void TaskQueue::ShutdownTaskQueue() {
  if (!impl_)
    return;
  if (!sequence_manager_) {
    // The returned pointer is dropped, which destroys the implementation and the tasks still in
    // it.
    TakeTaskQueueImpl();
    return;
  }
  // The handlers are cleared while impl_ is still held; the hand-over below leaves it null.
  impl_->SetOnTaskStartedHandler(
      internal::TaskQueueImpl::OnTaskStartedHandler());
  impl_->SetOnTaskCompletedHandler(
      internal::TaskQueueImpl::OnTaskCompletedHandler());
  sequence_manager_->UnregisterTaskQueueImpl(TakeTaskQueueImpl());
}

void TaskQueue::StopAcceptingTasks() {
  if (impl_)
    impl_->StopAcceptingTasks();
}

const char* TaskQueue::GetName() const {
  return name_;
}

std::unique_ptr<internal::TaskQueueImpl> TaskQueue::TakeTaskQueueImpl() {
  AutoLock lock(impl_lock_);
  return std::move(impl_);
}

}  // namespace sequence_manager
}  // namespace mav_base
