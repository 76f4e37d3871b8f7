#include "shims/mach_task/host_statistics.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>

namespace zy_shim {

namespace {

constexpr host_t kHostSelf = 0x107;

std::mutex g_mutex;
// Guarded by g_mutex. Null: /proc.
std::string* g_proc_root = nullptr;
// Guarded by g_mutex. The highest value seen of each counter: Linux lets the
// idle time step back a little at times, which the callers' unsigned
// differences would read as a wrap.
unsigned long long g_high[CPU_STATE_MAX] = {};

std::string StatPath() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return (g_proc_root ? *g_proc_root : std::string("/proc")) + "/stat";
}

// "cpu  user nice system idle iowait ..." (the sum over all processors).
bool ParseCpuLine(const std::string& line, host_cpu_load_info_data_t* info) {
  if (line.compare(0, 4, "cpu ") != 0)
    return false;
  unsigned long long value[CPU_STATE_MAX];
  if (sscanf(line.c_str() + 4, "%llu %llu %llu %llu", &value[CPU_STATE_USER],
             &value[CPU_STATE_NICE], &value[CPU_STATE_SYSTEM],
             &value[CPU_STATE_IDLE]) != 4) {
    return false;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  for (int i = 0; i < CPU_STATE_MAX; ++i) {
    g_high[i] = std::max(g_high[i], value[i]);
    info->cpu_ticks[i] = static_cast<natural_t>(g_high[i]);
  }
  return true;
}

}  // namespace

host_t mach_host_self() {
  return kHostSelf;
}

kern_return_t host_statistics(host_t host,
                              host_flavor_t flavor,
                              host_info_t host_info_out,
                              mach_msg_type_number_t* host_info_count) {
  if (host != kHostSelf || flavor != HOST_CPU_LOAD_INFO || !host_info_out ||
      !host_info_count || *host_info_count < HOST_CPU_LOAD_INFO_COUNT) {
    return KERN_INVALID_ARGUMENT;
  }
  std::ifstream stat(StatPath());
  std::string line;
  host_cpu_load_info_data_t info = {};
  while (std::getline(stat, line)) {
    if (ParseCpuLine(line, &info)) {
      memcpy(host_info_out, &info, sizeof(info));
      *host_info_count = HOST_CPU_LOAD_INFO_COUNT;
      return KERN_SUCCESS;
    }
  }
  return KERN_FAILURE;
}

void HostStatisticsSetProcRootForTesting(const char* root) {
  std::lock_guard<std::mutex> lock(g_mutex);
  delete g_proc_root;
  g_proc_root = root ? new std::string(root) : nullptr;
  for (auto& high : g_high)
    high = 0;
}

}  // namespace zy_shim
