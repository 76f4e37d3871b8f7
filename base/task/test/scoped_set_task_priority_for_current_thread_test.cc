#include "base/task/scoped_set_task_priority_for_current_thread.h"

#include <thread>

#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace {

TEST(ScopedSetTaskPriorityForCurrentThreadTest,
     DefaultIsHighestAndScopeSetsIt) {
  EXPECT_EQ(TaskPriority::USER_BLOCKING, GetTaskPriorityForCurrentThread());
  for (TaskPriority priority :
       {TaskPriority::BEST_EFFORT, TaskPriority::USER_VISIBLE,
        TaskPriority::USER_BLOCKING}) {
    {
      ScopedSetTaskPriorityForCurrentThread scoped(priority);
      EXPECT_EQ(priority, GetTaskPriorityForCurrentThread());
    }
    EXPECT_EQ(TaskPriority::USER_BLOCKING, GetTaskPriorityForCurrentThread());
  }
}

TEST(ScopedSetTaskPriorityForCurrentThreadTest, OtherThreadsKeepTheDefault) {
  ScopedSetTaskPriorityForCurrentThread scoped(TaskPriority::BEST_EFFORT);
  TaskPriority seen = TaskPriority::BEST_EFFORT;
  std::thread other([&seen] { seen = GetTaskPriorityForCurrentThread(); });
  other.join();
  EXPECT_EQ(TaskPriority::USER_BLOCKING, seen);
  EXPECT_EQ(TaskPriority::BEST_EFFORT, GetTaskPriorityForCurrentThread());
}

}  // namespace
}  // namespace mav_base
