// timer-lateness PERIOD_MS COUNT: runs a repeating timer of PERIOD_MS on a
// thread of its own (a mav_base::Thread with the run-loop pump) until it has
// fired COUNT times and prints "fired=N median_late_us=M p99_late_us=P". Each
// run is measured against the run before it plus the period (the next period
// starts at each run); the first against the start plus the period.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

using mav_base::TimeDelta;
using mav_base::TimeTicks;

constexpr int kMaxPeriodMs = 10000;
constexpr int kMaxCount = 100000;

// Lives on the timer's thread: the timer and the times of its runs.
class LatenessRun {
 public:
  LatenessRun(TimeDelta period, int count, mav_base::WaitableEvent* done)
      : period_(period), count_(count), done_(done) {
    runs_.reserve(static_cast<size_t>(count) + 1);
  }

  void Start() {
    runs_.push_back(TimeTicks::Now());
    timer_.Start(FROM_HERE, period_, this, &LatenessRun::OnFired);
  }

  // The lateness of each run, in microseconds.
  std::vector<int64_t> Lateness() const {
    std::vector<int64_t> late;
    for (size_t i = 1; i < runs_.size(); ++i)
      late.push_back((runs_[i] - runs_[i - 1] - period_).InMicroseconds());
    return late;
  }

 private:
  void OnFired() {
    runs_.push_back(TimeTicks::Now());
    if (static_cast<int>(runs_.size()) > count_) {
      // Nothing stays posted for a run that is over.
      timer_.AbandonAndStop();
      done_->Signal();
    }
  }

  const TimeDelta period_;
  const int count_;
  mav_base::WaitableEvent* const done_;
  std::vector<TimeTicks> runs_;
  mav_base::RepeatingTimer timer_;
};

// Nearest rank: the smallest value with at least `fraction` of the values
// at or below it.
int64_t Percentile(const std::vector<int64_t>& sorted, double fraction) {
  if (sorted.empty())
    return 0;
  size_t rank = static_cast<size_t>(fraction * sorted.size() + 0.999999);
  rank = std::clamp<size_t>(rank, 1, sorted.size());
  return sorted[rank - 1];
}

}  // namespace

int RunTimerLateness(const std::vector<std::string>& args) {
  int period_ms = 0;
  int count = 0;
  if (args.size() != 2 || !mav_base::StringToInt(args[0], &period_ms) ||
      !mav_base::StringToInt(args[1], &count) || period_ms < 1 ||
      period_ms > kMaxPeriodMs || count < 1 || count > kMaxCount) {
    return UsageError("timer-lateness");
  }

  mav_base::WaitableEvent done(
      mav_base::WaitableEvent::ResetPolicy::MANUAL,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED);
  LatenessRun run(TimeDelta::FromMilliseconds(period_ms), count, &done);
  std::vector<int64_t> late;
  {
    mav_base::Thread thread("TimerLateness");
    if (!thread.Start()) {
      fprintf(stderr, "kora-probe: the timer thread did not start\n");
      return 1;
    }
    thread.task_runner()->PostTask(
        FROM_HERE,
        mav_base::BindOnce(&LatenessRun::Start, mav_base::Unretained(&run)));
    done.Wait();
    // The thread has stopped the timer; its last run wrote before Signal.
    late = run.Lateness();
    thread.Stop();
  }
  std::sort(late.begin(), late.end());
  printf("fired=%zu median_late_us=%lld p99_late_us=%lld\n", late.size(),
         static_cast<long long>(Percentile(late, 0.5)),
         static_cast<long long>(Percentile(late, 0.99)));
  return 0;
}

}  // namespace kora_probe
