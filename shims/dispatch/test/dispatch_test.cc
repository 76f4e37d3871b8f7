/*
 * Exercises the dispatch shim through its public calls: time arithmetic, queues, groups, delayed
 * blocks, once, the main queue and timer sources. The usual pattern is to submit blocks through a
 * group, wait on it with a ten-second bound and then read what the blocks recorded, so the wait is
 * what makes those reads safe after the writes. Gate and Latch hold blocks inside pool threads,
 * which lets a test decide how many threads are busy at once. The pool and the main queue are
 * process-wide: tests that need an upper limit on threads empty the pool first, and the main-queue
 * fixture drains leftovers. Behaviour at process exit is checked in a child process, through its
 * exit status.
 */
#include "shims/dispatch/dispatch.h"

#include <dirent.h>
#include <sched.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/sanitizer_flags.h"
#include "shims/dispatch/process_exit.h"
#include "testing/child_run.h"
#include "testing/console_log_capture.h"

namespace zy_shim {
namespace dispatch_test {
namespace {

#if MAV_TSAN_IS_ON()
// Smaller counts under the thread sanitizer: the burst test then runs 8 * 2000 = 16000 blocks
// instead of 160000, and they still have to finish within kHangNs.
constexpr int kManyBlocks = 100;
constexpr int kBurstBlocksPerProducer = 2000;
#else
constexpr int kManyBlocks = 500;
constexpr int kBurstBlocksPerProducer = 20000;
#endif

// The pool's thread cap.
constexpr int kMaxPoolThreads = 64;

// Long enough never to pass on a healthy machine; only a hang reaches it.
constexpr int64_t kHangNs = 10 * static_cast<int64_t>(NSEC_PER_SEC);

// The tests compare this reading directly with dispatch_time_t values cast to int64_t, so it has
// to use the same clock and unit as dispatch_time(). A monotonic clock also keeps wall-clock
// changes out of the elapsed times.
int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A one-shot gate blocks can wait on, with a bound so a fault fails the test
// instead of hanging it.
class Gate {
 public:
  // The flag stays set, so a Wait that begins after Open returns at once. Notifying with the mutex
  // held matters because a gate often lives on the waiting test's stack: the waiter cannot return
  // and destroy cv_ until notify_all is done.
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // The predicate absorbs spurious wake-ups and an Open that came first. False means the gate was
  // still closed after kHangNs.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::nanoseconds(kHangNs),
                        [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Counts down from n; Wait returns once it reaches zero.
class Latch {
 public:
  explicit Latch(int n) : count_(n) {}
  // Only the step from 1 to 0 notifies. Calls beyond n take the count below zero, which Wait still
  // accepts because it tests for <= 0.
  void CountDown() {
    std::lock_guard<std::mutex> lock(mu_);
    if (--count_ == 0)
      cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::nanoseconds(kHangNs),
                        [this] { return count_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_;
};

// The result is an absolute deadline, counted from this call and not from the start of the wait
// that uses it.
dispatch_time_t After(int64_t ns) {
  return dispatch_time(DISPATCH_TIME_NOW, ns);
}

// The processors this process may run on, as the pool counts them.
size_t ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask may hold fewer processors than are online, so it is asked first. The call
  // can fail, for instance when the kernel's mask is larger than cpu_set_t; the online count then
  // serves, and 1 is the last resort, so the result is never 0.
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<size_t>(CPU_COUNT(&set));
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

// Lets every idle pool thread exit (the pool is process-wide: earlier tests
// may have grown it), then puts the default idle time back. False when
// threads are still alive after 2 s.
bool EmptyThePool() {
  // Only idle threads leave: a thread still inside a block keeps the count above zero until the
  // deadline, and the function returns false.
  DispatchSetIdleThreadTimeout(20 * NSEC_PER_MSEC);
  int64_t deadline = NowNs() + 2 * static_cast<int64_t>(NSEC_PER_SEC);
  while (DispatchPoolThreadCount() > 0 && NowNs() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Restored on a missed deadline too, since the burst test counts on idle threads lingering.
  DispatchSetIdleThreadTimeout(5 * NSEC_PER_SEC);
  return DispatchPoolThreadCount() == 0;
}

TEST(DispatchTimeTest, AddsSaturatesAndKeepsForever) {
  struct Case {
    const char* name;
    dispatch_time_t when;
    int64_t delta;
    dispatch_time_t expected;
  };
  const dispatch_time_t kForeverLess1 = DISPATCH_TIME_FOREVER - 1;
  // A finite time must not turn into one of the special values. 1000 - 5000 would be -4000 and is
  // held at 1, and a sum past the top stops one short of DISPATCH_TIME_FOREVER. INT64_MIN has a
  // row because negating it overflows.
  const Case kCases[] = {
      {"plain", 1000, 500, 1500},
      {"negative", 1000, -400, 600},
      {"below zero stays a real time", 1000, -5000, 1},
      {"forever stays forever", DISPATCH_TIME_FOREVER, -5,
       DISPATCH_TIME_FOREVER},
      {"overflow saturates", kForeverLess1 - 10, 100, kForeverLess1},
      {"lowest delta", 1000, INT64_MIN, 1},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, dispatch_time(c.when, c.delta)) << c.name;

  // The shim reads the clock itself, so the exact result is unknown; it must lie between two
  // readings taken around the call, each plus 1000.
  int64_t before = NowNs();
  dispatch_time_t t = dispatch_time(DISPATCH_TIME_NOW, 1000);
  EXPECT_GE(static_cast<int64_t>(t), before + 1000);
  EXPECT_LE(static_cast<int64_t>(t), NowNs() + 1000);
}

TEST(DispatchQueueTest, SerialQueueRunsInOrderOneAtATime) {
  // Two serial queues at once: each keeps its own order, and a plain vector
  // per queue is only safe if its blocks never overlap.
  dispatch_queue_t queues[2] = {
      dispatch_queue_create("serial.a", DISPATCH_QUEUE_SERIAL),
      dispatch_queue_create("serial.b", DISPATCH_QUEUE_SERIAL)};
  std::vector<int> order[2];
  std::atomic<bool> inside[2] = {false, false};
  std::atomic<int> overlaps{0};
  dispatch_group_t group = dispatch_group_create();
  for (int i = 0; i < kManyBlocks; ++i) {
    for (int q = 0; q < 2; ++q) {
      // q and i are captured by value because the loops move on before the block runs. The rest is
      // captured by reference and has to outlive the group wait.
      dispatch_group_async(group, queues[q], [&, q, i] {
        // exchange returns the old value: true means another block of this queue was still between
        // here and the store below.
        if (inside[q].exchange(true))
          overlaps++;
        order[q].push_back(i);
        inside[q].store(false);
      });
    }
  }
  ASSERT_EQ(0, dispatch_group_wait(group, After(kHangNs)));
  EXPECT_EQ(0, overlaps.load());
  for (int q = 0; q < 2; ++q) {
    ASSERT_EQ(static_cast<size_t>(kManyBlocks), order[q].size());
    for (int i = 0; i < kManyBlocks; ++i)
      ASSERT_EQ(i, order[q][i]);
    dispatch_release(queues[q]);
  }
  dispatch_release(group);
}

TEST(DispatchQueueTest, ConcurrentQueueRunsBlocksTogether) {
  dispatch_queue_t queue =
      dispatch_queue_create("concurrent", DISPATCH_QUEUE_CONCURRENT);
  // Each block waits for the other: both finish only if they overlap.
  Latch both(2);
  std::atomic<int> met{0};
  dispatch_group_t group = dispatch_group_create();
  for (int i = 0; i < 2; ++i) {
    dispatch_group_async(group, queue, [&] {
      // Counting down before waiting is what lets the blocks meet. Run one after the other, the
      // first would time out at count 1 and only the second would raise met, giving 1 instead of
      // 2.
      both.CountDown();
      if (both.Wait())
        met++;
    });
  }
  ASSERT_EQ(0, dispatch_group_wait(group, After(kHangNs)));
  EXPECT_EQ(2, met.load());
  dispatch_release(group);
  dispatch_release(queue);
}

// The block count follows the machine but stays within the cap: 4 processors give max(20, 8) = 20,
// 32 give 36, and 100 give min(64, 104) = 64. Above the cap the last block could not start while
// the others wait for it.
TEST(DispatchQueueTest, PoolGrowsWhileBlocksBlockAndShrinksWhenIdle) {
  // More blocks than processors: the last ones run only if the pool grows
  // past its processor count while the others block.
  const int kBlocked = std::min(
      kMaxPoolThreads, std::max(20, static_cast<int>(ProcessorCount()) + 4));
  dispatch_queue_t queue =
      dispatch_queue_create("elastic", DISPATCH_QUEUE_CONCURRENT);
  // Every block waits until the last one has started.
  Latch all_started(kBlocked);
  std::atomic<int> released{0};
  dispatch_group_t group = dispatch_group_create();
  for (int i = 0; i < kBlocked; ++i) {
    dispatch_group_async(group, queue, [&] {
      all_started.CountDown();
      if (all_started.Wait())
        released++;
    });
  }
  ASSERT_EQ(0, dispatch_group_wait(group, After(kHangNs)));
  EXPECT_EQ(kBlocked, released.load());
  // The blocks all waited at the same time, so each held a thread of its own, and the idle time
  // keeps those threads counted now. Earlier tests may have left more, hence a lower bound only.
  EXPECT_GE(DispatchPoolThreadCount(), static_cast<size_t>(kBlocked));
  dispatch_release(group);
  dispatch_release(queue);

  EXPECT_TRUE(EmptyThePool());

  // A pool that shrank to nothing starts again.
  dispatch_queue_t again = dispatch_queue_create("again", nullptr);
  dispatch_group_t done = dispatch_group_create();
  std::atomic<bool> ran{false};
  dispatch_group_async(done, again, [&] { ran = true; });
  EXPECT_EQ(0, dispatch_group_wait(done, After(kHangNs)));
  EXPECT_TRUE(ran.load());
  dispatch_release(done);
  dispatch_release(again);
}

// Reaching the cap is said once per process, on standard error; the second
// round, after the pool shrank, says nothing more. No other test of this
// binary reaches the cap.
TEST(DispatchQueueTest, PoolStopsGrowingAtItsCapAndSaysSoOnce) {
  // 70 blocks: 64 occupy the whole pool and 6 have to stay queued until the gate opens.
  constexpr int kBlocks = kMaxPoolThreads + 6;
  const std::string kCapLine =
      "dispatch: the pool reached its cap of 64 threads; while they are all "
      "busy, blocks wait\n";
  // Capture spans both rounds, so a second copy of the line would make the final comparison fail.
  mav_testing::CaptureConsoleLog();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(EmptyThePool());
    dispatch_queue_t queue =
        dispatch_queue_create("capped", DISPATCH_QUEUE_CONCURRENT);
    dispatch_group_t group = dispatch_group_create();
    Gate gate;
    std::atomic<int> started{0};
    for (int i = 0; i < kBlocks; ++i) {
      dispatch_group_async(group, queue, [&] {
        started++;
        gate.Wait();
      });
    }
    // Past the processors, one thread per few milliseconds.
    int64_t deadline = NowNs() + 5 * static_cast<int64_t>(NSEC_PER_SEC);
    // The 5 s limit on growth is shorter than the gate's 10 s bound, so the first blocks still
    // hold their threads when the count is checked.
    while (started.load() < kMaxPoolThreads && NowNs() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(kMaxPoolThreads, started.load());
    // Long enough for several more ticks of growth, were there any.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // A 65th block started during the pause would show here, which the check before it could not
    // rule out.
    EXPECT_EQ(kMaxPoolThreads, started.load());
    EXPECT_EQ(static_cast<size_t>(kMaxPoolThreads), DispatchPoolThreadCount());

    gate.Open();
    ASSERT_EQ(0, dispatch_group_wait(group, After(kHangNs)));
    // The six queued blocks ran on threads freed by the others; they found the gate already open.
    EXPECT_EQ(kBlocks, started.load());
    dispatch_release(group);
    dispatch_release(queue);
  }
  const std::string logged = mav_testing::GetCapturedConsoleLog();
  EXPECT_EQ(kCapLine, logged);
}

// Blocks that never block must not make the pool grow: a thread per queued
// block would start dozens of threads for one burst.
TEST(DispatchQueueTest, BurstOfShortBlocksKeepsThePoolNearTheProcessors) {
  constexpr int kProducers = 8;
  // The upper bound below means something only from an empty pool: the cap test alone can leave 64
  // idle threads behind.
  ASSERT_TRUE(EmptyThePool());
  dispatch_queue_t queue =
      dispatch_queue_create("burst", DISPATCH_QUEUE_CONCURRENT);
  dispatch_group_t group = dispatch_group_create();
  std::atomic<int> ran{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < kBurstBlocksPerProducer; ++i) {
        // Relaxed order is enough because only the total matters, and it is read after the group
        // wait.
        dispatch_group_async(group, queue, [&ran] {
          ran.fetch_add(1, std::memory_order_relaxed);
        });
      }
    });
  }
  // Joined before the group wait: while producers are still submitting, the group can be empty for
  // a moment and the wait would return too early.
  for (auto& producer : producers)
    producer.join();
  ASSERT_EQ(0, dispatch_group_wait(group, After(kHangNs)));
  EXPECT_EQ(kProducers * kBurstBlocksPerProducer, ran.load());
  // Idle threads linger for 5 s, so the count now is the most there were.
  EXPECT_GE(DispatchPoolThreadCount(), 1u);
  // With 8 processors the limit is 12 threads for the whole burst.
  EXPECT_LE(DispatchPoolThreadCount(), ProcessorCount() + 4);
  dispatch_release(group);
  dispatch_release(queue);
}

TEST(DispatchQueueTest, LabelsOfQueuesAndOfTheRunningQueue) {
  dispatch_queue_t named = dispatch_queue_create("zy.test.named", nullptr);
  dispatch_queue_t unnamed = dispatch_queue_create(nullptr, nullptr);
  EXPECT_STREQ("zy.test.named", dispatch_queue_get_label(named));
  EXPECT_STREQ("", dispatch_queue_get_label(unnamed));
  // A null queue asks for the queue running on the calling thread. The test's own thread runs
  // none, so the label is empty; the same call inside the block below yields the queue's name.
  EXPECT_STREQ("", dispatch_queue_get_label(nullptr));

  std::string seen;
  dispatch_group_t group = dispatch_group_create();
  dispatch_group_async(group, named,
                       [&] { seen = dispatch_queue_get_label(nullptr); });
  ASSERT_EQ(0, dispatch_group_wait(group, After(kHangNs)));
  EXPECT_EQ("zy.test.named", seen);
  dispatch_release(group);
  dispatch_release(unnamed);
  dispatch_release(named);
}

TEST(DispatchQueueTest, AsyncFunctionGetsItsContext) {
  struct Context {
    std::atomic<int> calls{0};
    Gate done;
  } context;
  dispatch_async_f(
      dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), &context,
      [](void* p) {
        auto* c = static_cast<Context*>(p);
        c->calls++;
        // Opening the gate comes last: the test may then read calls and leave the scope that holds
        // the context.
        c->done.Open();
      });
  ASSERT_TRUE(context.done.Wait());
  EXPECT_EQ(1, context.calls.load());
}

// A queue or group released by its owner while blocks are pending lives
// until they have run (a freed queue would show under the sanitizers).
TEST(DispatchQueueTest, ReleasedObjectsLiveUntilPendingBlocksRan) {
  const dispatch_queue_attr_t kAttrs[] = {DISPATCH_QUEUE_SERIAL,
                                          DISPATCH_QUEUE_CONCURRENT};
  for (dispatch_queue_attr_t attr : kAttrs) {
    SCOPED_TRACE(attr ? "concurrent" : "serial");
    dispatch_queue_t queue = dispatch_queue_create("released", attr);
    dispatch_group_t group = dispatch_group_create();
    Gate gate;
    // The test gives up its group reference before the blocks run, so it cannot wait on the group;
    // this latch reports completion instead.
    Latch done(4);
    std::atomic<int> labelled{0};
    for (int i = 0; i < 4; ++i) {
      dispatch_group_async(group, queue, [&] {
        // Holds the blocks back until both releases have happened. On the serial queue the first
        // block waits here with three queued behind it.
        gate.Wait();
        // Converting to std::string compares characters, not pointers, and so reads the label of
        // the queue the test has already released.
        if (std::string("released") == dispatch_queue_get_label(nullptr))
          labelled++;
        done.CountDown();
      });
    }
    dispatch_release(group);
    dispatch_release(queue);
    gate.Open();
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(4, labelled.load());
  }
}

TEST(DispatchGroupTest, WaitTimesOutWhileBlocksRunAndSucceedsAfter) {
  dispatch_queue_t queue =
      dispatch_queue_create("group", DISPATCH_QUEUE_CONCURRENT);
  dispatch_group_t group = dispatch_group_create();
  EXPECT_EQ(0, dispatch_group_wait(group, DISPATCH_TIME_NOW));  // Empty.

  Gate gate;
  std::atomic<int> finished{0};
  for (int i = 0; i < 3; ++i) {
    dispatch_group_async(group, queue, [&] {
      gate.Wait();
      finished++;
    });
  }
  struct Case {
    const char* name;
    int64_t timeout_ns;  // Negative: DISPATCH_TIME_NOW.
  };
  const Case kCases[] = {{"now only tests", -1},
                         {"short time-out", 30 * NSEC_PER_MSEC}};
  for (const auto& c : kCases) {
    // Taken before After() computes the deadline, so the measured time cannot come out shorter
    // than the time-out unless the wait returned early.
    int64_t start = NowNs();
    dispatch_time_t timeout =
        c.timeout_ns < 0 ? DISPATCH_TIME_NOW : After(c.timeout_ns);
    EXPECT_NE(0, dispatch_group_wait(group, timeout)) << c.name;
    if (c.timeout_ns > 0) {
      EXPECT_GE(NowNs() - start, c.timeout_ns) << c.name;
    }
  }
  // The gate is still closed, so the time-outs above were met with all three blocks pending.
  EXPECT_EQ(0, finished.load());

  gate.Open();
  EXPECT_EQ(0, dispatch_group_wait(group, DISPATCH_TIME_FOREVER));
  EXPECT_EQ(3, finished.load());

  // Enter and leave count like submitted blocks.
  dispatch_group_enter(group);
  // One enter without a block keeps the group busy; the matching leave empties it again. This also
  // shows that a group can be used anew after it has drained.
  EXPECT_NE(0, dispatch_group_wait(group, DISPATCH_TIME_NOW));
  dispatch_group_leave(group);
  EXPECT_EQ(0, dispatch_group_wait(group, DISPATCH_TIME_NOW));
  dispatch_release(group);
  dispatch_release(queue);
}

// The waiter releases the group as soon as the wait returns; a leave that
// still touched the group after its count reached zero would show under
// the address sanitizer.
TEST(DispatchGroupTest, WaiterMayReleaseTheGroupOnceTheLastLeaveLanded) {
  dispatch_queue_t global =
      dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
  // Many rounds, because the window between the last leave and the release is very short.
  for (int i = 0; i < kManyBlocks; ++i) {
    dispatch_group_t group = dispatch_group_create();
    dispatch_group_enter(group);
    // The enter above precedes this submission, so the wait cannot see an empty group before this
    // leave. The empty group block after it adds a second leave, and either of the two may be the
    // last.
    dispatch_async(global, [group] { dispatch_group_leave(group); });
    dispatch_group_async(group, global, [] {});
    ASSERT_EQ(0, dispatch_group_wait(group, After(kHangNs)));
    dispatch_release(group);
  }
}

TEST(DispatchGroupTest, BlockIsDestroyedBeforeTheWaiterGoesOn) {
  dispatch_queue_t queue = dispatch_queue_create("destroyed", nullptr);
  dispatch_group_t group = dispatch_group_create();
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  dispatch_group_async(group, queue, [token] {});
  // From here the block's captured copy is the only owner, so watch expires exactly when the block
  // is destroyed. Destroying it after leaving the group would let the waiter see it alive.
  token.reset();
  ASSERT_EQ(0, dispatch_group_wait(group, DISPATCH_TIME_FOREVER));
  EXPECT_TRUE(watch.expired());
  dispatch_release(group);
  dispatch_release(queue);
}

TEST(DispatchAfterTest, RunsNotEarlyAndInTimeOrder) {
  dispatch_queue_t queue = dispatch_queue_create("after", nullptr);
  struct Case {
    int id;
    int64_t delay_ns;
  };
  // Ids 4 and 5 share their time: they keep the order of the calls.
  const Case kCases[] = {{3, 60 * NSEC_PER_MSEC}, {1, 20 * NSEC_PER_MSEC},
                         {2, 40 * NSEC_PER_MSEC}, {0, 0},
                         {4, 80 * NSEC_PER_MSEC}, {5, 80 * NSEC_PER_MSEC}};
  std::vector<int> order;
  std::vector<int64_t> early;
  Latch done(6);
  // One base for every delay: taking the current time per call would give ids 4 and 5 different
  // times and hide the tie.
  dispatch_time_t base = dispatch_time(DISPATCH_TIME_NOW, 0);
  for (const auto& c : kCases) {
    dispatch_time_t when = dispatch_time(base, c.delay_ns);
    // The queue is serial, so the two plain vectors need no lock. The case and its time are
    // copied, as both are loop variables.
    dispatch_after(when, queue, [&, c, when] {
      int64_t now = NowNs();
      if (now < static_cast<int64_t>(when))
        early.push_back(c.id);
      order.push_back(c.id);
      done.CountDown();
    });
  }
  ASSERT_TRUE(done.Wait());
  // Submitted as 3, 1, 2, 0, 4, 5 with delays of 60, 20, 40, 0, 80 and 80 ms; sorting by time
  // gives 0 to 5.
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), order);
  EXPECT_TRUE(early.empty());
  EXPECT_GE(NowNs() - static_cast<int64_t>(base), 80 * NSEC_PER_MSEC);
  dispatch_release(queue);
}

TEST(DispatchOnceTest, RunsOnceAndLateCallersWaitForIt) {
  constexpr int kCallers = 8;
  dispatch_once_t predicate = 0;
  std::atomic<int> runs{0};
  std::atomic<bool> initialised{false};
  std::atomic<int> saw_uninitialised{0};
  // Lines the threads up so that their dispatch_once calls overlap.
  Latch start(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&] {
      start.CountDown();
      start.Wait();
      dispatch_once(&predicate, [&] {
        runs++;
        // Keeps the initialiser running while the other callers arrive. The flag is set only
        // afterwards, so a caller let through early would find it false.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        initialised = true;
      });
      if (!initialised.load())
        saw_uninitialised++;
    });
  }
  for (auto& t : callers)
    t.join();
  EXPECT_EQ(1, runs.load());
  EXPECT_EQ(0, saw_uninitialised.load());
  // A call on a finished predicate must skip its block, so runs stays at 1.
  dispatch_once(&predicate, [&] { runs++; });
  EXPECT_EQ(1, runs.load());
}

class DispatchMainQueueTest : public testing::Test {
 protected:
  // The main queue is process-wide: start from an empty one.
  void SetUp() override {
    // Repeated until a drain finds nothing, since one call leaves behind the blocks that were
    // queued while it ran.
    while (DispatchMainQueueDrain() > 0) {
    }
  }
};

TEST_F(DispatchMainQueueTest, BlocksRunOnlyWhereDrainedInOrder) {
  std::vector<int> order;
  std::thread::id ran_on;
  bool main_inside = false;
  for (int i = 0; i < 3; ++i) {
    dispatch_async(dispatch_get_main_queue(), [&, i] {
      order.push_back(i);
      ran_on = std::this_thread::get_id();
      main_inside = DispatchIsMainQueueThread();
    });
  }
  EXPECT_TRUE(order.empty());
  // SetUp has already drained on this thread, so having drained once does not make it the main
  // queue's thread; running inside a drained block does, as main_inside shows.
  EXPECT_FALSE(DispatchIsMainQueueThread());
  EXPECT_EQ(3u, DispatchMainQueueDrain());
  EXPECT_EQ((std::vector<int>{0, 1, 2}), order);
  EXPECT_EQ(std::this_thread::get_id(), ran_on);
  EXPECT_TRUE(main_inside);
  EXPECT_EQ(0u, DispatchMainQueueDrain());
}

TEST_F(DispatchMainQueueTest, NoReentranceFromAMainQueueBlock) {
  std::vector<std::string> log;
  dispatch_async(dispatch_get_main_queue(), [&] {
    log.push_back("outer");
    dispatch_async(dispatch_get_main_queue(),
                   [&] { log.push_back("queued from outer"); });
    // A block is waiting at this point, yet both nested calls must return 0 at once: running it
    // here would start a second main-queue block inside the first.
    log.push_back("nested drain ran " +
                  std::to_string(DispatchMainQueueDrain()));
    log.push_back("nested wait ran " +
                  std::to_string(DispatchMainQueueDrainWait(0)));
  });
  EXPECT_EQ(1u, DispatchMainQueueDrain());
  EXPECT_EQ((std::vector<std::string>{"outer", "nested drain ran 0",
                                      "nested wait ran 0"}),
            log);
  // The block queued from the outer one was not part of the first drain, which returned 1, and
  // runs only now.
  EXPECT_EQ(1u, DispatchMainQueueDrain());
  EXPECT_EQ("queued from outer", log.back());
}

TEST_F(DispatchMainQueueTest, DrainWaitServesBlocksFromOtherThreads) {
  int64_t start = NowNs();
  // With nothing queued the call has to use up its whole time-out before it returns 0.
  EXPECT_EQ(0u, DispatchMainQueueDrainWait(10 * NSEC_PER_MSEC));
  EXPECT_GE(NowNs() - start, 10 * static_cast<int64_t>(NSEC_PER_MSEC));

  std::atomic<bool> ran{false};
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dispatch_async(dispatch_get_main_queue(), [&] { ran = true; });
  });
  // Returns once the poster's block arrives after about 20 ms, long before the bound, and runs it
  // on this thread.
  EXPECT_EQ(1u, DispatchMainQueueDrainWait(kHangNs));
  EXPECT_TRUE(ran.load());
  poster.join();
}

TEST(DispatchSourceTest, TimerRepeatsUntilCancelledFromItsHandler) {
  dispatch_queue_t queue = dispatch_queue_create("timer", nullptr);
  dispatch_source_t timer =
      dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
  ASSERT_NE(nullptr, timer);
  std::atomic<int> fired{0};
  Gate third;
  dispatch_source_set_event_handler(timer, [&] {
    // The serial queue keeps firings from overlapping. Cancelling before the gate opens guarantees
    // that the test thread sees the cancelled state right after its wait.
    if (++fired == 3) {
      dispatch_source_cancel(timer);
      third.Open();
    }
  });
  dispatch_source_set_timer(timer, DISPATCH_TIME_NOW, 10 * NSEC_PER_MSEC, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(0, fired.load());  // Suspended until resumed.
  dispatch_resume(timer);
  ASSERT_TRUE(third.Wait());
  EXPECT_NE(0, dispatch_source_testcancel(timer));
  // Five more periods, in which a timer that ignored the cancel would raise the count above 3.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(3, fired.load());
  dispatch_release(timer);
  dispatch_release(queue);
}

TEST(DispatchSourceTest, OneShotTimerFiresOnceNotEarly) {
  dispatch_queue_t queue = dispatch_queue_create("oneshot", nullptr);
  dispatch_source_t timer =
      dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
  std::atomic<int> fired{0};
  std::atomic<int64_t> fired_at{0};
  Gate first;
  dispatch_source_set_event_handler(timer, [&] {
    // Stored before the gate opens, so the test never reads the initial 0.
    fired_at = NowNs();
    fired++;
    first.Open();
  });
  dispatch_time_t start = After(20 * NSEC_PER_MSEC);
  // An interval of DISPATCH_TIME_FOREVER makes the timer fire once.
  dispatch_source_set_timer(timer, start, DISPATCH_TIME_FOREVER, 0);
  dispatch_resume(timer);
  // The owner lets go; the resumed source still fires.
  dispatch_release(timer);
  ASSERT_TRUE(first.Wait());
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(1, fired.load());
  EXPECT_GE(fired_at.load(), static_cast<int64_t>(start));
  dispatch_release(queue);
}

TEST_F(DispatchMainQueueTest, TimerOnTheMainQueueFiresWhereDrainedAndMerges) {
  dispatch_source_t timer = dispatch_source_create(
      DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
  // Plain variables suffice: the handler runs only inside drains made by this thread.
  int fired = 0;
  bool on_main = false;
  dispatch_source_set_event_handler(timer, [&] {
    fired++;
    on_main = DispatchIsMainQueueThread();
  });
  dispatch_source_set_timer(timer, DISPATCH_TIME_NOW, 5 * NSEC_PER_MSEC, 0);
  dispatch_resume(timer);
  // Many periods pass undrained: they wait on the queue as one firing.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(1u, DispatchMainQueueDrain());
  EXPECT_EQ(1, fired);
  EXPECT_TRUE(on_main);
  EXPECT_GE(DispatchMainQueueDrainWait(kHangNs), 1u);
  EXPECT_EQ(2, fired);
  // Cancelled on the main queue's thread: a firing already queued is
  // dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dispatch_source_cancel(timer);
  dispatch_release(timer);
  // The number of blocks run is not checked, only that the handler stayed silent and fired remains
  // 2.
  DispatchMainQueueDrain();
  EXPECT_EQ(2, fired);
}

TEST(DispatchSourceTest, CreateRejectsWhatIsNotATimer) {
  dispatch_queue_t queue = dispatch_queue_create("bad", nullptr);
  // Two refusals: a null type, and a timer given a handle other than 0.
  EXPECT_EQ(nullptr, dispatch_source_create(nullptr, 0, 0, queue));
  EXPECT_EQ(nullptr,
            dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 7, 0, queue));
  dispatch_release(queue);
}

TEST(DispatchDeathTest, UnbalancedLeaveAndOverResumeAreFatal) {
  EXPECT_DEATH(
      {
        dispatch_group_t group = dispatch_group_create();
        dispatch_group_leave(group);
      },
      "unbalanced dispatch_group_leave");
  // A source starts suspended, so the first resume is balanced and the second is the one that must
  // abort. EXPECT_DEATH runs the statement in a child process and matches the text against its
  // standard error.
  EXPECT_DEATH(
      {
        dispatch_queue_t queue = dispatch_queue_create("twice", nullptr);
        dispatch_source_t timer =
            dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, queue);
        dispatch_resume(timer);
        dispatch_resume(timer);
      },
      "over-resume of a source");
}

// Threads of this process alive now.
size_t ProcessThreadCount() {
  size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    // The directory has one numeric entry per thread, so skipping names with a leading dot drops
    // just "." and "..". If it cannot be opened the count is 0.
    while (dirent* entry = readdir(dir))
      n += entry->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// Once the process has begun to exit no idle pool thread or timer thread
// ends: the exit handler installed first (so run last) shortens the idle
// time then and finds every thread still there after five idle times.
MAV_TEST_CHILD(DispatchChildExitsWithIdleThreads) {
  atexit([] {
    // Counted before the idle time is shortened, so a thread that leaves during the sleep makes
    // the two counts differ.
    const size_t threads = ProcessThreadCount();
    DispatchSetIdleThreadTimeout(20 * NSEC_PER_MSEC);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool kept = ProcessIsExiting() && DispatchPoolThreadCount() > 0 &&
                      ProcessThreadCount() == threads;
    // Ends the process from within the handler, because the status passed to exit() can no longer
    // be changed in the normal way.
    _exit(kept ? 0 : 1);
  });
  dispatch_queue_t global =
      dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
  dispatch_group_t group = dispatch_group_create();
  for (int i = 0; i < 4; ++i)
    dispatch_group_async(group, global, [] {});
  // dispatch_after takes no group, so this enter stands for the delayed block and the leave inside
  // it balances the count. The delayed block also brings the timer thread into play.
  dispatch_group_enter(group);
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, NSEC_PER_MSEC), global,
                 [group] { dispatch_group_leave(group); });
  if (dispatch_group_wait(group, After(kHangNs)) != 0)
    return 2;
  dispatch_release(group);
  // exit(), unlike _exit(), runs the handler registered above, and that handler decides the final
  // status.
  exit(0);
}

TEST(DispatchPoolTest, NoThreadLeavesOnceTheProcessExits) {
  // The string must match the name given to MAV_TEST_CHILD. Status 0 means the exit handler found
  // the threads still there.
  const pid_t child =
      mav_testing::SpawnChildRun("DispatchChildExitsWithIdleThreads");
  ASSERT_GT(child, 0);
  EXPECT_EQ(0, mav_testing::WaitForChildRun(child));
}

}  // namespace
}  // namespace dispatch_test
}  // namespace zy_shim
