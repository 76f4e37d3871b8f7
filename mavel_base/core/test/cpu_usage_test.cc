#include "mavel_base/core/cpu_usage.h"

#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/time/time.h"
#include "shims/mach_task/host_statistics.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace {

constexpr auto kCache = mav_base::TimeDelta::FromMilliseconds(1500);

float Processors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<float>(n) : 1.0f;
}

// Points the host statistics at a "stat" file of the test's own.
class FakeProcStat {
 public:
  FakeProcStat() {
    char dir[] = "/tmp/cpu_usage_test.XXXXXX";
    EXPECT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
    zy_shim::HostStatisticsSetProcRootForTesting(dir_.c_str());
  }
  ~FakeProcStat() {
    zy_shim::HostStatisticsSetProcRootForTesting(nullptr);
    unlink(Path().c_str());
    rmdir(dir_.c_str());
  }
  void Write(const std::string& text) {
    std::ofstream(Path(), std::ios::trunc) << text;
  }
  void Remove() { unlink(Path().c_str()); }

 private:
  std::string Path() const { return dir_ + "/stat"; }
  std::string dir_;
};

TEST(CpuUsageTest, SystemUseFromTheHostTicks) {
  struct Case {
    const char* name;
    const char* first;   // "cpu user nice system idle"
    const char* second;  // Null: the host query fails.
    double expected_first;
    double expected_second;
  };
  const Case kCases[] = {
      {"quarter busy", "cpu 100 0 100 800\n", "cpu 150 0 150 1100\n", 0.2,
       0.25},
      {"nice counts as busy", "cpu 10 10 0 80\n", "cpu 10 60 0 130\n", 0.2,
       0.5},
      {"all busy", "cpu 0 0 0 0\n", "cpu 30 0 10 0\n", 0, 1},
      {"no ticks between", "cpu 5 0 5 10\n", "cpu 5 0 5 10\n", 0.5, 0},
      // User goes from 2^32 - 100 past 2^32 to 100 in 32 bits.
      {"counter wrap", "cpu 4294967196 0 0 0\n", "cpu 4294967396 0 0 200\n", 1,
       0.5},
      {"host query fails", "cpu 1 0 1 2\n", nullptr, 0.5, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeProcStat stat;
    mav_base::SimpleTestTickClock clock;
    CpuUsage usage(&clock);
    stat.Write(c.first);
    EXPECT_NEAR(c.expected_first, usage.Get().sys, 1e-6);
    if (c.second)
      stat.Write(c.second);
    else
      stat.Remove();
    clock.Advance(kCache);
    EXPECT_NEAR(c.expected_second, usage.Get().sys, 1e-6);
  }
}

TEST(CpuUsageTest, PairIsReusedFor1500Ms) {
  FakeProcStat stat;
  mav_base::SimpleTestTickClock clock;
  CpuUsage usage(&clock);
  stat.Write("cpu 100 0 100 800\n");
  CpuUsage::Usage first = usage.Get();
  EXPECT_NEAR(0.2, first.sys, 1e-6);

  stat.Write("cpu 400 0 400 800\n");
  clock.Advance(kCache - mav_base::TimeDelta::FromMilliseconds(1));
  CpuUsage::Usage cached = usage.Get();
  EXPECT_EQ(first.sys, cached.sys);
  EXPECT_EQ(first.app, cached.app);

  clock.Advance(mav_base::TimeDelta::FromMilliseconds(1));
  EXPECT_NEAR(1.0, usage.Get().sys, 1e-6);
}

// Process use over a window of ~300 ms of real time; the injected clock
// only opens the cache.
float AppUseOverAWindow(CpuUsage* usage, mav_base::SimpleTestTickClock* clock) {
  usage->Get();  // Starts every thread's window.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  clock->Advance(kCache);
  return usage->Get().app;
}

TEST(CpuUsageTest, IdleProcessUsesAlmostNothing) {
  mav_base::SimpleTestTickClock clock;
  CpuUsage usage(&clock);
  float app = AppUseOverAWindow(&usage, &clock);
  EXPECT_GE(app, 0.0f);
  // In processors: this thread's own measuring at most.
  EXPECT_LT(app * Processors(), 0.15f);
}

int64_t ThreadCpuMicroseconds(std::thread& thread) {
  clockid_t clock;
  EXPECT_EQ(0, pthread_getcpuclockid(thread.native_handle(), &clock));
  timespec ts = {};
  EXPECT_EQ(0, clock_gettime(clock, &ts));
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

TEST(CpuUsageTest, BusyThreadCountsAsTheShareItGot) {
  std::atomic<bool> stop{false};
  std::thread busy([&stop] {
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  mav_base::SimpleTestTickClock clock;
  CpuUsage usage(&clock);
  // The busy thread's own CPU clock around the window says what share of a
  // processor it got: all of one on an idle machine, less on a shared one.
  const auto wall_start = std::chrono::steady_clock::now();
  const int64_t cpu_start = ThreadCpuMicroseconds(busy);
  float app = AppUseOverAWindow(&usage, &clock);
  const int64_t cpu_used = ThreadCpuMicroseconds(busy) - cpu_start;
  const int64_t wall = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - wall_start)
                           .count();
  stop = true;
  busy.join();
  ASSERT_GT(cpu_used, 0);
  const float share = static_cast<float>(cpu_used) / static_cast<float>(wall);
  // In processors; the measuring thread's own use comes on top.
  EXPECT_GT(app, 0.0f);
  EXPECT_NEAR(share, app * Processors(), 0.25f);
  EXPECT_LT(app * Processors(), 1.3f);
}

TEST(CpuUsageTest, StaticGettersGiveFractionsAndReuseThem) {
  float sys = CpuUsage::GetSysUsage();
  float app = CpuUsage::GetAppUsage();
  EXPECT_GE(sys, 0.0f);
  EXPECT_LE(sys, 1.0f);
  EXPECT_GE(app, 0.0f);
  EXPECT_LE(app, 1.0f);
  // Well within 1.5 s of the first call.
  EXPECT_EQ(sys, CpuUsage::GetSysUsage());
  EXPECT_EQ(app, CpuUsage::GetAppUsage());
}

}  // namespace
}  // namespace mavel
