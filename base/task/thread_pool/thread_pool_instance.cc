#include "base/task/thread_pool/thread_pool_instance.h"

#include <atomic>
#include <utility>

#include "base/logging.h"
#include "base/system/sys_info.h"
#include "base/task/thread_pool/thread_pool_impl.h"

namespace mav_base {

namespace {

std::atomic<ThreadPoolInstance*> g_thread_pool{nullptr};

}  // namespace

ThreadPoolInstance::InitParams::InitParams(int32_t foreground_thread_count_in)
    : foreground_thread_count(foreground_thread_count_in) {}

ThreadPoolInstance::InitParams::InitParams(int32_t foreground_thread_count_in,
                                           TimeDelta worker_reclaim_delay_in)
    : foreground_thread_count(foreground_thread_count_in),
      worker_reclaim_delay(worker_reclaim_delay_in) {}

// static
int32_t ThreadPoolInstance::InitParams::GetDefaultForegroundThreadCount() {
  const int num_cores = SysInfo::NumberOfProcessors();
  return num_cores < 5 ? 3 : num_cores - 1;
}

ThreadPoolInstance::ThreadPoolInstance() = default;

ThreadPoolInstance::~ThreadPoolInstance() = default;

void ThreadPoolInstance::StartWithDefaultParams() {
  Start(InitParams(InitParams::GetDefaultForegroundThreadCount()), nullptr);
}

// static
void ThreadPoolInstance::Create(StringPiece name) {
  Set(std::make_unique<internal::ThreadPoolImpl>(name));
}

// static
void ThreadPoolInstance::CreateAndStartWithDefaultParams(StringPiece name) {
  Create(name);
  Get()->StartWithDefaultParams();
}

// static
void ThreadPoolInstance::Set(std::unique_ptr<ThreadPoolInstance> thread_pool) {
  // Posts by traits reach the new instance (or none) from here on.
  std::unique_ptr<ThreadPoolInstance> previous(
      g_thread_pool.exchange(thread_pool.release()));
  if (previous)
    previous->JoinForTesting();
}

// static
ThreadPoolInstance* ThreadPoolInstance::Get() {
  return g_thread_pool.load(std::memory_order_acquire);
}

}  // namespace mav_base
