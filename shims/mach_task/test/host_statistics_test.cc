#include "shims/mach_task/host_statistics.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace zy_shim {
namespace {

kern_return_t Query(host_cpu_load_info_data_t* info) {
  mach_msg_type_number_t count = HOST_CPU_LOAD_INFO_COUNT;
  return host_statistics(mach_host_self(), HOST_CPU_LOAD_INFO,
                         reinterpret_cast<host_info_t>(info), &count);
}

// A directory of its own holding a "stat" file, read instead of /proc.
class FakeProcRoot {
 public:
  FakeProcRoot() {
    char dir[] = "/tmp/host_statistics_test.XXXXXX";
    EXPECT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
    HostStatisticsSetProcRootForTesting(dir_.c_str());
  }
  ~FakeProcRoot() {
    HostStatisticsSetProcRootForTesting(nullptr);
    unlink((dir_ + "/stat").c_str());
    rmdir(dir_.c_str());
  }
  void Write(const std::string& text) {
    std::ofstream(dir_ + "/stat", std::ios::trunc) << text;
  }

 private:
  std::string dir_;
};

TEST(HostStatisticsTest, LoadTicksOfThisHost) {
  host_cpu_load_info_data_t info = {};
  mach_msg_type_number_t count = HOST_CPU_LOAD_INFO_COUNT;
  ASSERT_EQ(KERN_SUCCESS,
            host_statistics(mach_host_self(), HOST_CPU_LOAD_INFO,
                            reinterpret_cast<host_info_t>(&info), &count));
  EXPECT_EQ(HOST_CPU_LOAD_INFO_COUNT, count);
  EXPECT_GT(info.cpu_ticks[CPU_STATE_USER] + info.cpu_ticks[CPU_STATE_SYSTEM] +
                info.cpu_ticks[CPU_STATE_IDLE],
            0u);
}

TEST(HostStatisticsTest, ReadsTheFourCountersOfTheCpuLine) {
  struct Case {
    const char* name;
    const char* text;
    kern_return_t result;
    natural_t user, system, idle, nice;
  };
  const Case kCases[] = {
      {"all fields", "cpu  10 20 30 40 50 60 70 80 0 0\ncpu0 1 2 3 4\n",
       KERN_SUCCESS, 10, 30, 40, 20},
      {"only four fields", "cpu 1 2 3 4\n", KERN_SUCCESS, 1, 3, 4, 2},
      {"after other lines", "intr 5\ncpu 7 0 9 11 0\n", KERN_SUCCESS, 7, 9, 11,
       0},
      {"cut to 32 bits", "cpu 4294967301 0 4294967296 12\n", KERN_SUCCESS, 5, 0,
       12, 0},
      {"per-processor lines only", "cpu0 1 2 3 4\n", KERN_FAILURE},
      {"too few fields", "cpu 1 2 3\n", KERN_FAILURE},
      {"not numbers", "cpu a b c d\n", KERN_FAILURE},
      {"empty", "", KERN_FAILURE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeProcRoot root;
    root.Write(c.text);
    host_cpu_load_info_data_t info = {};
    ASSERT_EQ(c.result, Query(&info));
    if (c.result != KERN_SUCCESS)
      continue;
    EXPECT_EQ(c.user, info.cpu_ticks[CPU_STATE_USER]);
    EXPECT_EQ(c.system, info.cpu_ticks[CPU_STATE_SYSTEM]);
    EXPECT_EQ(c.idle, info.cpu_ticks[CPU_STATE_IDLE]);
    EXPECT_EQ(c.nice, info.cpu_ticks[CPU_STATE_NICE]);
  }
}

TEST(HostStatisticsTest, CountersNeverStepBack) {
  FakeProcRoot root;
  host_cpu_load_info_data_t info = {};
  root.Write("cpu 10 1 10 100\n");
  ASSERT_EQ(KERN_SUCCESS, Query(&info));
  root.Write("cpu 12 1 11 95\n");  // Idle went back by 5.
  ASSERT_EQ(KERN_SUCCESS, Query(&info));
  EXPECT_EQ(12u, info.cpu_ticks[CPU_STATE_USER]);
  EXPECT_EQ(11u, info.cpu_ticks[CPU_STATE_SYSTEM]);
  EXPECT_EQ(100u, info.cpu_ticks[CPU_STATE_IDLE]);
  root.Write("cpu 12 1 11 130\n");
  ASSERT_EQ(KERN_SUCCESS, Query(&info));
  EXPECT_EQ(130u, info.cpu_ticks[CPU_STATE_IDLE]);
}

TEST(HostStatisticsTest, MissingFileFails) {
  HostStatisticsSetProcRootForTesting("/nonexistent-proc-root");
  host_cpu_load_info_data_t info = {};
  EXPECT_EQ(KERN_FAILURE, Query(&info));
  HostStatisticsSetProcRootForTesting(nullptr);
  EXPECT_EQ(KERN_SUCCESS, Query(&info));
}

TEST(HostStatisticsTest, RefusesOtherQueries) {
  host_cpu_load_info_data_t info = {};
  struct Case {
    host_t host;
    host_flavor_t flavor;
    mach_msg_type_number_t count;
  } const kCases[] = {
      {mach_host_self() + 1, HOST_CPU_LOAD_INFO, HOST_CPU_LOAD_INFO_COUNT},
      {mach_host_self(), HOST_CPU_LOAD_INFO + 1, HOST_CPU_LOAD_INFO_COUNT},
      {mach_host_self(), HOST_CPU_LOAD_INFO, HOST_CPU_LOAD_INFO_COUNT - 1},
  };
  for (const auto& c : kCases) {
    mach_msg_type_number_t count = c.count;
    EXPECT_EQ(KERN_INVALID_ARGUMENT,
              host_statistics(c.host, c.flavor,
                              reinterpret_cast<host_info_t>(&info), &count));
  }
}

}  // namespace
}  // namespace zy_shim
