/*
 * Measures processor load from Mach host and thread statistics and caches the pair. Get returns
 * the cached pair while it is fresh; otherwise it claims the new measuring time, measures without
 * holding the lock and stores the result. The system share compares two readings of running tick
 * counters, while the process share sums the usage its threads report at one moment. A failed
 * measurement counts as 0.
 */
#include "mavel_base/core/cpu_usage.h"

#include <unistd.h>

#include "base/time/default_tick_clock.h"
#include "base/time/tick_clock.h"
#include "shims/mach_task/host_statistics.h"
#include "shims/mach_task/thread_info.h"

namespace mavel {

// static
float CpuUsage::GetSysUsage() {
  return GetInstance()->Get().sys;
}

// static
float CpuUsage::GetAppUsage() {
  return GetInstance()->Get().app;
}

// static
CpuUsage* CpuUsage::GetInstance() {
  static CpuUsage* instance =
      new CpuUsage(mav_base::DefaultTickClock::GetInstance());
  return instance;
}

CpuUsage::CpuUsage(const mav_base::TickClock* clock) : clock_(clock) {}

CpuUsage::~CpuUsage() = default;

CpuUsage::Usage CpuUsage::Get() {
  const mav_base::TimeTicks now = clock_->NowTicks();
  {
    mav_base::AutoLock lock(lock_);
    if (!last_measure_time_.is_null() &&
        now - last_measure_time_ <
            mav_base::TimeDelta::FromMilliseconds(kCacheMs)) {
      return last_;
    }
    // Set before measuring, so that threads calling meanwhile get the previous pair ({0, 0} the
    // first time) instead of measuring too. After a measurement at 10000 ms, a call at 11499 ms is
    // served from the cache and one at 11500 ms measures.
    last_measure_time_ = now;
  }
  Usage usage;
  // MeasureSys takes lock_ itself, so the lock must not be held here.
  usage.sys = MeasureSys();
  usage.app = MeasureApp();
  mav_base::AutoLock lock(lock_);
  last_ = usage;
  return usage;
}

float CpuUsage::MeasureSys() {
  zy_shim::host_cpu_load_info_data_t info = {};
  zy_shim::mach_msg_type_number_t count = zy_shim::HOST_CPU_LOAD_INFO_COUNT;
  if (zy_shim::host_statistics(zy_shim::mach_host_self(),
                               zy_shim::HOST_CPU_LOAD_INFO,
                               reinterpret_cast<zy_shim::host_info_t>(&info),
                               &count) != zy_shim::KERN_SUCCESS) {
    // The previous ticks stay as they are, so the next successful reading covers the longer span.
    return 0;
  }
  const uint32_t user = info.cpu_ticks[zy_shim::CPU_STATE_USER];
  const uint32_t system = info.cpu_ticks[zy_shim::CPU_STATE_SYSTEM];
  const uint32_t idle = info.cpu_ticks[zy_shim::CPU_STATE_IDLE];
  const uint32_t nice = info.cpu_ticks[zy_shim::CPU_STATE_NICE];
  uint32_t busy;
  uint32_t total;
  {
    mav_base::AutoLock lock(lock_);
    // Unsigned 32-bit on purpose: the host's counters wrap.
    busy = (user + system + nice) - (prev_user_ + prev_system_ + prev_nice_);
    // If user + system + nice went from 150 to 190 and idle from 850 to 910, busy is 40, total is
    // 100 and the result 0.4. Across a wrap, 4 minus 4294967290 still gives 10.
    total = busy + (idle - prev_idle_);
    prev_user_ = user;
    prev_system_ = system;
    prev_idle_ = idle;
    prev_nice_ = nice;
  }
  // Two readings with no tick between them would divide by zero.
  if (total == 0)
    return 0;
  return static_cast<float>(busy) / static_cast<float>(total);
}

float CpuUsage::MeasureApp() {
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (processors <= 0)
    processors = 1;
  zy_shim::thread_act_array_t threads = nullptr;
  zy_shim::mach_msg_type_number_t thread_count = 0;
  if (zy_shim::task_threads(zy_shim::mach_task_self(), &threads,
                            &thread_count) != zy_shim::KERN_SUCCESS) {
    return 0;
  }
  float sum = 0;
  bool all_read = true;
  for (zy_shim::mach_msg_type_number_t i = 0; i < thread_count; ++i) {
    zy_shim::thread_basic_info_data_t info = {};
    zy_shim::mach_msg_type_number_t count = zy_shim::THREAD_BASIC_INFO_COUNT;
    if (zy_shim::thread_info(threads[i], zy_shim::THREAD_BASIC_INFO,
                             reinterpret_cast<zy_shim::thread_info_t>(&info),
                             &count) != zy_shim::KERN_SUCCESS) {
      // A partial sum would read too low, so the result becomes 0; leaving by break still reaches
      // the release of the list.
      all_read = false;
      break;
    }
    if (!(info.flags & zy_shim::TH_FLAGS_IDLE)) {
      sum += static_cast<float>(info.cpu_usage) /
             static_cast<float>(zy_shim::TH_USAGE_SCALE);
    }
  }
  // The list is ours to give back.
  zy_shim::vm_deallocate(zy_shim::mach_task_self(),
                         reinterpret_cast<zy_shim::vm_address_t>(threads),
                         thread_count * sizeof(zy_shim::thread_act_t));
  if (!all_read)
    return 0;
  // Threads at 50% and 100% of one processor add up to 1.5, which on four processors is 0.375.
  return sum / static_cast<float>(processors);
}

}  // namespace mavel
