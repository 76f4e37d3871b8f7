#include "shims/mach_task/thread_info.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zy_shim {
namespace {

thread_act_t CurrentTid() {
  return static_cast<thread_act_t>(syscall(SYS_gettid));
}

kern_return_t BasicInfo(thread_act_t thread, thread_basic_info_data_t* info) {
  mach_msg_type_number_t count = THREAD_BASIC_INFO_COUNT;
  return thread_info(thread, THREAD_BASIC_INFO,
                     reinterpret_cast<thread_info_t>(info), &count);
}

std::vector<thread_act_t> ListThreads() {
  thread_act_array_t list = nullptr;
  mach_msg_type_number_t count = 0;
  EXPECT_EQ(KERN_SUCCESS, task_threads(mach_task_self(), &list, &count));
  std::vector<thread_act_t> result(list, list + count);
  EXPECT_EQ(KERN_SUCCESS, vm_deallocate(mach_task_self(),
                                        reinterpret_cast<vm_address_t>(list),
                                        count * sizeof(thread_act_t)));
  return result;
}

// A thread that either spins or sleeps on a condition until stopped.
class TestThread {
 public:
  explicit TestThread(bool spin) {
    thread_ = std::thread([this, spin] {
      tid_ = CurrentTid();
      if (spin) {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
        return;
      }
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stop_.load(); });
    });
    while (tid_.load() == 0)
      std::this_thread::yield();
  }
  ~TestThread() { Join(); }
  void Join() {
    if (!thread_.joinable())
      return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  thread_act_t tid() const { return tid_.load(); }
  // CPU time the thread has used so far, in microseconds.
  int64_t CpuMicroseconds() {
    clockid_t clock;
    EXPECT_EQ(0, pthread_getcpuclockid(thread_.native_handle(), &clock));
    timespec ts = {};
    EXPECT_EQ(0, clock_gettime(clock, &ts));
    return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
  }

 private:
  std::atomic<thread_act_t> tid_{0};
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread thread_;
};

TEST(ThreadInfoTest, TaskThreadsListsTheLiveThreads) {
  TestThread other(false);
  std::vector<thread_act_t> threads = ListThreads();
  EXPECT_NE(threads.end(),
            std::find(threads.begin(), threads.end(), CurrentTid()));
  EXPECT_NE(threads.end(),
            std::find(threads.begin(), threads.end(), other.tid()));
  thread_act_t gone = other.tid();
  other.Join();
  threads = ListThreads();
  EXPECT_EQ(threads.end(), std::find(threads.begin(), threads.end(), gone));
}

TEST(ThreadInfoTest, ListedThreadThatEndedReadsAsHaltedUntilTheNextList) {
  auto ended = std::make_unique<TestThread>(false);
  const thread_act_t tid = ended->tid();
  ListThreads();
  ended.reset();
  thread_basic_info_data_t info = {};
  ASSERT_EQ(KERN_SUCCESS, BasicInfo(tid, &info));
  EXPECT_EQ(TH_STATE_HALTED, info.run_state);
  EXPECT_EQ(0, info.cpu_usage);
  EXPECT_NE(0, info.flags & TH_FLAGS_IDLE);
  ListThreads();
  EXPECT_EQ(KERN_INVALID_ARGUMENT, BasicInfo(tid, &info));
}

TEST(ThreadInfoTest, BusyThreadShowsItsShareWaitingThreadIdle) {
  TestThread busy(true);
  TestThread waiting(false);
  thread_basic_info_data_t info = {};
  // First queries: averages over the threads' lives; they start the window.
  // The busy thread's own CPU clock, read around the window, says what share
  // of a processor it really got: on a shared machine that may be far from
  // all of it.
  const auto wall_start = std::chrono::steady_clock::now();
  const int64_t cpu_start = busy.CpuMicroseconds();
  ASSERT_EQ(KERN_SUCCESS, BasicInfo(busy.tid(), &info));
  ASSERT_EQ(KERN_SUCCESS, BasicInfo(waiting.tid(), &info));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));

  thread_basic_info_data_t busy_info = {};
  thread_basic_info_data_t waiting_info = {};
  ASSERT_EQ(KERN_SUCCESS, BasicInfo(busy.tid(), &busy_info));
  ASSERT_EQ(KERN_SUCCESS, BasicInfo(waiting.tid(), &waiting_info));
  const int64_t cpu_used = busy.CpuMicroseconds() - cpu_start;
  const int64_t wall = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - wall_start)
                           .count();
  ASSERT_GT(cpu_used, 0);
  const double share = static_cast<double>(cpu_used) / wall * TH_USAGE_SCALE;
  EXPECT_GT(busy_info.cpu_usage, 0);
  EXPECT_LE(busy_info.cpu_usage, TH_USAGE_SCALE);
  EXPECT_NEAR(share, busy_info.cpu_usage, TH_USAGE_SCALE / 5);
  EXPECT_EQ(0, busy_info.flags & TH_FLAGS_IDLE);
  EXPECT_GT(busy_info.user_time.seconds * 1000000 +
                busy_info.user_time.microseconds +
                busy_info.system_time.seconds * 1000000 +
                busy_info.system_time.microseconds,
            0);
  EXPECT_EQ(0, waiting_info.cpu_usage);
  EXPECT_EQ(TH_STATE_WAITING, waiting_info.run_state);
  EXPECT_NE(0, waiting_info.flags & TH_FLAGS_IDLE);

  // Within the next 100 ms the last window's value is repeated.
  thread_basic_info_data_t again = {};
  ASSERT_EQ(KERN_SUCCESS, BasicInfo(busy.tid(), &again));
  EXPECT_EQ(busy_info.cpu_usage, again.cpu_usage);
}

TEST(ThreadInfoTest, RefusesOtherQueriesAndThreadsThatAreGone) {
  thread_act_t gone = 0;
  {
    TestThread ended(false);
    gone = ended.tid();
  }
  struct Case {
    const char* name;
    thread_act_t thread;
    thread_flavor_t flavor;
    mach_msg_type_number_t count;
  } const kCases[] = {
      {"other flavour", CurrentTid(), THREAD_BASIC_INFO + 1,
       THREAD_BASIC_INFO_COUNT},
      {"short count", CurrentTid(), THREAD_BASIC_INFO,
       THREAD_BASIC_INFO_COUNT - 1},
      {"no thread", 0, THREAD_BASIC_INFO, THREAD_BASIC_INFO_COUNT},
      {"not a thread of ours", 1u << 30, THREAD_BASIC_INFO,
       THREAD_BASIC_INFO_COUNT},
      {"ended thread", gone, THREAD_BASIC_INFO, THREAD_BASIC_INFO_COUNT},
  };
  for (const auto& c : kCases) {
    thread_basic_info_data_t info = {};
    mach_msg_type_number_t count = c.count;
    EXPECT_EQ(KERN_INVALID_ARGUMENT,
              thread_info(c.thread, c.flavor,
                          reinterpret_cast<thread_info_t>(&info), &count))
        << c.name;
  }
  thread_act_array_t list = nullptr;
  mach_msg_type_number_t count = 0;
  EXPECT_EQ(KERN_INVALID_ARGUMENT,
            task_threads(mach_task_self() + 1, &list, &count));
}

}  // namespace
}  // namespace zy_shim
