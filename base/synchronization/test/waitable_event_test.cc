#include "base/synchronization/waitable_event.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/threading/test/scoped_signal_storm.h"
#include "base/time/time.h"

namespace mav_base {
namespace waitable_event_test {
namespace {

using ResetPolicy = WaitableEvent::ResetPolicy;
using InitialState = WaitableEvent::InitialState;
using Clock = std::chrono::steady_clock;

// Waits, bounded, for `predicate` to hold; the bound only keeps a broken
// build from hanging.
template <typename Predicate>
bool EventuallyTrue(Predicate predicate) {
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (!predicate()) {
    if (Clock::now() > give_up)
      return false;
    std::this_thread::yield();
  }
  return true;
}

// Operations run on one event, on one thread: S = Signal, R = Reset,
// + / - = IsSignaled() must answer true / false, W = Wait() (must return at
// once: the event is signalled), 0 = TimedWait(0) must answer false.
struct ScriptCase {
  const char* name;
  ResetPolicy policy;
  InitialState initial;
  const char* script;
};

constexpr ScriptCase kScriptCases[] = {
    {"manual stays signalled", ResetPolicy::MANUAL, InitialState::NOT_SIGNALED,
     "-S+++R-"},
    {"automatic consumed by IsSignaled", ResetPolicy::AUTOMATIC,
     InitialState::NOT_SIGNALED, "-S+-"},
    {"manual signal twice then reset", ResetPolicy::MANUAL,
     InitialState::NOT_SIGNALED, "SSR-0"},
    {"automatic signal twice then reset", ResetPolicy::AUTOMATIC,
     InitialState::NOT_SIGNALED, "SSR-0"},
    {"automatic signal twice is one signal", ResetPolicy::AUTOMATIC,
     InitialState::NOT_SIGNALED, "SS+-"},
    {"manual starts signalled", ResetPolicy::MANUAL, InitialState::SIGNALED,
     "++W+R-"},
    {"automatic starts signalled", ResetPolicy::AUTOMATIC,
     InitialState::SIGNALED, "+-"},
    {"manual wait leaves it signalled", ResetPolicy::MANUAL,
     InitialState::NOT_SIGNALED, "SWW+"},
    {"automatic wait consumes", ResetPolicy::AUTOMATIC,
     InitialState::NOT_SIGNALED, "SW-0SW0"},
    {"reset of an unsignalled event", ResetPolicy::AUTOMATIC,
     InitialState::NOT_SIGNALED, "R-S+"},
};

TEST(WaitableEventTest, FollowsResetPolicies) {
  for (const ScriptCase& c : kScriptCases) {
    SCOPED_TRACE(c.name);
    WaitableEvent event(c.policy, c.initial);
    for (const char* op = c.script; *op; ++op) {
      SCOPED_TRACE(testing::Message() << "step " << (op - c.script));
      switch (*op) {
        case 'S':
          event.Signal();
          break;
        case 'R':
          event.Reset();
          break;
        case '+':
          EXPECT_TRUE(event.IsSignaled());
          break;
        case '-':
          EXPECT_FALSE(event.IsSignaled());
          break;
        case 'W':
          event.Wait();
          break;
        case '0':
          EXPECT_FALSE(event.TimedWait(TimeDelta()));
          break;
        default:
          FAIL() << "bad script";
      }
    }
  }
}

TEST(WaitableEventTest, NonPositiveTimedWaitOnlyLooks) {
  const TimeDelta kDeltas[] = {TimeDelta(), TimeDelta::FromMicroseconds(-1),
                               TimeDelta::FromSeconds(-5), TimeDelta::Min()};
  for (ResetPolicy policy : {ResetPolicy::MANUAL, ResetPolicy::AUTOMATIC}) {
    for (TimeDelta delta : kDeltas) {
      SCOPED_TRACE(testing::Message() << "policy " << static_cast<int>(policy)
                                      << " delta " << delta.InMicroseconds());
      WaitableEvent event(policy, InitialState::NOT_SIGNALED);
      const auto start = Clock::now();
      EXPECT_FALSE(event.TimedWait(delta));
      EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));

      event.Signal();
      EXPECT_TRUE(event.TimedWait(delta));
      // Seeing the signal consumed an automatic event only.
      EXPECT_EQ(event.IsSignaled(), policy == ResetPolicy::MANUAL);
    }
  }
}

TEST(WaitableEventTest, TimedWaitTimesOutAfterAtLeastTheDelta) {
  for (ResetPolicy policy : {ResetPolicy::MANUAL, ResetPolicy::AUTOMATIC}) {
    WaitableEvent event(policy, InitialState::NOT_SIGNALED);
    const auto start = Clock::now();
    EXPECT_FALSE(event.TimedWait(TimeDelta::FromMilliseconds(10)));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(10));
  }
}

// Interrupted waits go back to sleep for what is left of the delta: they
// neither return early nor wait the whole delta again each time.
TEST(WaitableEventTest, TimedWaitKeepsItsDeadlineWhenSignalsArrive) {
  WaitableEvent event(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
  std::chrono::steady_clock::duration elapsed;
  {
    ScopedSignalStorm storm(pthread_self());
    // Let at least one signal in before the wait begins.
    ASSERT_TRUE(EventuallyTrue([] { return ScopedSignalStorm::delivered(); }));
    const int delivered_before = ScopedSignalStorm::delivered();
    const auto start = Clock::now();
    EXPECT_FALSE(event.TimedWait(TimeDelta::FromMilliseconds(30)));
    elapsed = Clock::now() - start;
    EXPECT_GT(ScopedSignalStorm::delivered(), delivered_before);
  }
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(WaitableEventTest, WaitsReturnWhenAnotherThreadSignals) {
  struct Case {
    const char* name;
    ResetPolicy policy;
    TimeDelta delta;
  };
  const Case kCases[] = {
      {"manual, no limit", ResetPolicy::MANUAL, TimeDelta::Max()},
      {"automatic, no limit", ResetPolicy::AUTOMATIC, TimeDelta::Max()},
      {"manual, long limit", ResetPolicy::MANUAL, TimeDelta::FromSeconds(60)},
      {"automatic, long limit", ResetPolicy::AUTOMATIC,
       TimeDelta::FromSeconds(60)},
      // A deadline far beyond any real wait.
      {"automatic, huge limit", ResetPolicy::AUTOMATIC,
       TimeDelta::Max() - TimeDelta::FromMicroseconds(1)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WaitableEvent event(c.policy, InitialState::NOT_SIGNALED);
    std::thread signaller([&] { event.Signal(); });
    EXPECT_TRUE(event.TimedWait(c.delta));
    signaller.join();
    EXPECT_EQ(event.IsSignaled(), c.policy == ResetPolicy::MANUAL);
  }
}

TEST(WaitableEventTest, OneSignalOfAnAutomaticEventReleasesOneWaiter) {
  constexpr int kWaiters = 4;
  WaitableEvent event(ResetPolicy::AUTOMATIC, InitialState::NOT_SIGNALED);
  std::atomic<int> started{0};
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      started.fetch_add(1);
      event.Wait();
      released.fetch_add(1);
    });
  }
  ASSERT_TRUE(EventuallyTrue([&] { return started.load() == kWaiters; }));

  for (int expected = 1; expected <= kWaiters; ++expected) {
    event.Signal();
    EXPECT_TRUE(EventuallyTrue([&] { return released.load() >= expected; }));
    // A second release by the same signal would show up here.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(released.load(), expected);
  }
  // Whatever went wrong above, let every waiter out before joining.
  while (released.load() < kWaiters) {
    event.Signal();
    std::this_thread::yield();
  }
  for (auto& waiter : waiters)
    waiter.join();
  EXPECT_EQ(released.load(), kWaiters);
}

TEST(WaitableEventTest, ManualSignalReleasesEveryWaiter) {
  constexpr int kWaiters = 6;
  WaitableEvent event(ResetPolicy::MANUAL, InitialState::NOT_SIGNALED);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      event.Wait();
      released.fetch_add(1);
    });
  }
  event.Signal();
  for (auto& waiter : waiters)
    waiter.join();
  EXPECT_EQ(released.load(), kWaiters);
  EXPECT_TRUE(event.IsSignaled());
}

// The waiter owns the event on its stack and returns the moment its wait
// ends; the signalling thread must not touch the event after that point.
// ASan and TSan report any access to the dead event.
TEST(WaitableEventTest, WaiterMayDestroyTheEventAsSoonAsItWakes) {
  constexpr int kRounds = 200;
  for (ResetPolicy policy : {ResetPolicy::MANUAL, ResetPolicy::AUTOMATIC}) {
    for (int round = 0; round < kRounds; ++round) {
      std::atomic<WaitableEvent*> published{nullptr};
      std::thread waiter([&] {
        WaitableEvent event(policy, InitialState::NOT_SIGNALED);
        published.store(&event);
        event.Wait();
      });
      ASSERT_TRUE(EventuallyTrue([&] { return published.load() != nullptr; }));
      published.load()->Signal();
      waiter.join();
    }
    for (int round = 0; round < kRounds; ++round) {
      auto event =
          std::make_unique<WaitableEvent>(policy, InitialState::NOT_SIGNALED);
      std::thread signaller([raw = event.get()] { raw->Signal(); });
      event->Wait();
      event.reset();
      signaller.join();
    }
  }
}

}  // namespace
}  // namespace waitable_event_test
}  // namespace mav_base
