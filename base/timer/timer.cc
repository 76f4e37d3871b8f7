#include "base/timer/timer.h"

#include <utility>

#include "base/logging.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/time/tick_clock.h"

namespace mav_base {
namespace internal {

namespace {

// What the runner holds for one wake-up, by value in the posted callback:
// it runs the wake-up, or, when the runner destroys it unrun, reports the
// drop.
class PostedWakeUp {
 public:
  explicit PostedWakeUp(scoped_refptr<BaseTimerTaskInternal> task)
      : task_(std::move(task)) {}
  PostedWakeUp(PostedWakeUp&& other) = default;
  PostedWakeUp& operator=(PostedWakeUp&& other) = delete;
  ~PostedWakeUp() {
    if (task_)
      task_->OnDropped();
  }

  static void Run(PostedWakeUp wake_up) {
    // Held here while the timer runs: the task may destroy the timer.
    scoped_refptr<BaseTimerTaskInternal> task = std::move(wake_up.task_);
    task->Run();
  }

 private:
  scoped_refptr<BaseTimerTaskInternal> task_;
};

}  // namespace

BaseTimerTaskInternal::BaseTimerTaskInternal(TimerBase* timer)
    : timer_(timer),
      origin_task_runner_(SequencedTaskRunnerHandle::IsSet()
                              ? SequencedTaskRunnerHandle::Get()
                              : nullptr),
      origin_thread_(PlatformThread::CurrentId()) {}

BaseTimerTaskInternal::~BaseTimerTaskInternal() = default;

void BaseTimerTaskInternal::Run() {
  TimerBase* timer = timer_.load(std::memory_order_acquire);
  if (!timer)
    return;
  timer_.store(nullptr, std::memory_order_release);
  // Drops the timer's reference; the caller still holds one.
  timer->scheduled_task_ = nullptr;
  timer->RunScheduledTask();
}

void BaseTimerTaskInternal::Abandon() {
  timer_.store(nullptr, std::memory_order_release);
}

void BaseTimerTaskInternal::OnDropped() {
  if (is_abandoned())
    return;
  if (RunsOnTimerSequence()) {
    AbandonAndStopTimer();
    return;
  }
  // The timer may be in use on its sequence right now: stop it there. When
  // that sequence is gone too, nothing runs it any more.
  if (origin_task_runner_) {
    origin_task_runner_->PostTask(
        FROM_HERE, BindOnce(&BaseTimerTaskInternal::AbandonAndStopTimer,
                            scoped_refptr<BaseTimerTaskInternal>(this)));
  }
}

bool BaseTimerTaskInternal::RunsOnTimerSequence() const {
  if (origin_task_runner_)
    return origin_task_runner_->RunsTasksInCurrentSequence();
  return PlatformThread::CurrentId() == origin_thread_;
}

void BaseTimerTaskInternal::AbandonAndStopTimer() {
  // Still pointing at the timer means the timer still waits for this
  // wake-up (abandoning clears the pointer first).
  if (TimerBase* timer = timer_.load(std::memory_order_acquire))
    timer->AbandonAndStop();
}

TimerBase::TimerBase(const TickClock* tick_clock) : tick_clock_(tick_clock) {}

TimerBase::~TimerBase() {
  AbandonScheduledTask();
}

void TimerBase::SetTaskRunner(scoped_refptr<SequencedTaskRunner> task_runner) {
  task_runner_.swap(task_runner);
}

void TimerBase::Stop() {
  is_running_ = false;
  OnStop();
}

void TimerBase::AbandonAndStop() {
  AbandonScheduledTask();
  Stop();
}

void TimerBase::Reset() {
  // A stopped one-shot timer has dropped its task; a timer never started
  // has none. Posting would run a null task.
  if (!HasUserTask())
    return;
  if (scheduled_task_) {
    desired_run_time_ = delay_ > TimeDelta() ? Now() + delay_ : TimeTicks();
    // The posted wake-up comes first and posts again for the rest.
    if (desired_run_time_ >= scheduled_run_time_) {
      is_running_ = true;
      return;
    }
    AbandonScheduledTask();
  }
  PostNewScheduledTask(delay_);
}

void TimerBase::StartInternal(const Location& posted_from, TimeDelta delay) {
  posted_from_ = posted_from;
  delay_ = delay;
  Reset();
}

void TimerBase::PostNewScheduledTask(TimeDelta delay) {
  DCHECK(!scheduled_task_);
  is_running_ = true;
  scheduled_task_ = MakeRefCounted<BaseTimerTaskInternal>(this);
  OnceClosure wake_up =
      BindOnce(&PostedWakeUp::Run, PostedWakeUp(scheduled_task_));
  // The times are set before posting: a refused post stops the timer from
  // inside the post, and the timer must be consistent by then.
  if (delay > TimeDelta()) {
    scheduled_run_time_ = desired_run_time_ = Now() + delay;
    GetTaskRunner()->PostDelayedTask(posted_from_, std::move(wake_up), delay);
  } else {
    scheduled_run_time_ = desired_run_time_ = TimeTicks();
    GetTaskRunner()->PostTask(posted_from_, std::move(wake_up));
  }
}

TimeTicks TimerBase::Now() const {
  return tick_clock_ ? tick_clock_->NowTicks() : TimeTicks::Now();
}

const scoped_refptr<SequencedTaskRunner>& TimerBase::GetTaskRunner() const {
  return task_runner_ ? task_runner_ : SequencedTaskRunnerHandle::Get();
}

void TimerBase::AbandonScheduledTask() {
  if (scheduled_task_) {
    scheduled_task_->Abandon();
    scheduled_task_ = nullptr;
  }
}

void TimerBase::RunScheduledTask() {
  if (!is_running_)
    return;
  // Restarted with a later deadline while the wake-up was posted.
  if (desired_run_time_ > scheduled_run_time_) {
    const TimeTicks now = Now();
    if (now < desired_run_time_) {
      PostNewScheduledTask(desired_run_time_ - now);
      return;
    }
  }
  RunUserTask();
  // `this` may be gone.
}

}  // namespace internal

OneShotTimer::OneShotTimer() : OneShotTimer(nullptr) {}

OneShotTimer::OneShotTimer(const TickClock* tick_clock)
    : TimerBase(tick_clock) {}

OneShotTimer::~OneShotTimer() = default;

void OneShotTimer::Start(const Location& posted_from,
                         TimeDelta delay,
                         OnceClosure user_task) {
  user_task_ = std::move(user_task);
  StartInternal(posted_from, delay);
}

void OneShotTimer::OnStop() {
  user_task_.Reset();
}

void OneShotTimer::RunUserTask() {
  // Taken out first: the task may restart or destroy the timer.
  OnceClosure task = std::move(user_task_);
  Stop();
  DCHECK(task);
  std::move(task).Run();
}

bool OneShotTimer::HasUserTask() const {
  return !user_task_.is_null();
}

RepeatingTimer::RepeatingTimer() : RepeatingTimer(nullptr) {}

RepeatingTimer::RepeatingTimer(const TickClock* tick_clock)
    : TimerBase(tick_clock) {}

RepeatingTimer::~RepeatingTimer() = default;

void RepeatingTimer::Start(const Location& posted_from,
                           TimeDelta delay,
                           RepeatingClosure user_task) {
  if (delay <= TimeDelta()) {
    LOG(ERROR) << "RepeatingTimer started with a period of "
               << delay.InMicroseconds() << " us from "
               << posted_from.ToString()
               << ": refused, the timer stays stopped";
    Stop();
    return;
  }
  user_task_ = std::move(user_task);
  StartInternal(posted_from, delay);
}

void RepeatingTimer::OnStop() {}

void RepeatingTimer::RunUserTask() {
  // A copy: the timer may be stopped, restarted or destroyed by the task,
  // and the stored callback with it, while the task runs.
  RepeatingClosure task = user_task_;
  PostNewScheduledTask(GetCurrentDelay());
  task.Run();
}

bool RepeatingTimer::HasUserTask() const {
  return !user_task_.is_null();
}

}  // namespace mav_base
