/*
 * Drives the message-pump thread controller by hand, with a fake pump below it, a fake task source
 * above it and a clock that moves when a test advances it. Requests go from the test through the
 * controller to the pump, which merely records them; work goes the other way, from a pass started
 * by the test to the tasks in the source. The pump is handed over in a separate binding step, so
 * requests made before binding can be tested too. Passes are started either directly on the
 * controller or from inside Run(), through a callback set on the pump.
 */
#include "base/task/sequence_manager/thread_controller_with_message_pump_impl.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/task/sequence_manager/sequenced_task_source.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {
namespace {

// Records what the controller asks of it; Run() hands over to the test.
class FakeMessagePump : public MessagePump {
 public:
  // Returns as soon as the callback does, so there is no real loop: the test decides how many
  // passes take place. Without a callback it returns at once.
  void Run(Delegate* delegate) override {
    if (on_run)
      on_run(delegate);
  }
  // Counts the request and stops nothing; a callback in progress carries on after it.
  void Quit() override { ++quit_count; }
  void ScheduleWork() override { ++schedule_work_count; }
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override {
    delayed_work_times.push_back(delayed_work_time);
  }

  std::function<void(Delegate*)> on_run;
  int quit_count = 0;
  // Atomic because one test makes the controller request work from eight threads at once. The
  // other records are touched from the test's own thread.
  std::atomic<int> schedule_work_count{0};
  std::vector<TimeTicks> delayed_work_times;
};

// A queue of tasks and an optional next delayed time.
class FakeTaskSource : public SequencedTaskSource {
 public:
  PendingTask* SelectNextTask() override {
    if (tasks_.empty())
      return nullptr;
    // The task is moved into a member so that the returned pointer outlives the pop. The next
    // selection overwrites it, so a caller must be done with one task before asking for another.
    running_ = std::move(tasks_.front());
    tasks_.pop_front();
    return &running_;
  }
  void DidRunTask() override { ++tasks_run; }
  // Queued tasks win over any delayed time and give zero. Otherwise the maximum means no delayed
  // work, a time already reached gives zero rather than a negative delay, and a later one gives
  // what remains: due at 25 ms with the clock at 0 gives 25 ms.
  TimeDelta DelayTillNextTask(LazyNow* lazy_now) override {
    if (!tasks_.empty())
      return TimeDelta();
    if (next_delayed_run_time.is_max())
      return TimeDelta::Max();
    if (next_delayed_run_time <= lazy_now->Now())
      return TimeDelta();
    return next_delayed_run_time - lazy_now->Now();
  }
  bool HasPendingHighResolutionTasks() override { return false; }
  bool OnSystemIdle() override { return false; }

  void AddTask(OnceClosure task) {
    tasks_.emplace_back(FROM_HERE, std::move(task));
  }

  int tasks_run = 0;
  TimeTicks next_delayed_run_time = TimeTicks::Max();

 private:
  std::deque<PendingTask> tasks_;
  PendingTask running_;
};

// Adds nothing but a public constructor, which std::make_unique needs to be able to call.
class TestController : public ThreadControllerWithMessagePumpImpl {
 public:
  explicit TestController(const SequenceManager::Settings& settings)
      : ThreadControllerWithMessagePumpImpl(settings) {}
};

class ThreadControllerWithMessagePumpImplTest : public testing::Test {
 protected:
  ThreadControllerWithMessagePumpImplTest() {
    SequenceManager::Settings settings;
    settings.clock = &clock_;
    controller_ = std::make_unique<TestController>(settings);
    controller_->SetSequencedTaskSource(&task_source_);
    auto pump = std::make_unique<FakeMessagePump>();
    // The raw pointer is taken before ownership moves on. It keeps pointing at the same pump once
    // Bind() has passed that to the controller, so tests can go on reading the counts.
    pump_ = pump.get();
    pending_pump_ = std::move(pump);
  }

  // Good for one call per test, since it gives the pending pump away.
  void Bind() { controller_->BindToCurrentThread(std::move(pending_pump_)); }

  // The clock and the task source are declared before the controller, which is given pointers to
  // both, so they are destroyed after it.
  SimpleTestTickClock clock_;
  FakeTaskSource task_source_;
  std::unique_ptr<TestController> controller_;
  FakeMessagePump* pump_ = nullptr;
  std::unique_ptr<FakeMessagePump> pending_pump_;
};

TEST_F(ThreadControllerWithMessagePumpImplTest,
       WorkRequestedBeforeBindingWakesThePumpOnceWhenBound) {
  // Neither request can reach a pump yet. They are remembered as one, and binding delivers a
  // single wake-up for the two.
  controller_->ScheduleWork();
  controller_->ScheduleWork();
  EXPECT_EQ(pump_->schedule_work_count.load(), 0);
  Bind();
  EXPECT_EQ(pump_->schedule_work_count.load(), 1);
}

TEST_F(ThreadControllerWithMessagePumpImplTest,
       RequestsFromManyThreadsWhileIdleWakeThePumpOnce) {
  Bind();
  std::vector<std::thread> threads;
  // 1600 requests in total. No pass starts in between, so the first wake-up stays outstanding and
  // covers all the others. The threads are joined before the count is read.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 200; ++i)
        controller_->ScheduleWork();
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(pump_->schedule_work_count.load(), 1);
}

TEST_F(ThreadControllerWithMessagePumpImplTest,
       DelayedWakeUpIsNeverSetMoreThanADayAhead) {
  Bind();
  const TimeDelta kDay = TimeDelta::FromSeconds(24 * 3600);
  struct Case {
    TimeDelta delay;
    TimeDelta expected;
  };
  const Case kCases[] = {
      {TimeDelta::FromMilliseconds(1), TimeDelta::FromMilliseconds(1)},
      {kDay, kDay},
      {kDay * 2, kDay},
  };
  // The clock stands still, so the three cases ask for three different times and each must reach
  // the pump. For two days the pump is told one day, while the controller remembers the full two.
  for (const Case& c : kCases) {
    LazyNow lazy_now(&clock_);
    const TimeTicks run_time = clock_.NowTicks() + c.delay;
    controller_->SetNextDelayedDoWork(&lazy_now, run_time);
    // Must stop the test on failure, because back() on an empty vector is undefined.
    ASSERT_FALSE(pump_->delayed_work_times.empty());
    EXPECT_EQ(pump_->delayed_work_times.back() - clock_.NowTicks(), c.expected);
    // The uncapped time is what is remembered...
    EXPECT_EQ(controller_->next_delayed_do_work_for_testing(), run_time);
    // ...so the same request again changes nothing.
    const size_t calls = pump_->delayed_work_times.size();
    controller_->SetNextDelayedDoWork(&lazy_now, run_time);
    EXPECT_EQ(pump_->delayed_work_times.size(), calls);
  }
}

TEST_F(ThreadControllerWithMessagePumpImplTest, OnePassRunsAWorkBatch) {
  struct Case {
    int batch_size;
    int tasks;
    int expected_run;
    bool expected_immediate;
  };
  // With a batch of 1 and three tasks, one runs and two are left, so the next pass is wanted at
  // once. With a batch of 3 and two tasks, the source runs dry after two and, having no delayed
  // time either, asks for nothing immediate.
  const Case kCases[] = {
      {1, 3, 1, true},
      {3, 5, 3, true},
      {3, 2, 2, false},
  };
  Bind();
  for (const Case& c : kCases) {
    task_source_.tasks_run = 0;
    controller_->SetWorkBatchSize(c.batch_size);
    for (int i = 0; i < c.tasks; ++i)
      task_source_.AddTask(BindOnce([] {}));
    const MessagePump::Delegate::NextWorkInfo next = controller_->DoSomeWork();
    EXPECT_EQ(task_source_.tasks_run, c.expected_run) << c.batch_size;
    EXPECT_EQ(next.is_immediate(), c.expected_immediate);
    // Takes leftovers straight from the source, so they neither run nor add to tasks_run, and the
    // next case starts with an empty queue.
    while (task_source_.SelectNextTask()) {
    }
  }
}

TEST_F(ThreadControllerWithMessagePumpImplTest, QuitFromATaskEndsThePass) {
  Bind();
  task_source_.AddTask(BindOnce(
      [](ThreadController* c) {
        static_cast<ThreadControllerWithMessagePumpImpl*>(c)->Quit();
      },
      controller_.get()));
  task_source_.AddTask(BindOnce([] { ADD_FAILURE() << "ran after Quit"; }));
  MessagePump::Delegate::NextWorkInfo next;
  pump_->on_run = [&](MessagePump::Delegate* delegate) {
    next = delegate->DoSomeWork();
  };
  // Larger than the number of tasks, so the batch limit cannot be what keeps the second task from
  // running.
  controller_->SetWorkBatchSize(4);
  controller_->Run(true, TimeDelta::Max());
  EXPECT_EQ(task_source_.tasks_run, 1);
  // The answer is the maximum time although a task is still queued: after a quit the pass must not
  // ask for more work.
  EXPECT_TRUE(next.delayed_run_time.is_max());
  EXPECT_EQ(pump_->quit_count, 1);
  // Not run: drop it.
  EXPECT_NE(task_source_.SelectNextTask(), nullptr);
}

TEST_F(ThreadControllerWithMessagePumpImplTest,
       RunWithATimeoutWakesInTimeAndQuitsWhenIdle) {
  Bind();
  // An hour away, far beyond the time-out, so the two wake-up times cannot be confused.
  task_source_.next_delayed_run_time =
      clock_.NowTicks() + TimeDelta::FromSeconds(3600);
  const TimeTicks deadline =
      clock_.NowTicks() + TimeDelta::FromMilliseconds(10);
  std::vector<TimeTicks> answers;
  pump_->on_run = [&](MessagePump::Delegate* delegate) {
    // Before the time-out: woken for it, not for the hour.
    answers.push_back(delegate->DoSomeWork().delayed_run_time);
    // Brings the clock exactly to the deadline. From then on the pass reports no further wake-up,
    // not even the one for the hour, and one quit has been requested by the time Run() returns.
    clock_.Advance(TimeDelta::FromMilliseconds(10));
    answers.push_back(delegate->DoSomeWork().delayed_run_time);
    delegate->DoIdleWork();
  };
  controller_->Run(true, TimeDelta::FromMilliseconds(10));
  EXPECT_EQ(answers, (std::vector<TimeTicks>{deadline, TimeTicks::Max()}));
  EXPECT_EQ(pump_->quit_count, 1);
}

TEST_F(ThreadControllerWithMessagePumpImplTest,
       OlderProtocolReportsWorkAndTheNextDelayedTime) {
  Bind();
  task_source_.AddTask(BindOnce([] {}));
  EXPECT_TRUE(controller_->DoWork());
  // Starts at the maximum so that the null time checked below must have been written by the call.
  TimeTicks next_run_time = TimeTicks::Max();
  EXPECT_FALSE(controller_->DoDelayedWork(&next_run_time));
  EXPECT_TRUE(next_run_time.is_null());

  task_source_.next_delayed_run_time =
      clock_.NowTicks() + TimeDelta::FromMilliseconds(25);
  // With no queued task DoWork() reports false, and the delayed pass then hands over the source's
  // time, 25 ms ahead.
  EXPECT_FALSE(controller_->DoWork());
  EXPECT_FALSE(controller_->DoDelayedWork(&next_run_time));
  EXPECT_EQ(next_run_time, task_source_.next_delayed_run_time);
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
