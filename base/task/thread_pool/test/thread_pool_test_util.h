// Helpers shared by the worker pool's tests.
#ifndef BASE_TASK_THREAD_POOL_TEST_THREAD_POOL_TEST_UTIL_H_
#define BASE_TASK_THREAD_POOL_TEST_THREAD_POOL_TEST_UTIL_H_

#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace mav_base {
namespace internal {
namespace test {

// Polls `condition` every millisecond until it holds (true) or `limit` has
// passed (false).
template <typename Condition>
bool WaitFor(Condition condition,
             TimeDelta limit = TimeDelta::FromSeconds(10)) {
  const TimeTicks deadline = TimeTicks::Now() + limit;
  while (!condition()) {
    if (TimeTicks::Now() > deadline)
      return false;
    PlatformThread::Sleep(TimeDelta::FromMilliseconds(1));
  }
  return true;
}

}  // namespace test
}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_TEST_THREAD_POOL_TEST_UTIL_H_
