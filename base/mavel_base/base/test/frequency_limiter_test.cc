#include "base/mavel_base/base/frequency_limiter.h"

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/time/time.h"
#include "testing/simple_test_tick_clock.h"
#include "testing/test_message_pump.h"

namespace mavel {
namespace {

using mav_base::TimeDelta;

TimeDelta Ms(int64_t ms) {
  return TimeDelta::FromMilliseconds(ms);
}

// The limiter's runner is a sequence manager on the test's thread whose pump
// moves the test clock to each delayed task instead of sleeping.
class FrequencyLimiterTest : public ::testing::Test {
 public:
  struct Delivery {
    int64_t at_ms;
    int value;
    bool operator==(const Delivery& o) const {
      return at_ms == o.at_ms && value == o.value;
    }
    friend std::ostream& operator<<(std::ostream& os, const Delivery& d) {
      return os << d.value << "@" << d.at_ms << "ms";
    }
  };

  void SetUp() override {
    auto pump = std::make_unique<mav_base::TestMessagePump>(&clock_);
    manager_ = mav_base::sequence_manager::internal::SequenceManagerImpl::
        CreateUnbound(
            mav_base::sequence_manager::SequenceManager::Settings::Builder()
                .SetTickClock(&clock_)
                .Build());
    manager_->BindToMessagePump(std::move(pump));
    queue_ = manager_->CreateTaskQueue(
        mav_base::sequence_manager::TaskQueue::Spec("default_tq"));
    manager_->SetDefaultTaskRunner(queue_->task_runner());
  }

  void TearDown() override {
    queue_ = nullptr;
    manager_.reset();
  }

  // Runs what is due in the next `delta` of test time.
  void RunFor(TimeDelta delta) {
    mav_base::RunLoop run_loop;
    runner()->PostDelayedTask(
        FROM_HERE,
        mav_base::BindOnce(&mav_base::RunLoop::Quit,
                           mav_base::Unretained(&run_loop)),
        delta);
    run_loop.Run();
  }

  void RunUntilIdle() {
    mav_base::RunLoop run_loop;
    run_loop.QuitWhenIdle();
    run_loop.Run();
  }

  int64_t ElapsedMs() const {
    return (clock_.NowTicks() - start_).InMilliseconds();
  }

  std::unique_ptr<FrequencyLimiter<int>> MakeLimiter(bool notify_first,
                                                     LimitMode mode) {
    return std::make_unique<FrequencyLimiter<int>>(
        100,
        mav_base::BindRepeating(&FrequencyLimiterTest::Record,
                                mav_base::Unretained(this)),
        runner(), notify_first, mode, &clock_);
  }

  void Record(int value) {
    EXPECT_TRUE(runner()->RunsTasksInCurrentSequence());
    deliveries_.push_back({ElapsedMs(), value});
  }

  const scoped_refptr<mav_base::SingleThreadTaskRunner>& runner() const {
    return queue_->task_runner();
  }

  mav_base::SimpleTestTickClock clock_;
  const mav_base::TimeTicks start_ = clock_.NowTicks();
  std::unique_ptr<mav_base::sequence_manager::internal::SequenceManagerImpl>
      manager_;
  scoped_refptr<mav_base::sequence_manager::TaskQueue> queue_;
  std::vector<Delivery> deliveries_;
};

TEST_F(FrequencyLimiterTest, DeliversPerWindowByMode) {
  struct Offer {
    int64_t at_ms;
    int value;
  };
  struct Case {
    const char* name;
    bool notify_first;
    LimitMode mode;
    std::vector<Offer> offers;
    std::vector<Delivery> expected;
  };
  // Interval 100 ms. Offers sit off the window ends, where the order of a
  // due timer and a due offer would be a tie.
  const Case kCases[] = {
      {"fixed: newest value once, a window after the first",
       false,
       kFixedWindow,
       {{0, 1}, {30, 2}, {60, 3}},
       {{100, 3}}},
      {"fixed: a value after the window opens the next one",
       false,
       kFixedWindow,
       {{0, 1}, {30, 2}, {150, 4}},
       {{100, 2}, {250, 4}}},
      {"fixed, notify first, one value: at once and not again",
       true,
       kFixedWindow,
       {{0, 1}},
       {{0, 1}}},
      {"fixed, notify first, two values: first at once, second at the end",
       true,
       kFixedWindow,
       {{0, 1}, {50, 2}},
       {{0, 1}, {100, 2}}},
      {"fixed, notify first: each new window delivers its first at once",
       true,
       kFixedWindow,
       {{0, 1}, {50, 2}, {200, 3}},
       {{0, 1}, {100, 2}, {200, 3}}},
      {"restart: newest value one interval after the last",
       false,
       kRestartWindow,
       {{0, 1}, {60, 2}, {120, 3}},
       {{220, 3}}},
      {"restart, notify first: first at once, newest after the last",
       true,
       kRestartWindow,
       {{0, 1}, {60, 2}, {90, 5}},
       {{0, 1}, {190, 5}}},
      {"restart, notify first, one value: at once and not again",
       true,
       kRestartWindow,
       {{0, 1}},
       {{0, 1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    deliveries_.clear();
    const mav_base::TimeTicks case_start = clock_.NowTicks();
    const int64_t base_ms = ElapsedMs();
    auto limiter = MakeLimiter(c.notify_first, c.mode);
    for (const Offer& offer : c.offers) {
      const TimeDelta wait = case_start + Ms(offer.at_ms) - clock_.NowTicks();
      if (wait > TimeDelta())
        RunFor(wait);
      limiter->SetValue(offer.value);
    }
    RunFor(Ms(1000));
    for (Delivery& d : deliveries_)
      d.at_ms -= base_ms;
    EXPECT_EQ(c.expected, deliveries_);
  }
}

TEST_F(FrequencyLimiterTest, CleanForgetsTheOpenWindow) {
  auto limiter = MakeLimiter(false, kFixedWindow);
  // Before the window's task has run.
  limiter->SetValue(1);
  limiter->Clean();
  RunFor(Ms(300));
  EXPECT_TRUE(deliveries_.empty());

  // With the window's timer running.
  limiter->SetValue(2);
  RunFor(Ms(50));
  limiter->Clean();
  RunFor(Ms(300));
  EXPECT_TRUE(deliveries_.empty());

  // A value after Clean opens a fresh window.
  const int64_t start = ElapsedMs();
  limiter->SetValue(3);
  RunFor(Ms(300));
  ASSERT_EQ(1u, deliveries_.size());
  EXPECT_EQ((Delivery{start + 100, 3}), deliveries_[0]);
}

TEST_F(FrequencyLimiterTest, NullRunnerMeansTheCurrentThreadsRunner) {
  FrequencyLimiter<std::string> limiter(
      100,
      mav_base::BindRepeating(
          [](FrequencyLimiterTest* test, std::string value) {
            test->Record(static_cast<int>(value.size()));
          },
          mav_base::Unretained(this)),
      nullptr, false, kFixedWindow, &clock_);
  limiter.SetValue("a");
  limiter.SetValue("abc");
  RunFor(Ms(300));
  EXPECT_EQ((std::vector<Delivery>{{100, 3}}), deliveries_);
}

TEST_F(FrequencyLimiterTest, DestroyedLimiterDeliversNothing) {
  struct Case {
    const char* name;
    int64_t run_before_destroy_ms;  // -1: not even the window task ran
    bool destroy_on_other_thread;
  };
  const Case kCases[] = {
      {"tasks still queued", -1, false},
      {"timer running", 50, false},
      {"tasks still queued, other thread", -1, true},
      {"timer running, other thread", 50, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    deliveries_.clear();
    auto limiter = MakeLimiter(false, kRestartWindow);
    limiter->SetValue(1);
    limiter->SetValue(2);
    if (c.run_before_destroy_ms >= 0)
      RunFor(Ms(c.run_before_destroy_ms));
    if (c.destroy_on_other_thread) {
      std::thread other([&limiter] { limiter.reset(); });
      other.join();
    } else {
      limiter.reset();
    }
    RunFor(Ms(500));
    EXPECT_TRUE(deliveries_.empty());
  }
  // The cores went back to the runner to die; the leak checker sees any
  // that did not.
  RunUntilIdle();
}

TEST_F(FrequencyLimiterTest, CallbackMayDestroyTheLimiter) {
  std::unique_ptr<FrequencyLimiter<int>> limiter;
  int delivered = 0;
  limiter = std::make_unique<FrequencyLimiter<int>>(
      100,
      mav_base::BindRepeating(
          [](std::unique_ptr<FrequencyLimiter<int>>* owner, int* delivered,
             int value) {
            *delivered = value;
            owner->reset();
          },
          mav_base::Unretained(&limiter), mav_base::Unretained(&delivered)),
      runner(), false, kFixedWindow, &clock_);
  limiter->SetValue(7);
  RunFor(Ms(300));
  EXPECT_EQ(7, delivered);
  EXPECT_FALSE(limiter);
}

// Producers on other threads; the runner delivers on its own. Under TSan
// this checks the value, the flags and the core's hand-over to the runner.
TEST_F(FrequencyLimiterTest, ValuesFromManyThreadsMergeIntoFewDeliveries) {
  auto limiter = MakeLimiter(true, kFixedWindow);
  constexpr int kThreads = 4;
  constexpr int kValuesPerThread = 200;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&limiter, t] {
      for (int i = 0; i < kValuesPerThread; ++i)
        limiter->SetValue(t * 1000 + i);
    });
  }
  for (auto& producer : producers)
    producer.join();
  RunFor(Ms(300));
  // The first value of the one window, posted at once, and the newest at
  // its end.
  ASSERT_EQ(2u, deliveries_.size());
  EXPECT_EQ(0, deliveries_[0].at_ms);
  EXPECT_EQ(100, deliveries_[1].at_ms);
  EXPECT_EQ(kValuesPerThread - 1, deliveries_[1].value % 1000);
}

}  // namespace
}  // namespace mavel
