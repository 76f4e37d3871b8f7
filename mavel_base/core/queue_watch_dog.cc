/*
 * Gives each watched queue an analyzer, filed under the queue's address and installed as the
 * queue's client. A repeating run on the work queue sets the pace and hands the measuring to the
 * analysis queue; both queues are created at the first accepted watch and shared by all analyzers.
 * With manual ticks the repeating run is left out and TickForTesting takes its place.
 */
#include "mavel_base/core/queue_watch_dog.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "mavel_base/core/default_dispatch_queue.h"
#include "mavel_base/core/queue_status_analyzer.h"
#include "mavel_base/core/repeat_run.h"

namespace core {

namespace {

constexpr char kWorkQueueName[] = "mavel_WatchDog_work_queue";
constexpr char kAnalysisQueueName[] = "mavel_WatchDog_analyze_queue";
constexpr mav_base::TimeDelta kMaxTickInterval =
    mav_base::TimeDelta::FromSeconds(2);

// The address identifies a queue without keeping it alive, so an entry can outlast its queue.
uint64_t QueueKey(const mavel::DispatchQueue* queue) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(queue));
}

}  // namespace

QueueWatchDog::QueueWatchDog(std::weak_ptr<Observer> observer)
    : QueueWatchDog(std::move(observer), nullptr, false) {}

QueueWatchDog::QueueWatchDog(std::weak_ptr<Observer> observer,
                             const mav_base::TickClock* clock,
                             bool manual_ticks)
    : observer_(std::move(observer)),
      clock_(clock),
      manual_ticks_(manual_ticks) {}

QueueWatchDog::~QueueWatchDog() = default;

void QueueWatchDog::StartWatchQueue(std::weak_ptr<mavel::DispatchQueue> queue,
                                    const Option& option,
                                    mav_base::TimeDelta period) {
  if (option == kNone)
    return;
  // The strong reference keeps the queue alive, and its address taken, until this call returns.
  std::shared_ptr<mavel::DispatchQueue> watched = queue.lock();
  if (!watched || period.is_zero())
    return;

  std::lock_guard<std::mutex> lock(mutex_);
  if (!work_queue_) {
    work_queue_ = std::make_shared<mavel::DefaultDispatchQueue>(
        kWorkQueueName, mav_base::Thread::Options());
  }
  if (!analysis_queue_) {
    analysis_queue_ = std::make_shared<mavel::DefaultDispatchQueue>(
        kAnalysisQueueName, mav_base::Thread::Options());
  }
  // The lookup creates an empty entry for a new queue. For a live queue already filed, the call
  // changes nothing: the first option and period stay in force.
  std::shared_ptr<QueueStatusAnalyzer>& filed =
      analyzers_[QueueKey(watched.get())];
  // An analyzer whose queue has gone leaves its address free for a new
  // queue, which is then watched in its own right.
  if (filed && !filed->queue().expired())
    return;
  // weak_from_this gives an empty pointer unless the watchdog is held by a shared_ptr, and the
  // analyzer would then report nothing.
  filed = std::make_shared<QueueStatusAnalyzer>(analysis_queue_, queue, option,
                                                period, weak_from_this(),
                                                observer_, clock_);
  ResetWatchTasks(filed);
}

void QueueWatchDog::ResetWatchTasks(
    std::shared_ptr<QueueStatusAnalyzer> analyzer) {
  std::shared_ptr<mavel::DispatchQueue> queue = analyzer->queue().lock();
  if (!queue)
    return;
  queue->SetClient(analyzer);
  // Sets the period's start before the first tick can be posted, since the analysis reads it
  // without a lock.
  analyzer->StartAnalyze();
  if (manual_ticks_ || !work_queue_)
    return;
  // Weak references let the repeating run outlive the queue and the analyzer without holding on to
  // either.
  std::weak_ptr<mavel::DispatchQueue> weak_queue = queue;
  std::weak_ptr<QueueStatusAnalyzer> weak_analyzer = analyzer;
  RepeatRun(
      work_queue_, FROM_HERE,
      [weak_queue, weak_analyzer] {
        std::shared_ptr<QueueStatusAnalyzer> alive = weak_analyzer.lock();
        if (!alive || weak_queue.expired())
          return false;
        alive->AnalyzeCurrentPeriod();
        return true;
      },
      TickInterval(analyzer->period()));
}

// static
const char* QueueWatchDog::OptionToString(const Option& option) {
  // Compares the whole value, so a combination of bits other than kAll gives "Unknown".
  switch (option) {
    case kNone:
      return "None";
    case kANR:
      return "ANR";
    case kLoad:
      return "Load";
    case kPendingTaskCount:
      return "PendingTaskCount";
    case kPostIntervalSmoothness:
      return "PostIntervalSmoothness";
    case kExecutionDelay:
      return "ExecutionDelay";
    case kMaxTaskCost:
      return "MaxTaskCost";
    case kAvgTaskCost:
      return "AvgTaskCost";
    case kAll:
      return "All";
  }
  return "Unknown";
}

// static
bool QueueWatchDog::ContainsExpectedOption(const Option& option,
                                           const Option& expected) {
  // One shared bit is enough; expected need not be contained in full.
  return (option & expected) != 0;
}

// static
mav_base::TimeDelta QueueWatchDog::TickInterval(mav_base::TimeDelta period) {
  // A period of 3 s ticks every 1.5 s, one of 10 s every 2 s.
  return std::min(period / 2, kMaxTickInterval);
}

void QueueWatchDog::TickForTesting() {
  std::vector<std::shared_ptr<QueueStatusAnalyzer>> analyzers;
  std::shared_ptr<mavel::DispatchQueue> analysis_queue;
  {
    // The analyzers are copied so that the mutex is not held while waiting below.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : analyzers_)
      analyzers.push_back(entry.second);
    analysis_queue = analysis_queue_;
  }
  for (const std::shared_ptr<QueueStatusAnalyzer>& analyzer : analyzers) {
    if (!analyzer->queue().expired())
      analyzer->AnalyzeCurrentPeriod();
  }
  // Still null when no queue has been accepted for watching.
  if (!analysis_queue)
    return;
  mav_base::WaitableEvent done(
      mav_base::WaitableEvent::ResetPolicy::MANUAL,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED);
  // Posted after the analyses, so with tasks run in order the signal means they are done. The wait
  // keeps the event on the stack alive until then.
  analysis_queue->ForceAsync(
      FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                    mav_base::Unretained(&done)));
  done.Wait();
}

}  // namespace core
