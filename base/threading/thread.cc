#include "base/threading/thread.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/simple_task_executor.h"
#include "base/threading/thread_local.h"

namespace mav_base {

namespace {

// The Thread whose platform thread is the calling one, if any.
ThreadLocalPointer<Thread>& CurrentThreadObject() {
  static ThreadLocalPointer<Thread>* const current =
      new ThreadLocalPointer<Thread>;
  return *current;
}

// The built-in delegate: a sequence manager with one default queue on a
// pump made by the factory once the thread runs.
class SequenceManagerThreadDelegate : public Thread::Delegate {
 public:
  using MessagePumpFactory = OnceCallback<std::unique_ptr<MessagePump>()>;

  SequenceManagerThreadDelegate(MessagePumpType message_pump_type,
                                MessagePumpFactory message_pump_factory)
      : sequence_manager_(sequence_manager::CreateUnboundSequenceManager(
            sequence_manager::SequenceManager::Settings::Builder()
                .SetMessagePumpType(message_pump_type)
                .Build())),
        default_task_queue_(sequence_manager_->CreateTaskQueue(
            sequence_manager::TaskQueue::Spec("default_tq"))),
        message_pump_factory_(std::move(message_pump_factory)) {
    sequence_manager_->SetDefaultTaskRunner(GetDefaultTaskRunner());
  }
  SequenceManagerThreadDelegate(const SequenceManagerThreadDelegate&) = delete;
  SequenceManagerThreadDelegate& operator=(
      const SequenceManagerThreadDelegate&) = delete;
  // Members go in reverse: the executor is uninstalled, then the factory,
  // the queue and the manager (with the tasks it still holds) go.
  ~SequenceManagerThreadDelegate() override = default;

  scoped_refptr<SingleThreadTaskRunner> GetDefaultTaskRunner() override {
    return default_task_queue_->task_runner();
  }

  void BindToCurrentThread(TimerSlack timer_slack) override {
    sequence_manager_->BindToMessagePump(
        std::move(message_pump_factory_).Run());
    sequence_manager_->SetTimerSlack(timer_slack);
    simple_task_executor_ = std::make_unique<SimpleTaskExecutor>(
        sequence_manager_.get(), GetDefaultTaskRunner());
  }

  void StopAcceptingTasks() override {
    default_task_queue_->StopAcceptingTasks();
  }

 private:
  const std::unique_ptr<sequence_manager::SequenceManager> sequence_manager_;
  scoped_refptr<sequence_manager::TaskQueue> default_task_queue_;
  MessagePumpFactory message_pump_factory_;
  std::unique_ptr<SimpleTaskExecutor> simple_task_executor_;
};

}  // namespace

Thread::Options::Options() = default;

Thread::Options::Options(MessagePumpType type, size_t size)
    : message_pump_type(type), stack_size(size) {}

Thread::Options::Options(const Options& other) = default;
Thread::Options& Thread::Options::operator=(const Options& other) = default;
Thread::Options::~Options() = default;

Thread::Thread(const std::string& name)
    : id_event_(WaitableEvent::ResetPolicy::MANUAL,
                WaitableEvent::InitialState::NOT_SIGNALED),
      name_(name),
      start_event_(WaitableEvent::ResetPolicy::MANUAL,
                   WaitableEvent::InitialState::NOT_SIGNALED) {}

Thread::~Thread() {
  CHECK(!IsOnThread()) << "a Thread may not be destroyed on its own thread";
  Stop();
}

bool Thread::Start() {
  return StartWithOptions(Options());
}

bool Thread::StartWithOptions(const Options& options) {
  DCHECK(!IsOnThread());
  id_event_.Reset();
  id_ = kInvalidThreadId;
  timer_slack_ = options.timer_slack;

  std::unique_ptr<Delegate> delegate;
  if (options.delegate) {
    delegate.reset(options.delegate);
  } else if (!options.message_pump_factory.is_null()) {
    delegate = std::make_unique<SequenceManagerThreadDelegate>(
        MessagePumpType::CUSTOM, options.message_pump_factory);
  } else {
    const MessagePumpType type = options.message_pump_type;
    delegate = std::make_unique<SequenceManagerThreadDelegate>(
        type, BindOnce(&MessagePump::Create, type));
  }
  scoped_refptr<SingleThreadTaskRunner> task_runner =
      delegate->GetDefaultTaskRunner();

  {
    AutoLock lock(running_lock_);
    // The delegate lives until the thread ends: one left means a thread
    // that still runs.
    DCHECK(!delegate_) << "Thread " << name_ << " started twice";
    delegate_ = std::move(delegate);
    task_runner_ = std::move(task_runner);
    stopping_ = false;
  }

  start_event_.Reset();

  AutoLock lock(thread_lock_);
  const bool success =
      options.joinable
          ? PlatformThread::CreateWithPriority(options.stack_size, this,
                                               &thread_, options.priority)
          : PlatformThread::CreateNonJoinableWithPriority(
                options.stack_size, this, options.priority);
  if (!success) {
    // No thread will run the queue: drop the delegate here, so that its
    // runner refuses every post instead of keeping tasks nobody runs.
    std::unique_ptr<Delegate> unused_delegate;
    {
      AutoLock running_lock(running_lock_);
      unused_delegate = std::move(delegate_);
    }
    return false;
  }
  joinable_ = options.joinable;
  return true;
}

void Thread::Stop() {
  if (IsOnThread()) {
    LOG(ERROR) << "Thread::Stop() refused on the thread itself: " << name_;
    return;
  }

  AutoLock lock(thread_lock_);
  StopSoon();

  // A non-joinable thread has no handle: it was only asked to quit.
  if (thread_.is_null())
    return;

  PlatformThread::Join(thread_);
  thread_ = PlatformThreadHandle();

  AutoLock running_lock(running_lock_);
  stopping_ = false;
}

void Thread::StopSoon() {
  scoped_refptr<SingleThreadTaskRunner> task_runner;
  {
    AutoLock lock(running_lock_);
    if (stopping_ || !delegate_)
      return;
    stopping_ = true;
    task_runner = task_runner_;
  }
  // Refused once the thread's loop has ended by itself: nothing to stop.
  task_runner->PostTask(FROM_HERE,
                        BindOnce(&Thread::ThreadQuitHelper, Unretained(this)));
}

bool Thread::IsRunning() const {
  AutoLock lock(running_lock_);
  // Until the thread reaches its loop, a started thread counts as running.
  if (delegate_ && !stopping_)
    return true;
  return running_;
}

scoped_refptr<SingleThreadTaskRunner> Thread::task_runner() const {
  AutoLock lock(running_lock_);
  return task_runner_;
}

PlatformThreadId Thread::GetThreadId() const {
  id_event_.Wait();
  return id_.load();
}

void Thread::Run(RunLoop* run_loop) {
  run_loop->Run();
}

bool Thread::IsOnThread() const {
  return CurrentThreadObject().Get() == this;
}

void Thread::ThreadQuitHelper() {
  DCHECK(run_loop_);
  run_loop_->QuitWhenIdle();
}

void Thread::ThreadMain() {
  id_ = PlatformThread::CurrentId();
  id_event_.Signal();
  CurrentThreadObject().Set(this);

  PlatformThread::SetName(name_);

  Delegate* delegate = nullptr;
  {
    AutoLock lock(running_lock_);
    delegate = delegate_.get();
  }
  delegate->BindToCurrentThread(timer_slack_);

  Init();

  {
    AutoLock lock(running_lock_);
    running_ = true;
  }
  start_event_.Signal();

  {
    RunLoop run_loop;
    run_loop_ = &run_loop;
    Run(run_loop_);

    // Posts that raced the end of the loop were accepted: they run now,
    // while later ones are refused.
    delegate->StopAcceptingTasks();
    {
      RunLoop drain;
      drain.QuitWhenIdle();
      drain.Run();
    }

    {
      AutoLock lock(running_lock_);
      running_ = false;
    }
    CleanUp();
    run_loop_ = nullptr;

    // Destroyed here, on the thread: delayed tasks not yet due go unrun. Once
    // the lock is released a non-joinable Thread may be gone: nothing of it
    // is touched afterwards.
    std::unique_ptr<Delegate> delegate_to_destroy;
    {
      AutoLock lock(running_lock_);
      delegate_to_destroy = std::move(delegate_);
      task_runner_ = nullptr;
    }
    delegate_to_destroy.reset();
  }

  CurrentThreadObject().Set(nullptr);
}

}  // namespace mav_base
