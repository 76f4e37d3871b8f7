#include "base/threading/platform_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/threading/test/scoped_signal_storm.h"

namespace mav_base {
namespace {

using Clock = std::chrono::steady_clock;

TEST(PlatformThreadTest, CurrentIdIsTheKernelThreadId) {
  // The main thread's id is the process id.
  EXPECT_EQ(PlatformThread::CurrentId(), getpid());
  EXPECT_EQ(PlatformThread::CurrentId(), PlatformThread::CurrentId());

  PlatformThreadId first = 0;
  PlatformThreadId again = 0;
  std::thread([&] {
    first = PlatformThread::CurrentId();
    PlatformThread::YieldCurrentThread();
    again = PlatformThread::CurrentId();
  }).join();
  EXPECT_NE(first, 0);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, PlatformThread::CurrentId());
}

TEST(PlatformThreadTest, SleepLastsAtLeastTheDuration) {
  struct Case {
    TimeDelta duration;
    std::chrono::microseconds at_least;
  };
  const Case kCases[] = {
      {TimeDelta::FromMicroseconds(1), std::chrono::microseconds(1)},
      {TimeDelta::FromMilliseconds(5), std::chrono::milliseconds(5)},
      {TimeDelta::FromMillisecondsD(12.5), std::chrono::microseconds(12500)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.duration.InMicroseconds());
    const auto start = Clock::now();
    PlatformThread::Sleep(c.duration);
    EXPECT_GE(Clock::now() - start, c.at_least);
  }
}

TEST(PlatformThreadTest, NonPositiveSleepReturnsAtOnce) {
  const TimeDelta kDurations[] = {TimeDelta(), TimeDelta::FromSeconds(-1),
                                  TimeDelta::Min()};
  for (TimeDelta duration : kDurations) {
    const auto start = Clock::now();
    PlatformThread::Sleep(duration);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  }
}

// An interrupted sleep goes on for what is left, neither ending early nor
// starting over.
TEST(PlatformThreadTest, SleepKeepsGoingWhenSignalsArrive) {
  std::chrono::steady_clock::duration elapsed;
  {
    ScopedSignalStorm storm(pthread_self());
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    while (ScopedSignalStorm::delivered() == 0 && Clock::now() < give_up)
      std::this_thread::yield();
    const int delivered_before = ScopedSignalStorm::delivered();
    ASSERT_GT(delivered_before, 0);
    const auto start = Clock::now();
    PlatformThread::Sleep(TimeDelta::FromMilliseconds(30));
    elapsed = Clock::now() - start;
    EXPECT_GT(ScopedSignalStorm::delivered(), delivered_before);
  }
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

}  // namespace
}  // namespace mav_base
