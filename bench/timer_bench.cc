// Lateness of a 5 ms repeating timer on a mav_base::Thread (pump types 0
// and 3), against a bare timerfd loop on the same machine. Every wake-up is
// measured against the one before it plus the period (the next period
// starts at each wake-up). Reports the median and the 99th percentile in
// microseconds. The target: the timer's median within 1.5x the bare loop's.
//
// On a loaded machine the medians drift from one second to the next, so
// BM_TimerAgainstBareLoop alternates short rounds of both and reports the
// ratio of their medians, measured under the same conditions.
#include <stdint.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "benchmark/benchmark.h"

namespace {

using mav_base::TimeDelta;
using mav_base::TimeTicks;

constexpr int kPeriodMs = 5;
constexpr int kRuns = 400;
// BM_TimerAgainstBareLoop: kRounds rounds of kRunsPerRound wake-ups each.
constexpr int kRounds = 10;
constexpr int kRunsPerRound = 50;

TimeDelta Period() {
  return TimeDelta::FromMilliseconds(kPeriodMs);
}

int64_t Median(std::vector<int64_t> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void ReportLateness(benchmark::State& state, std::vector<int64_t> late) {
  if (late.empty())
    return;
  std::sort(late.begin(), late.end());
  state.counters["fired"] = static_cast<double>(late.size());
  state.counters["median_late_us"] = static_cast<double>(late[late.size() / 2]);
  state.counters["p99_late_us"] = static_cast<double>(
      late[std::min(late.size() - 1, (late.size() * 99 + 99) / 100 - 1)]);
}

std::vector<int64_t> LatenessOf(const std::vector<TimeTicks>& runs) {
  std::vector<int64_t> late;
  for (size_t i = 1; i < runs.size(); ++i)
    late.push_back((runs[i] - runs[i - 1] - Period()).InMicroseconds());
  return late;
}

// The reference: a timerfd re-armed for one period at each wake-up, waited
// for with epoll, on the calling thread.
class BareTimerfdLoop {
 public:
  BareTimerfdLoop()
      : tfd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)),
        epfd_(epoll_create1(EPOLL_CLOEXEC)) {
    epoll_event ev = {};
    ev.events = EPOLLIN;
    epoll_ctl(epfd_, EPOLL_CTL_ADD, tfd_, &ev);
  }
  ~BareTimerfdLoop() {
    close(epfd_);
    close(tfd_);
  }

  std::vector<int64_t> Run(int count) {
    std::vector<TimeTicks> runs;
    runs.reserve(static_cast<size_t>(count) + 1);
    runs.push_back(TimeTicks::Now());
    for (int i = 0; i < count; ++i) {
      itimerspec arm = {};
      arm.it_value.tv_nsec = kPeriodMs * 1000000L;
      timerfd_settime(tfd_, 0, &arm, nullptr);
      epoll_event out;
      while (epoll_wait(epfd_, &out, 1, -1) != 1) {
      }
      uint64_t expirations;
      while (read(tfd_, &expirations, sizeof(expirations)) < 0) {
      }
      runs.push_back(TimeTicks::Now());
    }
    return LatenessOf(runs);
  }

 private:
  const int tfd_;
  const int epfd_;
};

// A repeating timer run `count` times on `thread`; lives there from Start
// on.
class TimedRuns {
 public:
  explicit TimedRuns(int count) : count_(count) {
    runs_.reserve(static_cast<size_t>(count) + 1);
  }

  static std::vector<int64_t> RunOn(mav_base::Thread* thread, int count) {
    TimedRuns runs(count);
    thread->task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&TimedRuns::Start, mav_base::Unretained(&runs)));
    runs.done_.Wait();
    return LatenessOf(runs.runs_);
  }

 private:
  void Start() {
    runs_.push_back(TimeTicks::Now());
    timer_.Start(FROM_HERE, Period(), this, &TimedRuns::OnFired);
  }

  void OnFired() {
    runs_.push_back(TimeTicks::Now());
    if (static_cast<int>(runs_.size()) > count_) {
      timer_.AbandonAndStop();
      done_.Signal();
    }
  }

  const int count_;
  std::vector<TimeTicks> runs_;
  mav_base::WaitableEvent done_;
  mav_base::RepeatingTimer timer_;
};

bool StartThread(benchmark::State& state, mav_base::Thread* thread) {
  if (thread->StartWithOptions(mav_base::Thread::Options(
          static_cast<mav_base::MessagePumpType>(state.range(0)), 0))) {
    return true;
  }
  state.SkipWithError("the timer thread did not start");
  return false;
}

void BM_BareTimerfdLoop(benchmark::State& state) {
  BareTimerfdLoop loop;
  std::vector<int64_t> late;
  for (auto _ : state)
    late = loop.Run(kRuns);
  ReportLateness(state, std::move(late));
}

// Argument: the pump type (0 the run-loop pump, 3 the kqueue I/O pump).
void BM_RepeatingTimer(benchmark::State& state) {
  mav_base::Thread thread("TimerBench");
  if (!StartThread(state, &thread))
    return;
  std::vector<int64_t> late;
  for (auto _ : state)
    late = TimedRuns::RunOn(&thread, kRuns);
  thread.Stop();
  ReportLateness(state, std::move(late));
}

// The same thread and pump without the timer: each task posts the next one
// a period later. Tells the timer's own cost from the thread's.
class DelayedTaskChain {
 public:
  static std::vector<int64_t> RunOn(mav_base::Thread* thread, int count) {
    DelayedTaskChain chain(thread->task_runner(), count);
    chain.runner_->PostTask(FROM_HERE,
                            mav_base::BindOnce(&DelayedTaskChain::Step,
                                               mav_base::Unretained(&chain)));
    chain.done_.Wait();
    return LatenessOf(chain.runs_);
  }

 private:
  DelayedTaskChain(
      mav_base::scoped_refptr<mav_base::SingleThreadTaskRunner> runner,
      int count)
      : runner_(std::move(runner)), count_(count) {
    runs_.reserve(static_cast<size_t>(count) + 1);
  }

  void Step() {
    runs_.push_back(TimeTicks::Now());
    if (static_cast<int>(runs_.size()) > count_) {
      done_.Signal();
      return;
    }
    runner_->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&DelayedTaskChain::Step, mav_base::Unretained(this)),
        Period());
  }

  const mav_base::scoped_refptr<mav_base::SingleThreadTaskRunner> runner_;
  const int count_;
  std::vector<TimeTicks> runs_;
  mav_base::WaitableEvent done_;
};

void BM_DelayedTaskChain(benchmark::State& state) {
  mav_base::Thread thread("TimerBench");
  if (!StartThread(state, &thread))
    return;
  std::vector<int64_t> late;
  for (auto _ : state)
    late = DelayedTaskChain::RunOn(&thread, kRuns);
  thread.Stop();
  ReportLateness(state, std::move(late));
}

// Alternating rounds of the bare loop, the task chain and the timer; the
// ratio is the timer's median over the bare loop's.
void BM_TimerAgainstBareLoop(benchmark::State& state) {
  mav_base::Thread thread("TimerBench");
  if (!StartThread(state, &thread))
    return;
  BareTimerfdLoop loop;
  std::vector<int64_t> bare;
  std::vector<int64_t> chain;
  std::vector<int64_t> timer;
  auto append = [](std::vector<int64_t>* to, std::vector<int64_t> from) {
    to->insert(to->end(), from.begin(), from.end());
  };
  for (auto _ : state) {
    bare.clear();
    chain.clear();
    timer.clear();
    for (int round = 0; round < kRounds; ++round) {
      append(&bare, loop.Run(kRunsPerRound));
      append(&chain, DelayedTaskChain::RunOn(&thread, kRunsPerRound));
      append(&timer, TimedRuns::RunOn(&thread, kRunsPerRound));
    }
  }
  thread.Stop();
  const double bare_median = static_cast<double>(Median(bare));
  state.counters["bare_median_us"] = bare_median;
  state.counters["chain_median_us"] = static_cast<double>(Median(chain));
  state.counters["timer_median_us"] = static_cast<double>(Median(timer));
  state.counters["ratio"] =
      bare_median > 0 ? static_cast<double>(Median(timer)) / bare_median : 0;
}

}  // namespace

BENCHMARK(BM_BareTimerfdLoop)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatingTimer)
    ->Arg(0)
    ->Arg(3)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelayedTaskChain)
    ->Arg(0)
    ->Arg(3)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerAgainstBareLoop)
    ->Arg(0)
    ->Arg(3)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
