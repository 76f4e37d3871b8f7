#include "mavel_base/core/queue_status_analyzer.h"

#include <stdint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/core/test/dispatch_queue_test_util.h"
#include "mavel_base/core/test/queue_watch_dog_test_util.h"
#include "testing/allocation_counter.h"
#include "testing/simple_test_tick_clock.h"

namespace core {
namespace queue_status_analyzer_test {
namespace {

using mav_base::Location;
using mav_base::TimeDelta;
using mav_base::TimeTicks;
using Option = QueueWatchDog::Option;

constexpr TimeDelta kPeriod = TimeDelta::FromSeconds(5);
constexpr TimeDelta kTick = TimeDelta::FromSeconds(2);

Location At(int line) {
  return Location("analyzed.cc", line, nullptr);
}

Option Bits(int bits) {
  return static_cast<Option>(bits);
}

// One step of a task's life as the watched queue reports it, or the clock
// moving on.
struct Step {
  enum Type { kPost, kDelayedPost, kWill, kDid, kAdvanceMs } type;
  // Milliseconds for kAdvanceMs; the delay of a delayed post.
  int value = 0;
  // For kWill/kDid: whether the task came through RunDelayAsync.
  bool delayed = false;
};

class QueueStatusAnalyzerTest : public testing::Test {
 protected:
  QueueStatusAnalyzerTest()
      : analysis_queue_(std::make_shared<mavel::test::InlineDispatchQueue>()),
        watched_(std::make_shared<mavel::test::ManualDispatchQueue>()),
        observer_(std::make_shared<test::RecordingObserver>()),
        log_(observer_->log()),
        watchdog_(std::make_shared<QueueWatchDog>(observer_, &clock_, true)),
        start_(clock_.NowTicks()) {}

  std::shared_ptr<QueueStatusAnalyzer> MakeAnalyzer(Option option) {
    auto analyzer = std::make_shared<QueueStatusAnalyzer>(
        analysis_queue_, watched_, option, kPeriod, watchdog_, observer_,
        &clock_);
    analyzer->StartAnalyze();
    return analyzer;
  }

  void Apply(QueueStatusAnalyzer* analyzer, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      switch (step.type) {
        case Step::kPost:
          analyzer->OnPostTask(At(1), TimeDelta(), false);
          break;
        case Step::kDelayedPost:
          analyzer->OnPostTask(At(1), TimeDelta::FromMilliseconds(step.value),
                               true);
          break;
        case Step::kWill:
          analyzer->OnWillExecuteTask(At(1), step.delayed);
          break;
        case Step::kDid:
          analyzer->OnDidExecuteTask(At(1), step.delayed);
          break;
        case Step::kAdvanceMs:
          clock_.Advance(TimeDelta::FromMilliseconds(step.value));
          break;
      }
    }
  }

  // Runs a task that takes `duration` on the watched queue.
  void RunTask(QueueStatusAnalyzer* analyzer, TimeDelta duration) {
    analyzer->OnPostTask(At(1), TimeDelta(), false);
    analyzer->OnWillExecuteTask(At(1), false);
    clock_.Advance(duration);
    analyzer->OnDidExecuteTask(At(1), false);
  }

  // Moves the clock to `ms` after the start.
  void AdvanceToMs(int64_t ms) {
    clock_.AdvanceTo(start_ + TimeDelta::FromMilliseconds(ms));
  }

  mav_base::SimpleTestTickClock clock_;
  std::shared_ptr<mavel::test::InlineDispatchQueue> analysis_queue_;
  std::shared_ptr<mavel::test::ManualDispatchQueue> watched_;
  std::shared_ptr<test::RecordingObserver> observer_;
  std::shared_ptr<test::ReportLog> log_;
  std::shared_ptr<QueueWatchDog> watchdog_;
  const TimeTicks start_;
};

// A task stuck past the period is reported by the first period check that
// sees it running past the period, and back to normal by the first check
// after it ended. Checks come every third 2 s tick, 6 s apart.
TEST_F(QueueStatusAnalyzerTest, AbnormalWhileAPeriodCheckSeesTheTaskStuck) {
  struct Case {
    int start_ms;
    int run_ms;
    std::vector<std::string> expected;
  };
  const Case kCases[] = {
      {0, 4000, {}},
      {0, 4900, {}},
      {500, 12000, {"6000 abnormal @analyzed.cc:1", "18000 normal"}},
      {500, 5600, {"6000 abnormal @analyzed.cc:1", "12000 normal"}},
      // Past the period only between two checks.
      {1500, 5600, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.start_ms << "+" << c.run_ms);
    clock_.SetNowTicks(start_);
    log_->Clear();
    auto analyzer = MakeAnalyzer(QueueWatchDog::kANR);
    std::vector<std::string> reports;
    bool started = false;
    bool ended = false;
    for (int tick_ms = 2000; tick_ms <= 24000; tick_ms += 2000) {
      if (!started && c.start_ms <= tick_ms) {
        AdvanceToMs(c.start_ms);
        analyzer->OnPostTask(At(1), TimeDelta(), false);
        analyzer->OnWillExecuteTask(At(1), false);
        started = true;
      }
      if (started && !ended && c.start_ms + c.run_ms <= tick_ms) {
        AdvanceToMs(c.start_ms + c.run_ms);
        analyzer->OnDidExecuteTask(At(1), false);
        ended = true;
      }
      AdvanceToMs(tick_ms);
      const size_t before = log_->lines().size();
      analyzer->DoAnalyzeCurrentPeriod();
      const std::vector<std::string> lines = log_->lines();
      for (size_t i = before; i < lines.size(); ++i)
        reports.push_back(std::to_string(tick_ms) + " " + lines[i]);
    }
    EXPECT_EQ(c.expected, reports);
  }
}

TEST_F(QueueStatusAnalyzerTest, LoadClassesByBusyShareOfThePeriod) {
  struct Case {
    int busy_ms;
    std::string expected;
  };
  const Case kCases[] = {
      {0, "load 1"},    {1500, "load 1"}, {1550, "load 2"},
      {3000, "load 2"}, {3050, "load 3"}, {5000, "load 3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.busy_ms);
    log_->Clear();
    auto analyzer = MakeAnalyzer(QueueWatchDog::kLoad);
    // Two tasks, so that the busy time is summed.
    RunTask(analyzer.get(), TimeDelta::FromMilliseconds(c.busy_ms / 2));
    RunTask(analyzer.get(),
            TimeDelta::FromMilliseconds(c.busy_ms - c.busy_ms / 2));
    clock_.Advance(kPeriod - TimeDelta::FromMilliseconds(c.busy_ms));
    analyzer->DoAnalyzeCurrentPeriod();
    // The busy time starts again from zero.
    clock_.Advance(kPeriod);
    analyzer->DoAnalyzeCurrentPeriod();
    EXPECT_EQ((std::vector<std::string>{c.expected, "load 1"}), log_->lines());
  }
}

// Only submissions without delay that are not RunDelayAsync ones are
// pending or waited for; a zero-delay RunDelayAsync runs as a delayed task
// and must not be counted, or the queue would look backed up for good.
TEST_F(QueueStatusAnalyzerTest, PendingAndExecutionDelayCountOnlyImmediate) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string pending;
    std::string delay;
  };
  const Step kPost{Step::kPost};
  const Step kWill{Step::kWill};
  const Step kDid{Step::kDid};
  const Step kWillDelayed{Step::kWill, 0, true};
  const Step kDidDelayed{Step::kDid, 0, true};
  auto advance = [](int ms) { return Step{Step::kAdvanceMs, ms}; };
  auto delayed_post = [](int ms) { return Step{Step::kDelayedPost, ms}; };
  const Case kCases[] = {
      {"immediate",
       {kPost, advance(1), kPost, advance(3), kWill, kDid, advance(5), kWill,
        kDid},
       "pending 0",
       "delay 2 12000"},
      {"one still waiting",
       {kPost, kPost, advance(2), kWill, kDid},
       "pending 1",
       "delay 1 2000"},
      {"zero-delay RunDelayAsync",
       {delayed_post(0), advance(10), kPost, advance(1), kWillDelayed,
        kDidDelayed, advance(1), kWill, kDid},
       "pending 0",
       "delay 1 2000"},
      {"delayed only",
       {delayed_post(0), delayed_post(30), advance(30), kWillDelayed,
        kDidDelayed, kWillDelayed, kDidDelayed},
       "pending 0",
       "delay 0 0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    auto analyzer = MakeAnalyzer(Bits(QueueWatchDog::kPendingTaskCount |
                                      QueueWatchDog::kExecutionDelay));
    Apply(analyzer.get(), c.steps);
    clock_.Advance(kPeriod);
    analyzer->DoAnalyzeCurrentPeriod();
    EXPECT_EQ((std::vector<std::string>{c.pending, c.delay}), log_->lines());
  }
}

// A real-time thread posts to a watched queue (the capture chain's drain of
// its check ring): the posting's hook allocates nothing once the queue has
// run a few tasks, also with tasks waiting, and the waiting records still
// go out in order.
TEST_F(QueueStatusAnalyzerTest, PostHookAllocatesNothingOnceWarm) {
  auto analyzer = MakeAnalyzer(Bits(QueueWatchDog::kANR | QueueWatchDog::kLoad |
                                    QueueWatchDog::kPendingTaskCount |
                                    QueueWatchDog::kExecutionDelay |
                                    QueueWatchDog::kMaxTaskCost));
  auto cycle = [&](int waiting) {
    int made = 0;
    for (int i = 0; i < waiting; ++i) {
      mav_testing::ScopedAllocationCounter counter;
      analyzer->OnPostTask(At(1), TimeDelta(), false);
      made += counter.total();
    }
    for (int i = 0; i < waiting; ++i) {
      clock_.Advance(TimeDelta::FromMilliseconds(1));
      analyzer->OnWillExecuteTask(At(1), false);
      analyzer->OnDidExecuteTask(At(1), false);
    }
    return made;
  };
  cycle(3);
  int made = 0;
  for (int i = 0; i < 200; ++i)
    made += cycle(1 + i % 3);
  EXPECT_EQ(made, 0);
}

TEST_F(QueueStatusAnalyzerTest, LargestCostIsReportedEveryTickAndRestarts) {
  auto analyzer = MakeAnalyzer(QueueWatchDog::kMaxTaskCost);
  RunTask(analyzer.get(), TimeDelta::FromMilliseconds(30));
  RunTask(analyzer.get(), TimeDelta::FromMilliseconds(70));
  RunTask(analyzer.get(), TimeDelta::FromMilliseconds(20));
  clock_.Advance(kTick);
  analyzer->DoAnalyzeCurrentPeriod();
  clock_.Advance(kTick);
  analyzer->DoAnalyzeCurrentPeriod();
  EXPECT_EQ((std::vector<std::string>{"cost 70", "cost 0"}), log_->lines());
}

TEST_F(QueueStatusAnalyzerTest, SmoothnessLeavesOutSetLocationsAndCapsRecords) {
  auto analyzer = MakeAnalyzer(QueueWatchDog::kPostIntervalSmoothness);
  const Location regular("pipeline.cc", 10, nullptr);
  const Location setter("SetVolume.cc", 20, nullptr);
  // 100 posts 10 ms apart, each followed 3 ms later by a "Set" post: only
  // the first 80 regular ones are recorded, 10 ms apart.
  for (int i = 0; i < 100; ++i) {
    analyzer->OnPostTask(regular, TimeDelta(), false);
    clock_.Advance(TimeDelta::FromMilliseconds(3));
    analyzer->OnPostTask(setter, TimeDelta(), false);
    clock_.Advance(TimeDelta::FromMilliseconds(7));
  }
  AdvanceToMs(kPeriod.InMilliseconds());
  analyzer->DoAnalyzeCurrentPeriod();
  EXPECT_EQ((std::vector<std::string>{"smooth 10.00 0.00"}), log_->lines());
}

TEST_F(QueueStatusAnalyzerTest, ValidLocationsHoldNoSet) {
  EXPECT_TRUE(QueueStatusAnalyzer::IsValidLocation("@pipeline.cc:10"));
  EXPECT_FALSE(QueueStatusAnalyzer::IsValidLocation("@SetVolume.cc:20"));
  EXPECT_TRUE(QueueStatusAnalyzer::IsValidLocation("@setup.cc:1"));
}

TEST_F(QueueStatusAnalyzerTest, FrequentLocationSelection) {
  using Counts = QueueStatusAnalyzer::PostCounts;
  using Set = QueueStatusAnalyzer::LocationSet;
  struct Case {
    const char* name;
    Counts counts;
    size_t total;
    Set expected;
  };
  const Case kCases[] = {
      {"nothing posted", {}, 0, {}},
      {"nine posts are too few", {{"a", 9}}, 9, {}},
      {"under a fifth is left out", {{"a", 10}, {"b", 50}}, 60, {"b"}},
      {"at most three",
       {{"a", 30}, {"b", 30}, {"c", 30}, {"d", 30}},
       120,
       {"a", "b", "c"}},
      {"stops once over ninety percent",
       {{"a", 50}, {"b", 50}, {"c", 50}},
       100,
       {"a", "b"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto analyzer = MakeAnalyzer(QueueWatchDog::kPostIntervalSmoothness);
    EXPECT_EQ(c.expected,
              analyzer->GetFrequentTaskLocations(c.counts, c.total));
  }
}

TEST_F(QueueStatusAnalyzerTest, SelectionOfMoreThanTwentyPostsIsReused) {
  using Counts = QueueStatusAnalyzer::PostCounts;
  using Set = QueueStatusAnalyzer::LocationSet;
  {
    auto analyzer = MakeAnalyzer(QueueWatchDog::kPostIntervalSmoothness);
    EXPECT_EQ(Set({"a"}),
              analyzer->GetFrequentTaskLocations(Counts{{"a", 20}}, 20));
    // Twenty posts are not kept.
    EXPECT_EQ(Set({"b"}),
              analyzer->GetFrequentTaskLocations(Counts{{"b", 30}}, 30));
  }
  auto analyzer = MakeAnalyzer(QueueWatchDog::kPostIntervalSmoothness);
  EXPECT_EQ(Set({"a"}),
            analyzer->GetFrequentTaskLocations(Counts{{"a", 21}}, 21));
  for (int reuse = 0; reuse < 60; ++reuse) {
    ASSERT_EQ(Set({"a"}),
              analyzer->GetFrequentTaskLocations(Counts{{"b", 30}}, 30))
        << reuse;
  }
  // After 60 reuses the selection is made afresh.
  EXPECT_EQ(Set({"b"}),
            analyzer->GetFrequentTaskLocations(Counts{{"b", 30}}, 30));
}

TEST_F(QueueStatusAnalyzerTest, MeanAndDeviationOfIntervalsBetweenKeptPosts) {
  using Set = QueueStatusAnalyzer::LocationSet;
  struct Post {
    int line;
    int at_ms;
  };
  struct Case {
    const char* name;
    Set locations;
    std::vector<Post> posts;
    double mean;
    double deviation;
  };
  const Case kCases[] = {
      {"no location", {}, {{1, 0}, {1, 10}}, 0, 0},
      {"single kept post", {"@analyzed.cc:1"}, {{1, 0}, {2, 10}}, 0, 0},
      {"one location",
       {"@analyzed.cc:1"},
       {{1, 0}, {1, 10}, {1, 30}, {1, 60}},
       20,
       8.16496580927726},
      {"intervals run across the kept locations",
       {"@analyzed.cc:1", "@analyzed.cc:3"},
       {{1, 0}, {2, 5}, {1, 10}, {3, 14}},
       7,
       3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<QueueStatusAnalyzer::PostedTaskInfo> records;
    for (const Post& post : c.posts) {
      records.push_back(
          {At(post.line), start_ + TimeDelta::FromMilliseconds(post.at_ms)});
    }
    const std::pair<double, double> result = QueueStatusAnalyzer::
        ComputeMeanAndStandardDeviationOfTimeBetweenTasksInMs(c.locations,
                                                              records);
    EXPECT_DOUBLE_EQ(c.mean, result.first);
    EXPECT_NEAR(c.deviation, result.second, 1e-9);
  }
}

// Measurements reach the observer only while it and the watchdog exist;
// all but the largest cost also need the watched queue.
TEST_F(QueueStatusAnalyzerTest, ReportsNeedObserverWatchdogAndQueue) {
  struct Case {
    const char* name;
    bool drop_observer;
    bool drop_watchdog;
    bool drop_queue;
    std::vector<std::string> expected;
  };
  const Case kCases[] = {
      {"all there", false, false, false, {"load 1", "cost 0"}},
      {"observer gone", true, false, false, {}},
      {"watchdog gone", false, true, false, {}},
      {"queue gone", false, false, true, {"cost 0 (gone)"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto observer = std::make_shared<test::RecordingObserver>();
    std::shared_ptr<test::ReportLog> log = observer->log();
    auto watchdog = std::make_shared<QueueWatchDog>(observer, &clock_, true);
    auto queue = std::make_shared<mavel::test::ManualDispatchQueue>();
    auto analyzer = std::make_shared<QueueStatusAnalyzer>(
        analysis_queue_, queue,
        Bits(QueueWatchDog::kLoad | QueueWatchDog::kMaxTaskCost), kPeriod,
        watchdog, observer, &clock_);
    analyzer->StartAnalyze();
    if (c.drop_observer)
      observer.reset();
    if (c.drop_watchdog)
      watchdog.reset();
    if (c.drop_queue)
      queue.reset();
    clock_.Advance(kPeriod);
    analyzer->DoAnalyzeCurrentPeriod();
    EXPECT_EQ(c.expected, log->lines());
  }
}

}  // namespace
}  // namespace queue_status_analyzer_test
}  // namespace core
