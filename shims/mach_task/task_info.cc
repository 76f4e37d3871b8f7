#include "shims/mach_task/task_info.h"

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>

namespace zy_shim {

namespace {

// "VmRSS:     1904 kB" → bytes.
bool ParseKiBLine(const std::string& line, const char* key, uint64_t* bytes) {
  const size_t key_len = strlen(key);
  if (line.compare(0, key_len, key) != 0)
    return false;
  unsigned long long kib = 0;
  if (sscanf(line.c_str() + key_len, " %llu", &kib) != 1)
    return false;
  *bytes = static_cast<uint64_t>(kib) * 1024;
  return true;
}

}  // namespace

kern_return_t task_info(task_t target_task,
                        task_flavor_t flavor,
                        task_info_t task_info_out,
                        mach_msg_type_number_t* task_info_count) {
  if (target_task != mach_task_self() || flavor != TASK_VM_INFO ||
      !task_info_out || !task_info_count ||
      *task_info_count < TASK_VM_INFO_COUNT) {
    return KERN_INVALID_ARGUMENT;
  }
  std::ifstream status("/proc/self/status");
  if (!status)
    return KERN_FAILURE;
  task_vm_info_data_t info = {};
  bool have_rss = false;
  std::string line;
  while (std::getline(status, line)) {
    ParseKiBLine(line, "VmSize:", &info.virtual_size);
    ParseKiBLine(line, "VmHWM:", &info.resident_size_peak);
    if (ParseKiBLine(line, "VmRSS:", &info.resident_size))
      have_rss = true;
  }
  if (!have_rss)
    return KERN_FAILURE;
  info.phys_footprint = info.resident_size;
  memcpy(task_info_out, &info, sizeof(info));
  *task_info_count = TASK_VM_INFO_COUNT;
  return KERN_SUCCESS;
}

}  // namespace zy_shim
