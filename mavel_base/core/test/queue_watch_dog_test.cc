/*
 * Drives a queue watchdog through its public calls and checks what reaches a recording observer.
 * In most tests the third constructor argument is true, so ticks happen where the test calls
 * TickForTesting, and a test clock can replace real time. StartWatchQueue attaches an analyzer to
 * the queue as its client; the tests read that analyzer back through the queue to see which option
 * and period took effect. The last test leaves ticking to the watchdog itself and therefore polls
 * against a real deadline. Reports are read as text lines from the observer's log.
 */
#include "mavel_base/core/queue_watch_dog.h"

#include <stdint.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/default_dispatch_queue.h"
#include "mavel_base/core/queue_status_analyzer.h"
#include "mavel_base/core/test/dispatch_queue_test_util.h"
#include "mavel_base/core/test/queue_watch_dog_test_util.h"
#include "testing/simple_test_tick_clock.h"

namespace core {
namespace queue_watch_dog_test {
namespace {

using mav_base::TimeDelta;
using mav_base::WaitableEvent;
using Option = QueueWatchDog::Option;

constexpr TimeDelta kPeriod = TimeDelta::FromSeconds(5);
// Bounds waits in real time, so a lost signal fails a test instead of hanging it. It is unrelated
// to the test clock.
constexpr TimeDelta kWaitLimit = TimeDelta::FromSeconds(10);

// Lets the tables hold plain integers, including combinations such as 21 that are not a single
// option.
Option Bits(int bits) {
  return static_cast<Option>(bits);
}

TEST(QueueWatchDogTest, OptionTexts) {
  struct Case {
    int option;
    const char* text;
  };
  // Here a text belongs to a single bit, to 0 or to the full 255. 21 is 16 + 4 + 1, so a mix of
  // three named bits still gives "Unknown", and so does 128, although it is part of 255.
  const Case kCases[] = {
      {0, "None"},
      {1, "ANR"},
      {2, "Load"},
      {4, "PendingTaskCount"},
      {8, "PostIntervalSmoothness"},
      {16, "ExecutionDelay"},
      {32, "MaxTaskCost"},
      {64, "AvgTaskCost"},
      {255, "All"},
      {21, "Unknown"},
      {128, "Unknown"},
  };
  for (const Case& c : kCases)
    EXPECT_STREQ(c.text, QueueWatchDog::OptionToString(Bits(c.option)));
  // 21 contains bit 1 but not bit 2, so the ANR check holds and the load check does not.
  EXPECT_TRUE(
      QueueWatchDog::ContainsExpectedOption(Bits(21), QueueWatchDog::kANR));
  EXPECT_FALSE(
      QueueWatchDog::ContainsExpectedOption(Bits(21), QueueWatchDog::kLoad));
  // Half of 5 s would be 2.5 s, yet the tick is 2 s; for 100 ms it is exactly half. Long periods
  // are thus ticked more often than twice.
  EXPECT_EQ(TimeDelta::FromSeconds(2), QueueWatchDog::TickInterval(kPeriod));
  EXPECT_EQ(TimeDelta::FromMilliseconds(50),
            QueueWatchDog::TickInterval(TimeDelta::FromMilliseconds(100)));
}

TEST(QueueWatchDogTest, StartWatchQueueIgnoresWhatCannotBeWatched) {
  struct Case {
    const char* name;
    int option;
    TimeDelta period;
    bool queue_gone;
  };
  const Case kCases[] = {
      {"option 0", 0, kPeriod, false},
      {"zero period", 1, TimeDelta(), false},
      {"queue gone", 1, kPeriod, true},
  };
  auto observer = std::make_shared<test::RecordingObserver>();
  auto watchdog = std::make_shared<QueueWatchDog>(observer, nullptr, true);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto queue = std::make_shared<mavel::test::ManualDispatchQueue>();
    std::weak_ptr<mavel::DispatchQueue> weak = queue;
    // The weak pointer was taken first, so it has expired by the time it is passed on.
    if (c.queue_gone)
      queue.reset();
    watchdog->StartWatchQueue(weak, Bits(c.option), c.period);
    if (queue) {
      // A refused watch must not touch the queue's client. With the queue gone there is no counter
      // left to look at.
      EXPECT_EQ(0, queue->set_client_count());
    }
  }
  // Nothing was made: no analysis queue to tick.
  watchdog->TickForTesting();
  EXPECT_TRUE(observer->log()->lines().empty());
}

TEST(QueueWatchDogTest, SecondWatchOfAQueueKeepsTheFirst) {
  auto observer = std::make_shared<test::RecordingObserver>();
  auto watchdog = std::make_shared<QueueWatchDog>(observer, nullptr, true);
  auto queue = std::make_shared<mavel::test::ManualDispatchQueue>();
  watchdog->StartWatchQueue(queue, QueueWatchDog::kMaxTaskCost, kPeriod);
  watchdog->StartWatchQueue(queue, QueueWatchDog::kLoad,
                            TimeDelta::FromSeconds(1));
  // The count shows that the second call did not install a client again; the option and period
  // below show that it did not alter the existing analyzer either.
  EXPECT_EQ(1, queue->set_client_count());
  auto analyzer =
      std::dynamic_pointer_cast<QueueStatusAnalyzer>(queue->client().lock());
  ASSERT_TRUE(analyzer);
  EXPECT_EQ(QueueWatchDog::kMaxTaskCost, analyzer->option());
  EXPECT_EQ(kPeriod, analyzer->period());
}

// Analyzers are filed by address; a new queue where a dead one lived is
// watched in its own right.
TEST(QueueWatchDogTest, NewQueueAtADeadQueuesAddressIsWatched) {
  auto observer = std::make_shared<test::RecordingObserver>();
  auto watchdog = std::make_shared<QueueWatchDog>(observer, nullptr, true);
  // Placing both queues in one stack buffer guarantees the same address, which two heap
  // allocations would not.
  alignas(mavel::test::ManualDispatchQueue) unsigned char
      storage[sizeof(mavel::test::ManualDispatchQueue)];
  // The buffer is not heap memory, so the deleter must run the destructor without freeing
  // anything.
  auto destroy_only = [](mavel::test::ManualDispatchQueue* queue) {
    queue->~ManualDispatchQueue();
  };

  std::shared_ptr<mavel::test::ManualDispatchQueue> first(
      new (storage) mavel::test::ManualDispatchQueue(), destroy_only);
  watchdog->StartWatchQueue(first, QueueWatchDog::kANR, kPeriod);
  EXPECT_EQ(1, first->set_client_count());
  // Ends the first queue's lifetime before the second is built in the same bytes. The watchdog is
  // not told, so it may still hold an entry under this address.
  first.reset();

  std::shared_ptr<mavel::test::ManualDispatchQueue> second(
      new (storage) mavel::test::ManualDispatchQueue(), destroy_only);
  watchdog->StartWatchQueue(second, QueueWatchDog::kLoad, kPeriod);
  EXPECT_EQ(1, second->set_client_count());
  auto analyzer =
      std::dynamic_pointer_cast<QueueStatusAnalyzer>(second->client().lock());
  ASSERT_TRUE(analyzer);
  EXPECT_EQ(QueueWatchDog::kLoad, analyzer->option());
}

// A real queue blocked by one task, watched with a 5 s period on a clock
// the test moves: the 2 s ticks are made by hand.
TEST(QueueWatchDogTest, BlockedQueueIsAbnormalThenBackToNormal) {
  struct Case {
    int block_ms;
    std::vector<std::string> expected;
  };
  // The task starts at 0 and ticks come every 2000 ms. A 4000 ms block is released before the tick
  // at 4000, so no tick sees it exceed 5000. A 12000 ms block is first seen past 5000 at tick
  // 6000; ticks 8000 and 10000 add no second report, and the tick at 12000 finds the queue free.
  const Case kCases[] = {
      {4000, {}},
      {12000, {"6000 abnormal @blocking.cc:12", "12000 normal"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.block_ms);
    mav_base::SimpleTestTickClock clock;
    const mav_base::TimeTicks start = clock.NowTicks();
    auto observer = std::make_shared<test::RecordingObserver>();
    auto watchdog = std::make_shared<QueueWatchDog>(observer, &clock, true);
    auto queue = std::make_shared<mavel::test::ClientRelayDispatchQueue>(
        "q_blocked", mav_base::Thread::Options());
    watchdog->StartWatchQueue(queue, QueueWatchDog::kANR, kPeriod);

    WaitableEvent started;
    WaitableEvent release;
    queue->ForceAsync(mav_base::Location("blocking.cc", 12, nullptr),
                      std::function<void()>([&] {
                        started.Signal();
                        EXPECT_TRUE(release.TimedWait(kWaitLimit));
                      }));
    // The clock may move only after the task is known to be running, or its start would be stamped
    // with a later time.
    ASSERT_TRUE(started.TimedWait(kWaitLimit));

    std::vector<std::string> reports;
    bool released = false;
    for (int tick_ms = 2000; tick_ms <= 20000; tick_ms += 2000) {
      // Both block times lie within the 20000 ms loop, so the task is released before the events
      // it refers to go out of scope.
      if (!released && c.block_ms <= tick_ms) {
        clock.AdvanceTo(start + TimeDelta::FromMilliseconds(c.block_ms));
        release.Signal();
        // The clock must not move on while the watchdog still sees the
        // flush task running.
        mavel::test::FlushQueueAndClient(queue.get());
        released = true;
      }
      clock.AdvanceTo(start + TimeDelta::FromMilliseconds(tick_ms));
      // lines() returns the whole log, so the size before the tick marks where this tick's own
      // reports begin.
      const size_t before = observer->log()->lines().size();
      watchdog->TickForTesting();
      const std::vector<std::string> lines = observer->log()->lines();
      for (size_t i = before; i < lines.size(); ++i)
        reports.push_back(std::to_string(tick_ms) + " " + lines[i]);
    }
    EXPECT_EQ(c.expected, reports);
  }
}

// Without manual ticks the work queue ticks by itself, and stops once the
// watched queue has gone.
TEST(QueueWatchDogTest, TicksRunByThemselvesUntilTheQueueGoes) {
  auto observer = std::make_shared<test::RecordingObserver>();
  // Held separately so that the log can be read without going through the observer.
  std::shared_ptr<test::ReportLog> log = observer->log();
  auto watchdog = std::make_shared<QueueWatchDog>(observer);
  auto queue = std::make_shared<mavel::DefaultDispatchQueue>(
      "q_ticked", mav_base::Thread::Options());
  const TimeDelta period = TimeDelta::FromMilliseconds(40);
  watchdog->StartWatchQueue(queue, QueueWatchDog::kMaxTaskCost, period);

  const mav_base::TimeTicks deadline = mav_base::TimeTicks::Now() + kWaitLimit;
  while (log->lines().size() < 2 && mav_base::TimeTicks::Now() < deadline)
    mav_base::PlatformThread::Sleep(TimeDelta::FromMilliseconds(5));
  ASSERT_GE(log->lines().size(), 2u);
  // The test posts no task to the queue, so the highest cost reported is 0.
  EXPECT_EQ("cost 0", log->lines().front());

  queue.reset();
  // A tick already handed to the analysis queue may still report.
  mav_base::PlatformThread::Sleep(TimeDelta::FromMilliseconds(100));
  const size_t after_gone = log->lines().size();
  // The first pause lets a tick in flight finish; this one spans more than two 40 ms periods, so
  // continued ticking would show as extra lines.
  mav_base::PlatformThread::Sleep(TimeDelta::FromMilliseconds(100));
  EXPECT_EQ(after_gone, log->lines().size());
}

}  // namespace
}  // namespace queue_watch_dog_test
}  // namespace core
