// Test helper: a sequenced runner in front of the mock-time task runner
// that runs the one task due at a given virtual time late, as a busy
// sequence would. Used by the muted producer's tests and kora-probe's
// muted-audio. Same threading as the runner behind it.
#ifndef VEXA_AUDIO_TEST_LATE_TASK_RUNNER_H_
#define VEXA_AUDIO_TEST_LATE_TASK_RUNNER_H_

#include <stdint.h>

#include <utility>

#include "base/task/sequenced_task_runner.h"
#include "testing/mock_time_task_runner.h"

namespace vexa {
namespace test {

// Delays the task due at `late_at` (virtual ms since the runner was made)
// by `late_by` ms.
class LateTaskRunner : public mav_base::SequencedTaskRunner {
 public:
  explicit LateTaskRunner(scoped_refptr<mav_base::MockTimeTaskRunner> runner)
      : runner_(std::move(runner)), origin_(runner_->NowTicks()) {}

  void SetLate(int64_t at_ms, int64_t by_ms) {
    late_at_ = at_ms;
    late_by_ = by_ms;
  }

  bool PostDelayedTask(const mav_base::Location& from_here,
                       mav_base::OnceClosure task,
                       mav_base::TimeDelta delay) override {
    const int64_t due = (runner_->NowTicks() + delay - origin_).InMilliseconds();
    if (late_by_ && due == late_at_) {
      delay += mav_base::TimeDelta::FromMilliseconds(late_by_);
      late_by_ = 0;
    }
    return runner_->PostDelayedTask(from_here, std::move(task), delay);
  }
  bool PostNonNestableDelayedTask(const mav_base::Location& from_here,
                                  mav_base::OnceClosure task,
                                  mav_base::TimeDelta delay) override {
    return PostDelayedTask(from_here, std::move(task), delay);
  }
  bool RunsTasksInCurrentSequence() const override {
    return runner_->RunsTasksInCurrentSequence();
  }

 private:
  ~LateTaskRunner() override = default;

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  const mav_base::TimeTicks origin_;
  int64_t late_at_ = 0;
  int64_t late_by_ = 0;
};

}  // namespace test
}  // namespace vexa

#endif  // VEXA_AUDIO_TEST_LATE_TASK_RUNNER_H_
