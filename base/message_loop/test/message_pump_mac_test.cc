#include "base/message_loop/message_pump_mac.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "shims/runloop/cf_run_loop.h"

namespace mav_base {
namespace message_pump_mac_test {
namespace {

using Clock = std::chrono::steady_clock;

// A pump delegate whose answers the test writes; everything runs on the
// test's thread.
class FakeDelegate : public MessagePump::Delegate {
 public:
  void BeforeDoInternalWork() override {}
  NextWorkInfo DoSomeWork() override {
    return NextWorkInfo{TimeTicks::Max(), TimeTicks()};
  }
  bool DoWork() override {
    ++work_calls;
    return on_work ? on_work() : false;
  }
  bool DoDelayedWork(TimeTicks* next_delayed_work_time) override {
    *next_delayed_work_time = on_delayed_work ? on_delayed_work() : TimeTicks();
    return false;
  }
  bool DoIdleWork() override { return false; }

  int work_calls = 0;
  std::function<bool()> on_work;
  std::function<TimeTicks()> on_delayed_work;
};

struct PumpCase {
  const char* name;
  std::unique_ptr<MessagePumpCFRunLoopBase> (*make)();
};

const PumpCase kPumpCases[] = {
    {"RunLoop",
     []() -> std::unique_ptr<MessagePumpCFRunLoopBase> {
       return std::make_unique<MessagePumpCFRunLoop>();
     }},
    {"NSRunLoop",
     []() -> std::unique_ptr<MessagePumpCFRunLoopBase> {
       return std::make_unique<MessagePumpNSRunLoop>();
     }},
};

class MessagePumpCFRunLoopTest : public testing::TestWithParam<PumpCase> {
 protected:
  std::unique_ptr<MessagePumpCFRunLoopBase> pump_ = GetParam().make();
  FakeDelegate delegate_;
};

// Run() looks for work at once, so work queued before it is not missed.
TEST_P(MessagePumpCFRunLoopTest, WorkScheduledBeforeRunIsSeen) {
  pump_->ScheduleWork();
  delegate_.on_work = [this] {
    pump_->Quit();
    return false;
  };
  pump_->Run(&delegate_);
  EXPECT_EQ(1, delegate_.work_calls);
}

// Work that asks to be called again comes back before the loop sleeps.
TEST_P(MessagePumpCFRunLoopTest, WorkThatDidWorkIsCalledAgain) {
  delegate_.on_work = [this] {
    if (delegate_.work_calls == 5)
      pump_->Quit();
    return true;
  };
  pump_->Run(&delegate_);
  EXPECT_EQ(5, delegate_.work_calls);
}

TEST_P(MessagePumpCFRunLoopTest, DelayedWorkTimerWakesTheLoop) {
  const auto start = Clock::now();
  TimeTicks due;
  delegate_.on_delayed_work = [&due] {
    if (due.is_null())
      due = TimeTicks::Now() + TimeDelta::FromMilliseconds(20);
    return due;
  };
  delegate_.on_work = [this, &due] {
    if (!due.is_null() && TimeTicks::Now() >= due)
      pump_->Quit();
    return false;
  };
  pump_->Run(&delegate_);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST_P(MessagePumpCFRunLoopTest, TimerSlackSetsHalfTheDelayAsTolerance) {
  struct Case {
    TimerSlack slack;
    int delay_ms;
    double tolerance_s;
  };
  const Case kCases[] = {
      {TIMER_SLACK_MAXIMUM, 100, 0.05},
      {TIMER_SLACK_NONE, 100, 0},
      {TIMER_SLACK_MAXIMUM, 10, 0.005},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.delay_ms);
    pump_->SetTimerSlack(c.slack);
    pump_->ScheduleDelayedWork(TimeTicks::Now() +
                               TimeDelta::FromMilliseconds(c.delay_ms));
    EXPECT_NEAR(c.tolerance_s, pump_->delayed_work_tolerance_for_testing(),
                0.001);
  }
}

INSTANTIATE_TEST_SUITE_P(BothPumps,
                         MessagePumpCFRunLoopTest,
                         testing::ValuesIn(kPumpCases),
                         [](const testing::TestParamInfo<PumpCase>& info) {
                           return std::string(info.param.name);
                         });

// A Quit() that arrives while someone else's nested run of the loop is
// innermost leaves that run alone and stops the pump's own run as soon as
// the nested one exits.
TEST(MessagePumpCFRunLoopNestingTest, QuitDuringForeignNestedRunWaitsForIt) {
  MessagePumpCFRunLoop pump;
  FakeDelegate delegate;
  zy_shim::SInt32 nested_result = 0;
  Clock::duration nested_duration{};
  delegate.on_work = [&] {
    if (delegate.work_calls == 1) {
      // The nested run performs the work source again, which quits.
      pump.ScheduleWork();
      const auto start = Clock::now();
      nested_result = zy_shim::CFRunLoopRunInMode(
          zy_shim::kCFRunLoopDefaultMode, 0.05, false);
      nested_duration = Clock::now() - start;
    } else if (delegate.work_calls == 2) {
      pump.Quit();
    }
    return false;
  };
  pump.Run(&delegate);
  EXPECT_EQ(2, delegate.work_calls);
  EXPECT_EQ(zy_shim::kCFRunLoopRunTimedOut, nested_result);
  EXPECT_GE(nested_duration, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace message_pump_mac_test
}  // namespace mav_base
