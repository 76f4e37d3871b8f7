#include "shims/mach_task/task_info.h"

#include <gtest/gtest.h>

#include <vector>

namespace zy_shim {
namespace {

TEST(TaskInfoTest, VirtualMemoryInfoOfThisTask) {
  task_vm_info_data_t info = {};
  mach_msg_type_number_t count = TASK_VM_INFO_COUNT;
  ASSERT_EQ(KERN_SUCCESS,
            task_info(mach_task_self(), TASK_VM_INFO,
                      reinterpret_cast<task_info_t>(&info), &count));
  EXPECT_EQ(TASK_VM_INFO_COUNT, count);
  EXPECT_GT(info.resident_size, 0u);
  EXPECT_EQ(info.resident_size, info.phys_footprint);
  EXPECT_GE(info.virtual_size, info.resident_size);
  EXPECT_GE(info.resident_size_peak, info.resident_size);
}

TEST(TaskInfoTest, RefusesOtherQueries) {
  task_vm_info_data_t info = {};
  struct Case {
    task_t task;
    task_flavor_t flavor;
    mach_msg_type_number_t count;
  } const kCases[] = {
      {mach_task_self() + 1, TASK_VM_INFO, TASK_VM_INFO_COUNT},
      {mach_task_self(), TASK_VM_INFO + 1, TASK_VM_INFO_COUNT},
      {mach_task_self(), TASK_VM_INFO, TASK_VM_INFO_COUNT - 1},
  };
  for (const auto& c : kCases) {
    mach_msg_type_number_t count = c.count;
    EXPECT_EQ(KERN_INVALID_ARGUMENT,
              task_info(c.task, c.flavor, reinterpret_cast<task_info_t>(&info),
                        &count));
  }
}

}  // namespace
}  // namespace zy_shim
