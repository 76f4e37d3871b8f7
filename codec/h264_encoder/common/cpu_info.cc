#include "codec/h264_encoder/common/cpu_info.h"

#include <atomic>
#include <thread>

namespace Qv264Common {

namespace {

std::atomic<int> g_count_for_testing{0};

}  // namespace

void Qv264QueryLogicalProcessInfo(int* count) {
  if (!count)
    return;
  const int forced = g_count_for_testing.load(std::memory_order_relaxed);
  if (forced > 0) {
    *count = forced;
    return;
  }
  const unsigned n = std::thread::hardware_concurrency();
  *count = n > 0 ? static_cast<int>(n) : 1;
}

int DynamicDetectCpuCores() {
  int count = 1;
  Qv264QueryLogicalProcessInfo(&count);
  return count;
}

void Qv264SetLogicalProcessCountForTesting(int count) {
  g_count_for_testing.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

}  // namespace Qv264Common
