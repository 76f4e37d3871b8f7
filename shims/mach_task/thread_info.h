// Stand-in for the Mach calls that list a task's threads and read one
// thread's basic information on Linux, from /proc/self/task/ and the
// threads' CPU-time clocks.
//
// A thread is named by its kernel thread id here, not by a port: the names
// of task_threads need no mach_port_deallocate, only the list itself is
// given back with vm_deallocate.
//
// The platform reports a thread's CPU use as a decayed average. This
// stand-in keeps one previous sample per thread and reports the use between
// that sample and now (a thread's first query averages over its life so
// far); the sample moves on once it is 100 ms old, and queries in between
// repeat the last full window's value. Thread-safe.
#ifndef SHIMS_MACH_TASK_THREAD_INFO_H_
#define SHIMS_MACH_TASK_THREAD_INFO_H_

#include <stdint.h>

#include "shims/mach_task/task_info.h"

namespace zy_shim {

using thread_act_t = mach_port_t;
using thread_act_array_t = thread_act_t*;
using thread_flavor_t = natural_t;
using thread_info_t = integer_t*;
using policy_t = int;
using vm_map_t = mach_port_t;
using vm_address_t = uintptr_t;
using vm_size_t = uintptr_t;

inline constexpr thread_flavor_t THREAD_BASIC_INFO = 3;

// cpu_usage of one processor fully in use.
inline constexpr integer_t TH_USAGE_SCALE = 1000;

inline constexpr integer_t TH_STATE_RUNNING = 1;
inline constexpr integer_t TH_STATE_STOPPED = 2;
inline constexpr integer_t TH_STATE_WAITING = 3;
inline constexpr integer_t TH_STATE_UNINTERRUPTIBLE = 4;
inline constexpr integer_t TH_STATE_HALTED = 5;

inline constexpr integer_t TH_FLAGS_SWAPPED = 0x1;
// Here: the thread waits and used no processor time in its last window.
inline constexpr integer_t TH_FLAGS_IDLE = 0x2;

inline constexpr policy_t POLICY_TIMESHARE = 1;

struct time_value_t {
  integer_t seconds;
  integer_t microseconds;
};

struct thread_basic_info {
  time_value_t user_time;
  time_value_t system_time;
  integer_t cpu_usage;  // 0 to TH_USAGE_SCALE.
  policy_t policy;
  integer_t run_state;
  integer_t flags;
  integer_t suspend_count;
  integer_t sleep_time;
};
using thread_basic_info_data_t = thread_basic_info;

inline constexpr mach_msg_type_number_t THREAD_BASIC_INFO_COUNT =
    sizeof(thread_basic_info_data_t) / sizeof(natural_t);

// The threads of this task; *list is allocated here and given back with
// vm_deallocate(mach_task_self(), address, count * sizeof(thread_act_t)).
// KERN_INVALID_ARGUMENT for another task or null arguments; KERN_FAILURE
// when /proc/self/task cannot be read.
kern_return_t task_threads(task_t target_task,
                           thread_act_array_t* act_list,
                           mach_msg_type_number_t* act_list_count);

// KERN_SUCCESS with the record filled and *count set; KERN_INVALID_ARGUMENT
// for another flavour, a count that is too small or a thread that is not
// (or no longer) one of this task's. Like a thread port, a name that
// task_threads gave stays readable when its thread ends: halted, idle and
// with no use, until the next task_threads.
kern_return_t thread_info(thread_act_t target_act,
                          thread_flavor_t flavor,
                          thread_info_t thread_info_out,
                          mach_msg_type_number_t* thread_info_count);

// Gives back memory that task_threads allocated.
kern_return_t vm_deallocate(vm_map_t target_task,
                            vm_address_t address,
                            vm_size_t size);

}  // namespace zy_shim

#endif  // SHIMS_MACH_TASK_THREAD_INFO_H_
