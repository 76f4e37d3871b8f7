// Stand-in for the Mach task query of the process's memory use on Linux:
// task_info with the virtual-memory flavour, filled from /proc/self/status.
// Only the fields the runtime reads are modelled. Thread-safe.
#ifndef SHIMS_MACH_TASK_TASK_INFO_H_
#define SHIMS_MACH_TASK_TASK_INFO_H_

#include <stdint.h>

#include "shims/epoll_kqueue/mach_port.h"

namespace zy_shim {

using task_t = mach_port_t;
using task_flavor_t = natural_t;
using integer_t = int32_t;
using task_info_t = integer_t*;
using mach_msg_type_number_t = natural_t;

inline constexpr task_flavor_t TASK_VM_INFO = 22;

// Sizes in bytes. phys_footprint is the resident set (VmRSS) here.
struct task_vm_info {
  uint64_t virtual_size;
  uint64_t resident_size;
  uint64_t resident_size_peak;
  uint64_t phys_footprint;
};
using task_vm_info_data_t = task_vm_info;

// The size of the record in 32-bit words, as the count argument wants it.
inline constexpr mach_msg_type_number_t TASK_VM_INFO_COUNT =
    sizeof(task_vm_info_data_t) / sizeof(natural_t);

// KERN_SUCCESS with the record filled and *count set; KERN_INVALID_ARGUMENT
// for another task, another flavour or a count that is too small;
// KERN_FAILURE when /proc/self/status cannot be read.
kern_return_t task_info(task_t target_task,
                        task_flavor_t flavor,
                        task_info_t task_info_out,
                        mach_msg_type_number_t* task_info_count);

}  // namespace zy_shim

#endif  // SHIMS_MACH_TASK_TASK_INFO_H_
