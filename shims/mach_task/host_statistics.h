// Stand-in for the Mach host query of processor load on Linux:
// host_statistics with the CPU-load flavour, filled from the "cpu" line of
// /proc/stat. Thread-safe.
#ifndef SHIMS_MACH_TASK_HOST_STATISTICS_H_
#define SHIMS_MACH_TASK_HOST_STATISTICS_H_

#include "shims/mach_task/task_info.h"

namespace zy_shim {

using host_t = mach_port_t;
using host_flavor_t = integer_t;
using host_info_t = integer_t*;

inline constexpr host_flavor_t HOST_CPU_LOAD_INFO = 3;

inline constexpr int CPU_STATE_USER = 0;
inline constexpr int CPU_STATE_SYSTEM = 1;
inline constexpr int CPU_STATE_IDLE = 2;
inline constexpr int CPU_STATE_NICE = 3;
inline constexpr int CPU_STATE_MAX = 4;

// Ticks of all processors together since boot, in the kernel's clock ticks,
// cut to 32 bits as the platform's counters are (they wrap). A counter never
// reads lower than before (Linux's idle time may step back a little).
struct host_cpu_load_info {
  natural_t cpu_ticks[CPU_STATE_MAX];
};
using host_cpu_load_info_data_t = host_cpu_load_info;

inline constexpr mach_msg_type_number_t HOST_CPU_LOAD_INFO_COUNT =
    sizeof(host_cpu_load_info_data_t) / sizeof(integer_t);

// The name of this host.
host_t mach_host_self();

// KERN_SUCCESS with the record filled and *count set; KERN_INVALID_ARGUMENT
// for another host, another flavour or a count that is too small;
// KERN_FAILURE when the "cpu" line cannot be read.
kern_return_t host_statistics(host_t host,
                              host_flavor_t flavor,
                              host_info_t host_info_out,
                              mach_msg_type_number_t* host_info_count);

// This stand-in's own: read "<root>/stat" instead of "/proc/stat" (null
// restores /proc) and forget the values seen so far, for tests that feed
// their own text.
void HostStatisticsSetProcRootForTesting(const char* root);

}  // namespace zy_shim

#endif  // SHIMS_MACH_TASK_HOST_STATISTICS_H_
