#include "sdk/vexa/message_budget.h"

#include <stdint.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace vexa {
namespace {

TEST(MessageBudgetTest, FortyMessagesOrEightKibibytesPerWindow) {
  struct Step {
    int64_t advance_ms;
    uint64_t bytes;
    bool taken;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  std::vector<Step> forty_one;
  for (int i = 0; i < 40; ++i)
    forty_one.push_back({0, 10, true});
  forty_one.push_back({0, 10, false});
  // Exactly one window later the window is still the same.
  forty_one.push_back({1000, 10, false});
  forty_one.push_back({1, 10, true});
  const Case kCases[] = {
      {"forty per window, then a new window", forty_one},
      {"a first message of any size opens the window",
       {{0, 9000, true}, {0, 1, false}}},
      {"taken while at most 8191 bytes were taken before",
       {{0, 1, true}, {0, 8190, true}, {0, 5000, true}, {0, 1, false}}},
      {"a huge figure stays huge",
       {{0, 1, true}, {0, uint64_t{1} << 32, true}, {0, 1, false}}},
      {"the sum saturates instead of wrapping",
       {{0, 1, true}, {0, UINT64_MAX, true}, {0, 1, false}, {1001, 1, true}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_base::SimpleTestTickClock clock;
    MessageBudget budget(&clock);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      clock.Advance(
          mav_base::TimeDelta::FromMilliseconds(c.steps[i].advance_ms));
      EXPECT_EQ(c.steps[i].taken, budget.TryTake(c.steps[i].bytes));
    }
  }
}

TEST(MessageBudgetTest, RacingSendersShareOneBudget) {
  mav_base::SimpleTestTickClock clock;
  MessageBudget budget(&clock);
  std::atomic<int> taken{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 8; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (budget.TryTake(1))
          ++taken;
      }
    });
  }
  for (std::thread& sender : senders)
    sender.join();
  EXPECT_EQ(40, taken.load());
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
