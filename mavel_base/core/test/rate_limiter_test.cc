#include "mavel_base/core/rate_limiter.h"

#include <stdint.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "gtest/gtest.h"

namespace mavel {
namespace rate_limiter_test {
namespace {

// Milliseconds set by the test; readable from any thread.
class FakeTickClock : public mav_base::TickClock {
 public:
  mav_base::TimeTicks NowTicks() const override {
    return mav_base::TimeTicks() + mav_base::TimeDelta::FromMilliseconds(
                                       now_ms_.load(std::memory_order_relaxed));
  }
  int64_t NowMs() const override {
    return now_ms_.load(std::memory_order_relaxed);
  }
  void SetNowMs(int64_t ms) { now_ms_.store(ms, std::memory_order_relaxed); }
  void AdvanceMs(int64_t ms) {
    now_ms_.fetch_add(ms, std::memory_order_relaxed);
  }

 private:
  std::atomic<int64_t> now_ms_{0};
};

struct Step {
  int64_t now_ms;
  size_t bytes;
  bool admitted;
};

TEST(RateLimiterTest, AdmitsWhileUnderTheMaximum) {
  // Window 1000 ms, maximum 20000 bps.
  const Step kSteps[] = {
      {0, 1000, true},      // no rate yet
      {500, 1000, true},    // one sample, window not covered
      {600, 1000, false},   // 26622 + 8000 > 20000, not recorded
      {1400, 1000, true},   // first sample left: 8000 + 8000
      {1400, 100, true},    // 16000 + 800
      {1400, 1000, false},  // 16800 + 8000
      {1400, 400, true},    // 16800 + 3200
  };
  FakeTickClock clock;
  RateLimiter limiter(&clock, 1000);
  limiter.SetMaxRate(20000);
  for (const Step& s : kSteps) {
    SCOPED_TRACE(::testing::Message() << s.now_ms << " ms, " << s.bytes);
    clock.SetNowMs(s.now_ms);
    EXPECT_EQ(s.admitted, limiter.TryUseRate(s.bytes));
  }
}

TEST(RateLimiterTest, DefaultMaximumAdmitsEverything) {
  FakeTickClock clock;
  RateLimiter limiter(&clock, 1000);
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(limiter.TryUseRate(1500)) << i;
    clock.AdvanceMs(4);
  }
}

TEST(RateLimiterTest, ZeroMaximumRefusesOnceThereIsARate) {
  const Step kSteps[] = {
      {0, 100, true},     // no rate yet
      {100, 100, true},   // window not covered
      {500, 1, false},    // two samples over 501 ms give a rate
      {1099, 1, false},   // one sample, aged a full window
      {1100, 100, true},  // both samples left the window: no rate
      {3000, 100, true},
  };
  FakeTickClock clock;
  RateLimiter limiter(&clock, 1000);
  limiter.SetMaxRate(0);
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.now_ms);
    clock.SetNowMs(s.now_ms);
    EXPECT_EQ(s.admitted, limiter.TryUseRate(s.bytes));
  }
}

// The window divides each packet's share of the rate; 0 or less works as a
// 1 ms window instead of dividing by zero.
TEST(RateLimiterTest, NonPositiveWindowActsAsOneMillisecond) {
  for (int64_t window : {int64_t{0}, int64_t{-5}}) {
    SCOPED_TRACE(window);
    FakeTickClock clock;
    clock.SetNowMs(10);
    RateLimiter limiter(&clock, window);
    limiter.SetMaxRate(1000000);
    EXPECT_TRUE(limiter.TryUseRate(100));
    // 800000 bps so far, and 100 more bytes in 1 ms add 800000.
    EXPECT_FALSE(limiter.TryUseRate(100));
    EXPECT_TRUE(limiter.TryUseRate(25));
    clock.AdvanceMs(1);
    EXPECT_TRUE(limiter.TryUseRate(100));  // the window moved on
  }
}

TEST(RateLimiterTest, UsableFromSeveralThreads) {
  FakeTickClock clock;
  RateLimiter limiter(&clock, 100);
  constexpr int kPerThread = 2000;
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        if (limiter.TryUseRate(10))
          admitted.fetch_add(1, std::memory_order_relaxed);
        clock.AdvanceMs(1);
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kPerThread; ++i)
      limiter.SetMaxRate(4294967295u);
  });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(2 * kPerThread, admitted.load());
}

}  // namespace
}  // namespace rate_limiter_test
}  // namespace mavel
