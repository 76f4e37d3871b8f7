#include "base/threading/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_pump_kqueue.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/task_executor.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_id_name_manager.h"
#include "base/threading/thread_task_runner_handle.h"
#include "testing/scoped_log_recorder.h"

namespace mav_base {
namespace thread_test {
namespace {

using Clock = std::chrono::steady_clock;

using mav_testing::ScopedLogRecorder;

constexpr int kReadyTasks = 100;

void SignalEvent(WaitableEvent* event) {
  event->Signal();
}

struct PumpCase {
  const char* name;
  MessagePumpType type;
};

const PumpCase kPumpCases[] = {
    {"RunLoop", MessagePumpType::DEFAULT},
    {"Kqueue", MessagePumpType::IO},
    {"NSRunLoop", MessagePumpType::NS_RUNLOOP},
};

class ThreadPumpTest : public testing::TestWithParam<PumpCase> {
 protected:
  Thread::Options options() const {
    return Thread::Options(GetParam().type, 0);
  }

  // Runs `task` on `thread` and waits for it.
  static void RunOn(Thread* thread, OnceClosure task) {
    WaitableEvent done;
    ASSERT_TRUE(thread->task_runner()->PostTask(
        FROM_HERE, BindOnce(
                       [](OnceClosure task, WaitableEvent* done) {
                         std::move(task).Run();
                         done->Signal();
                       },
                       std::move(task), &done)));
    done.Wait();
  }
};

TEST_P(ThreadPumpTest, StopWithoutStartAndTwiceReturnsAtOnce) {
  Thread thread("stop_twice");
  thread.Stop();
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(nullptr, thread.task_runner());

  ASSERT_TRUE(thread.StartWithOptions(options()));
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_NE(nullptr, thread.task_runner());
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(nullptr, thread.task_runner());
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
}

TEST_P(ThreadPumpTest, RestartsAfterStop) {
  Thread thread("restart");
  int ran = 0;
  std::vector<PlatformThreadId> ids;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(thread.StartWithOptions(options()));
    RunOn(&thread, BindOnce(
                       [](int* ran, std::vector<PlatformThreadId>* ids) {
                         ++*ran;
                         ids->push_back(PlatformThread::CurrentId());
                         // The thread serves posting by traits to itself.
                         EXPECT_NE(nullptr, GetTaskExecutorForCurrentThread());
                         EXPECT_TRUE(ThreadTaskRunnerHandle::IsSet());
                       },
                       &ran, &ids));
    EXPECT_EQ(ids.back(), thread.GetThreadId());
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
  }
  EXPECT_EQ(3, ran);
}

// Tasks that are ready when the quit task runs, or become ready before the
// thread is idle, still run.
TEST_P(ThreadPumpTest, ReadyTasksPostedBeforeStopRun) {
  Thread thread("ready_tasks");
  ASSERT_TRUE(thread.StartWithOptions(options()));
  scoped_refptr<SingleThreadTaskRunner> runner = thread.task_runner();

  WaitableEvent gate;
  std::vector<int> order;
  ASSERT_TRUE(runner->PostTask(
      FROM_HERE, BindOnce([](WaitableEvent* gate) { gate->Wait(); }, &gate)));
  for (int i = 0; i < kReadyTasks; ++i) {
    ASSERT_TRUE(runner->PostTask(
        FROM_HERE, BindOnce(
                       [](std::vector<int>* order, int i) {
                         order->push_back(i);
                         // Posted behind the quit task: ready before the thread
                         // idles.
                         if (i == kReadyTasks - 1) {
                           ThreadTaskRunnerHandle::Get()->PostTask(
                               FROM_HERE, BindOnce(
                                              [](std::vector<int>* order) {
                                                order->push_back(kReadyTasks);
                                              },
                                              order));
                         }
                       },
                       &order, i)));
  }
  thread.StopSoon();
  gate.Signal();
  thread.Stop();

  ASSERT_EQ(static_cast<size_t>(kReadyTasks + 1), order.size());
  for (int i = 0; i <= kReadyTasks; ++i)
    EXPECT_EQ(i, order[static_cast<size_t>(i)]);
  EXPECT_FALSE(runner->PostTask(FROM_HERE, DoNothing()));
}

TEST_P(ThreadPumpTest, LongDelayedTaskNeverRunsAndDiesOnThread) {
  struct Probe {
    ~Probe() { *destroyed_on = PlatformThread::CurrentId(); }
    PlatformThreadId* destroyed_on;
  };
  Thread thread("long_delay");
  ASSERT_TRUE(thread.StartWithOptions(options()));
  const PlatformThreadId thread_id = thread.GetThreadId();

  bool ran = false;
  PlatformThreadId destroyed_on = kInvalidThreadId;
  ASSERT_TRUE(thread.task_runner()->PostDelayedTask(
      FROM_HERE,
      BindOnce([](bool* ran, std::unique_ptr<Probe> probe) { *ran = true; },
               &ran, std::unique_ptr<Probe>(new Probe{&destroyed_on})),
      TimeDelta::FromSeconds(10)));

  const auto start = Clock::now();
  thread.Stop();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(ran);
  EXPECT_EQ(thread_id, destroyed_on);
}

TEST_P(ThreadPumpTest, EightProducersKeepPerProducerOrder) {
  Thread thread("producers");
  ASSERT_TRUE(thread.StartWithOptions(options()));
  scoped_refptr<SingleThreadTaskRunner> runner = thread.task_runner();

  constexpr int kProducers = 8;
  constexpr int kReadyTasksEach = 2000;
  // Touched on the thread only.
  std::vector<int> next(kProducers, 0);
  int violations = 0;
  std::atomic<int> refused{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kReadyTasksEach; ++i) {
        const bool posted = runner->PostTask(
            FROM_HERE,
            BindOnce(
                [](std::vector<int>* next, int* violations, int p, int i) {
                  if ((*next)[static_cast<size_t>(p)] != i)
                    ++*violations;
                  (*next)[static_cast<size_t>(p)] = i + 1;
                },
                &next, &violations, p, i));
        if (!posted)
          ++refused;
      }
    });
  }
  for (std::thread& producer : producers)
    producer.join();
  thread.Stop();

  EXPECT_EQ(0, refused.load());
  EXPECT_EQ(0, violations);
  for (int n : next)
    EXPECT_EQ(kReadyTasksEach, n);
}

// What the race below counts. Posts are counted by the posting thread once
// accepted, runs by the thread.
struct PostCounts {
  std::atomic<int> accepted{0};
  std::atomic<int> ran{0};
};

// A first-generation task posts one follow-up from the thread, which counts
// only if it is accepted.
void RunCountedTask(PostCounts* counts, bool post_follow_up) {
  counts->ran.fetch_add(1);
  if (post_follow_up &&
      ThreadTaskRunnerHandle::Get()->PostTask(
          FROM_HERE, BindOnce(&RunCountedTask, counts, false))) {
    counts->accepted.fetch_add(1);
  }
}

// A post the runner accepts runs, also when it races Stop(): once the loop
// has returned the queue refuses posts, and what it holds runs before the
// thread cleans up. Tasks that post again while the thread stops are
// refused or run. In the nested case the first task of a round serves the
// producers' tasks from a nested loop, which Stop() usually meets.
TEST_P(ThreadPumpTest, AcceptedPostsRacingStopAllRun) {
  struct Case {
    const char* name;
    bool nested;
  };
  const Case kCases[] = {{"top level", false}, {"nested loop", true}};
  constexpr int kRoundsPerCase = 4;
  constexpr int kProducers = 4;
  // Bounds a round even when the thread never catches up.
  constexpr int kMaxPostsEach = 3000;
  // Stop() comes once this many posts went in.
  constexpr int kPostsBeforeStop = 200;
  constexpr int kMaxInFlight = 8;

  Thread thread("stop_race");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kRoundsPerCase; ++round) {
      SCOPED_TRACE(round);
      ASSERT_TRUE(thread.StartWithOptions(options()));
      scoped_refptr<SingleThreadTaskRunner> runner = thread.task_runner();
      PostCounts counts;
      WaitableEvent producers_started;
      if (c.nested) {
        WaitableEvent in_nested_task;
        ASSERT_TRUE(runner->PostTask(
            FROM_HERE, BindOnce(
                           [](WaitableEvent* in_nested_task,
                              WaitableEvent* producers_started) {
                             in_nested_task->Signal();
                             producers_started->Wait();
                             RunLoop nested(
                                 RunLoop::Type::kNestableTasksAllowed);
                             nested.QuitWhenIdle();
                             nested.Run();
                           },
                           &in_nested_task, &producers_started)));
        in_nested_task.Wait();
      }

      // Producers keep few tasks in flight, so that the thread often goes
      // idle, and so ends its loop, while posts still come.
      std::atomic<bool> stopped{false};
      std::vector<std::thread> producers;
      for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&] {
          for (int i = 0; i < kMaxPostsEach && !stopped.load();) {
            if (counts.accepted.load() - counts.ran.load() >= kMaxInFlight) {
              std::this_thread::yield();
              continue;
            }
            if (!runner->PostTask(FROM_HERE,
                                  BindOnce(&RunCountedTask, &counts, true))) {
              return;
            }
            counts.accepted.fetch_add(1);
            ++i;
          }
        });
      }
      producers_started.Signal();
      while (counts.accepted.load() < kPostsBeforeStop)
        std::this_thread::yield();
      thread.Stop();
      stopped = true;
      for (std::thread& producer : producers)
        producer.join();

      EXPECT_EQ(counts.accepted.load(), counts.ran.load());
      EXPECT_FALSE(runner->PostTask(FROM_HERE, DoNothing()));
    }
  }
}

// The loop waits without a time-out (no delayed task); a quit posted from
// another thread ends it at once.
TEST_P(ThreadPumpTest, QuitFromAnotherThreadEndsIdleWaitWithin100ms) {
  Thread thread("idle_quit");
  ASSERT_TRUE(thread.StartWithOptions(options()));
  RunOn(&thread, DoNothing());
  // Time to fall asleep.
  PlatformThread::Sleep(TimeDelta::FromMilliseconds(20));

  const auto start = Clock::now();
  thread.Stop();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

// The runtime keeps the whole name; the system gets its first 15 bytes.
TEST_P(ThreadPumpTest, LongNameKeptWholeAndCutForTheSystem) {
  const std::string kName = "kora_probe_long_thread_name_of_forty_ch_";
  ASSERT_EQ(40u, kName.size());
  Thread thread(kName);
  ASSERT_TRUE(thread.StartWithOptions(options()));
  std::string seen;
  RunOn(&thread,
        BindOnce([](std::string* seen) { *seen = PlatformThread::GetName(); },
                 &seen));
  EXPECT_EQ(kName, seen);
  EXPECT_EQ(kName,
            ThreadIdNameManager::GetInstance()->GetName(thread.GetThreadId()));

  std::ifstream comm("/proc/self/task/" + std::to_string(thread.GetThreadId()) +
                     "/comm");
  std::string system_name;
  std::getline(comm, system_name);
  EXPECT_EQ(kName.substr(0, 15), system_name);
  thread.Stop();
}

// A start the system refuses hands out a runner that refuses tasks too.
TEST_P(ThreadPumpTest, FailedStartRunnerRefusesPosts) {
  Thread thread("no_stack");
  Thread::Options huge = options();
  // More than any address space holds.
  huge.stack_size = size_t{1} << 50;
  EXPECT_FALSE(thread.StartWithOptions(huge));
  EXPECT_FALSE(thread.IsRunning());
  scoped_refptr<SingleThreadTaskRunner> runner = thread.task_runner();
  ASSERT_NE(nullptr, runner);
  bool destroyed = false;
  struct Flag {
    ~Flag() { *destroyed = true; }
    bool* destroyed;
  };
  EXPECT_FALSE(runner->PostTask(
      FROM_HERE, BindOnce([](std::unique_ptr<Flag>) {},
                          std::unique_ptr<Flag>(new Flag{&destroyed}))));
  EXPECT_TRUE(destroyed);
  thread.Stop();

  // The same object still starts normally.
  ASSERT_TRUE(thread.StartWithOptions(options()));
  RunOn(&thread, DoNothing());
  thread.Stop();
}

TEST_P(ThreadPumpTest, StopOnOwnThreadIsRefused) {
  ScopedLogRecorder log;
  Thread thread("self_stop");
  ASSERT_TRUE(thread.StartWithOptions(options()));
  RunOn(&thread, BindOnce([](Thread* thread) { thread->Stop(); }, &thread));
  // Still running: it serves tasks and stops from its owner.
  EXPECT_TRUE(thread.IsRunning());
  bool ran = false;
  RunOn(&thread, BindOnce([](bool* ran) { *ran = true; }, &ran));
  EXPECT_TRUE(ran);
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_TRUE(
      log.Has("Thread::Stop() refused on the thread itself: self_stop"));
}

// IsRunning() and task_runner() read state the thread itself clears.
TEST_P(ThreadPumpTest, StateReadsFromOtherThreadsAreSafe) {
  Thread thread("observed");
  std::atomic<bool> done{false};
  std::thread observer([&] {
    while (!done.load()) {
      thread.IsRunning();
      // Posting here would keep the thread from ever being idle, and so
      // from stopping; holding the runner is enough.
      scoped_refptr<SingleThreadTaskRunner> runner = thread.task_runner();
    }
  });
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(thread.StartWithOptions(options()));
    thread.Stop();
  }
  done = true;
  observer.join();
}

INSTANTIATE_TEST_SUITE_P(AllPumps,
                         ThreadPumpTest,
                         testing::ValuesIn(kPumpCases),
                         [](const testing::TestParamInfo<PumpCase>& info) {
                           return std::string(info.param.name);
                         });

// A subclass stops in its own destructor, so that the thread still calls
// its overrides.
class RecordingThread : public Thread {
 public:
  RecordingThread() : Thread("recording") {}
  ~RecordingThread() override { Stop(); }

  std::vector<std::string>* events() { return &events_; }

 private:
  void Init() override { events_.push_back("init"); }
  void CleanUp() override { events_.push_back("cleanup"); }

  std::vector<std::string> events_;
};

TEST(ThreadTest, SubclassOverridesRunOnTheThread) {
  std::vector<std::string> seen;
  {
    RecordingThread thread;
    ASSERT_TRUE(thread.Start());
    WaitableEvent ran;
    thread.task_runner()->PostTask(FROM_HERE, BindOnce(&SignalEvent, &ran));
    ran.Wait();
    thread.Stop();
    seen = *thread.events();
  }
  EXPECT_EQ((std::vector<std::string>{"init", "cleanup"}), seen);
}

TEST(ThreadTest, CustomPumpFactoryRunsTasks) {
  Thread thread("custom_pump");
  Thread::Options options;
  options.message_pump_factory =
      BindRepeating([]() -> std::unique_ptr<MessagePump> {
        return std::make_unique<MessagePumpKqueue>();
      });
  ASSERT_TRUE(thread.StartWithOptions(options));
  WaitableEvent ran;
  ASSERT_TRUE(
      thread.task_runner()->PostTask(FROM_HERE, BindOnce(&SignalEvent, &ran)));
  ran.Wait();
  thread.Stop();
}

TEST(ThreadTest, PriorityAppliedOnTheNewThread) {
  errno = 0;
  const int process_nice =
      getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  ASSERT_EQ(0, errno);
  struct Case {
    ThreadPriority priority;
    bool check_nice;
    int nice_value;
  };
  const Case kCases[] = {
      {ThreadPriority::BACKGROUND, true, std::min(process_nice + 10, 19)},
      {ThreadPriority::NORMAL, true, process_nice},
      // Refused without privileges: logged, and the thread runs anyway.
      {ThreadPriority::REALTIME, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.priority));
    Thread thread("priority");
    Thread::Options options;
    options.priority = c.priority;
    ASSERT_TRUE(thread.StartWithOptions(options));
    ThreadPriority seen_priority = ThreadPriority::NORMAL;
    int seen_nice = 0;
    WaitableEvent done;
    thread.task_runner()->PostTask(
        FROM_HERE,
        BindOnce(
            [](ThreadPriority* priority, int* nice_value, WaitableEvent* done) {
              *priority = PlatformThread::GetCurrentThreadPriority();
              *nice_value = getpriority(
                  PRIO_PROCESS, static_cast<id_t>(PlatformThread::CurrentId()));
              done->Signal();
            },
            &seen_priority, &seen_nice, &done));
    done.Wait();
    thread.Stop();
    EXPECT_EQ(c.priority, seen_priority);
    if (c.check_nice) {
      EXPECT_EQ(c.nice_value, seen_nice);
    }
  }
}

TEST(ThreadDeathTest, DestroyingOnOwnThreadIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Thread* thread = new Thread("self_destroy");
        thread->Start();
        thread->task_runner()->PostTask(
            FROM_HERE, BindOnce([](Thread* thread) { delete thread; }, thread));
        WaitableEvent().TimedWait(TimeDelta::FromSeconds(10));
      },
      "a Thread may not be destroyed on its own thread");
}

}  // namespace
}  // namespace thread_test
}  // namespace mav_base
