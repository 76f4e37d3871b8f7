// What the timer tests share: a sequence manager bound on the test's thread
// to the test pump, which moves the test clock to each delayed task instead
// of sleeping, and a runner that counts the wake-ups a timer posts.
#ifndef BASE_TIMER_TEST_TIMER_TEST_SUPPORT_H_
#define BASE_TIMER_TEST_TIMER_TEST_SUPPORT_H_

#include <atomic>
#include <memory>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "testing/test_message_pump.h"

namespace mav_base {
namespace timer_test {

// Forwards to another runner and counts what it is given.
class CountingTaskRunner : public SequencedTaskRunner {
 public:
  explicit CountingTaskRunner(scoped_refptr<SequencedTaskRunner> target)
      : target_(std::move(target)) {}

  bool PostDelayedTask(const Location& from_here,
                       OnceClosure task,
                       TimeDelta delay) override {
    ++posts_;
    last_delay_us_ = delay.InMicroseconds();
    return target_->PostDelayedTask(from_here, std::move(task), delay);
  }
  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure task,
                                  TimeDelta delay) override {
    ++posts_;
    return target_->PostNonNestableDelayedTask(from_here, std::move(task),
                                               delay);
  }
  bool RunsTasksInCurrentSequence() const override {
    return target_->RunsTasksInCurrentSequence();
  }

  int posts() const { return posts_.load(); }
  TimeDelta last_delay() const {
    return TimeDelta::FromMicroseconds(last_delay_us_.load());
  }

 private:
  ~CountingTaskRunner() override = default;

  const scoped_refptr<SequencedTaskRunner> target_;
  std::atomic<int> posts_{0};
  std::atomic<int64_t> last_delay_us_{0};
};

class TimerTestBase : public testing::Test {
 public:
  void SetUp() override {
    auto pump = std::make_unique<TestMessagePump>(&clock_);
    manager_ = sequence_manager::internal::SequenceManagerImpl::CreateUnbound(
        sequence_manager::SequenceManager::Settings::Builder()
            .SetTickClock(&clock_)
            .Build());
    manager_->BindToMessagePump(std::move(pump));
    queue_ = manager_->CreateTaskQueue(
        sequence_manager::TaskQueue::Spec("default_tq"));
    manager_->SetDefaultTaskRunner(queue_->task_runner());
    counting_runner_ =
        MakeRefCounted<CountingTaskRunner>(queue_->task_runner());
  }

  void TearDown() override {
    counting_runner_ = nullptr;
    queue_ = nullptr;
    manager_.reset();
  }

  // Runs the tasks due in the next `delta` of test time, then stops with
  // the clock at exactly now + `delta`. Pick `delta` off the timer's
  // deadlines: a task due at the very end may or may not run.
  void RunFor(TimeDelta delta) {
    const TimeTicks end = clock_.NowTicks() + delta;
    RunLoop run_loop;
    runner()->PostDelayedTask(
        FROM_HERE, BindOnce(&RunLoop::Quit, Unretained(&run_loop)), delta);
    run_loop.Run();
    EXPECT_EQ(clock_.NowTicks(), end);
  }

  // Runs every task left, delayed ones included.
  void RunUntilIdle() {
    RunLoop run_loop;
    run_loop.QuitWhenIdle();
    run_loop.Run();
  }

  // Test time since SetUp.
  TimeDelta Elapsed() const { return clock_.NowTicks() - start_; }

  const scoped_refptr<SingleThreadTaskRunner>& runner() const {
    return queue_->task_runner();
  }

  SimpleTestTickClock clock_;
  const TimeTicks start_ = clock_.NowTicks();
  std::unique_ptr<sequence_manager::internal::SequenceManagerImpl> manager_;
  scoped_refptr<sequence_manager::TaskQueue> queue_;
  scoped_refptr<CountingTaskRunner> counting_runner_;
};

inline TimeDelta Ms(int64_t ms) {
  return TimeDelta::FromMilliseconds(ms);
}

}  // namespace timer_test
}  // namespace mav_base

#endif  // BASE_TIMER_TEST_TIMER_TEST_SUPPORT_H_
