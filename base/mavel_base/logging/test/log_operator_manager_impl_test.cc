#include "base/mavel_base/logging/log_operator_manager_impl.h"

#include <stdint.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/mavel_base/logging/test/log_operator_manager_test_support.h"
#include "base/memory/ref_counted.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/time/time.h"

namespace mav_logging {
namespace log_test {
namespace {

using mav_base::TimeDelta;

TEST_F(LogOperatorManagerImplTest, CountingModePrintsFivePerWindow) {
  struct Step {
    int64_t at_ms;  // since the first line
    bool printed;
  };
  const Step kSteps[] = {
      // Seven lines within a second: five print.
      {0, true},
      {100, true},
      {200, true},
      {300, true},
      {400, true},
      {500, false},
      {600, false},
      // Exactly one window after its first line the window is still closed.
      {5000, false},
      // Past it, a line opens the next window, which begins there.
      {5500, true},
      {6000, true},
      {10400, true},
      {10500, true},
      {10500, true},
      {10500, false},
      // Measured from the window's first line, not from the last one.
      {10501, true},
      {10502, true},
  };
  const mav_base::TimeTicks start = clock_.NowTicks();
  int n = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(n);
    clock_.SetNowTicks(start + Ms(step.at_ms));
    const std::string line = "line " + std::to_string(n++);
    Log(kDefault, "site", line);
    auto printed = recorder_.Take();
    ASSERT_EQ(step.printed ? 1u : 0u, printed.size());
    if (step.printed) {
      EXPECT_EQ(line, printed[0].line);
      EXPECT_EQ(LOG_INFO, printed[0].severity);
    }
  }
}

TEST_F(LogOperatorManagerImplTest, TotalCapStopsACallSiteForGood) {
  struct Case {
    const char* name;
    int32_t lines_per_interval;
    int32_t max_total_lines;
    size_t expected_total;
  };
  // Thirty windows of eight lines each.
  const Case kCases[] = {
      {"default: 50 in all", 5, 50, 50},
      {"cap inside a window", 5, 7, 7},
      {"no cap", 5, kNoCap, 150},
      {"no cap, larger windows", 8, kNoCap, 240},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    manager_ = MakeManager();
    LogConfig config = kDefault;
    config.lines_per_interval = c.lines_per_interval;
    config.max_total_lines = c.max_total_lines;
    for (int window = 0; window < 30; ++window) {
      clock_.Advance(Ms(5001));
      for (int i = 0; i < 8; ++i)
        Log(config, "site", "line");
    }
    EXPECT_EQ(c.expected_total, recorder_.Take().size());
  }
}

TEST_F(LogOperatorManagerImplTest, EachKeyIsItsOwnCallSite) {
  const std::string kKeys[] = {"a.cc_10_(nil)", "a.cc_10_0x1234",
                               "a.cc_11_(nil)", "b.cc_10_(nil)"};
  for (int i = 0; i < 20; ++i) {
    for (const auto& key : kKeys)
      Log(kDefault, key, key);
  }
  for (const auto& key : kKeys)
    EXPECT_EQ(5u, recorder_.CountOf(key)) << key;
}

TEST_F(LogOperatorManagerImplTest, FatalLinesAreNeverHeldBack) {
  for (int i = 0; i < 60; ++i)
    Log(kDefault, "site", "info");
  EXPECT_EQ(5u, recorder_.Take().size());
  Log(kDefault, "site", "fatal", LOG_FATAL);
  auto printed = recorder_.Take();
  ASSERT_EQ(1u, printed.size());
  EXPECT_EQ(LOG_FATAL, printed[0].severity);
  EXPECT_EQ("fatal", printed[0].line);
}

TEST_F(LogOperatorManagerImplTest, MergingModePrintsNewestLineOncePerWindow) {
  // Three lines within the interval: nothing at once.
  Log(kMerging, "site", "first", LOG_WARNING);
  RunFor(Ms(100));
  Log(kMerging, "site", "second", LOG_ERROR);
  RunFor(Ms(100));
  Log(kMerging, "site", "third", LOG_ERROR);
  EXPECT_TRUE(recorder_.Take().empty());

  // One interval after the first line the third prints, once, with the
  // severity of the call site's first line.
  RunFor(Ms(2000));
  auto printed = recorder_.Take();
  ASSERT_EQ(1u, printed.size());
  EXPECT_EQ("third", printed[0].line);
  EXPECT_EQ(LOG_WARNING, printed[0].severity);
  EXPECT_EQ(1000, printed[0].at_ms);

  // Merged lines are not counted: the total cap never applies.
  for (int window = 0; window < 60; ++window) {
    Log(kMerging, "site", "again");
    RunFor(Ms(1500));
  }
  EXPECT_EQ(60u, recorder_.CountOf("again"));
}

TEST_F(LogOperatorManagerImplTest, LeastRecentlyUsedCallSiteIsForgotten) {
  struct Case {
    const char* name;
    int others_before;  // new keys logged before touching "site" again
    int others_after;   // new keys logged after that
    bool site_starts_afresh;
  };
  const Case kCases[] = {
      {"1999 others: still known", 1999, 0, false},
      // The 2001st distinct key evicts "site", the least recently used.
      {"2000 others: evicted", 2000, 0, true},
      // Using "site" again made it recent, so the others go first.
      {"touched in between: still known", 1000, 1000, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    manager_ = MakeManager();
    for (int i = 0; i < 5; ++i)
      Log(kDefault, "site", "site");
    int other = 0;
    for (int i = 0; i < c.others_before; ++i)
      Log(kDefault, "other" + std::to_string(other++), "other");
    if (c.others_after > 0) {
      Log(kDefault, "site", "site");  // dropped, but used
      for (int i = 0; i < c.others_after; ++i)
        Log(kDefault, "other" + std::to_string(other++), "other");
    }
    EXPECT_EQ(5u, recorder_.CountOf("site"));
    Log(kDefault, "site", "site");
    EXPECT_EQ(c.site_starts_afresh ? 6u : 5u, recorder_.CountOf("site"));
    recorder_.Take();
  }
}

TEST_F(LogOperatorManagerImplTest, EvictedMergingCallSiteDropsItsWindow) {
  Log(kMerging, "site", "merged");
  for (size_t i = 0; i < LogOperatorManagerImpl::kMaxLogOperators; ++i)
    Log(kDefault, "other" + std::to_string(i), "other");
  RunFor(Ms(2000));
  EXPECT_EQ(0u, recorder_.CountOf("merged"));
}

// Stands in for the engine's remote logger, which the rate control only
// holds and hands on.
class FakeOnlineLogger
    : public mav_base::RefCountedThreadSafe<FakeOnlineLogger> {
 private:
  friend class mav_base::RefCountedThreadSafe<FakeOnlineLogger>;
  ~FakeOnlineLogger() = default;
};

TEST_F(LogOperatorManagerImplTest, OnlineLinesCarryLoggerAndFlag) {
  struct OnlinePrinted {
    FakeOnlineLogger* logger;
    bool online_flag;
    int severity;
    std::string line;
  };
  std::vector<OnlinePrinted> printed;
  auto print = mav_base::BindRepeating(
      [](std::vector<OnlinePrinted>* out,
         scoped_refptr<FakeOnlineLogger> logger, bool online_flag, int severity,
         std::string line) {
        out->push_back({logger.get(), online_flag, severity, line});
      },
      mav_base::Unretained(&printed));
  auto logger = mav_base::MakeRefCounted<FakeOnlineLogger>();
  LogConfig config = kDefault;
  config.online_flag = true;
  for (int i = 0; i < 9; ++i) {
    manager_->PrintOnlineLogIfNeeded(config, "online_a.cc_1_(nil)", LOG_ERROR,
                                     "line " + std::to_string(i), logger,
                                     print);
  }
  ASSERT_EQ(5u, printed.size());
  for (size_t i = 0; i < printed.size(); ++i) {
    EXPECT_EQ(logger.get(), printed[i].logger);
    EXPECT_TRUE(printed[i].online_flag);
    EXPECT_EQ(LOG_ERROR, printed[i].severity);
    EXPECT_EQ("line " + std::to_string(i), printed[i].line);
  }
  // Only the printed lines' callbacks hold the logger, and they are gone.
  EXPECT_TRUE(logger->HasOneRef());
}

// The process form: its own thread prints the merged lines; counted lines
// print on the caller's thread.
TEST(LogOperatorManagerImplThreadTest, MergedLinesPrintOnTheManagersThread) {
  LogOperatorManagerImpl manager;
  ASSERT_TRUE(manager.GetTaskRunner());
  EXPECT_FALSE(manager.GetTaskRunner()->RunsTasksInCurrentSequence());

  struct Seen {
    std::string line;
    std::string thread;
  };
  mav_base::Lock lock;
  std::vector<Seen> seen;
  mav_base::WaitableEvent merged_printed(
      mav_base::WaitableEvent::ResetPolicy::MANUAL,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED);
  auto print = mav_base::BindRepeating(
      [](mav_base::Lock* lock, std::vector<Seen>* seen,
         mav_base::WaitableEvent* merged_printed, int severity,
         std::string line) {
        {
          mav_base::AutoLock auto_lock(*lock);
          seen->push_back({line, CurrentThreadComm()});
        }
        if (line == "merged 2")
          merged_printed->Signal();
      },
      mav_base::Unretained(&lock), mav_base::Unretained(&seen),
      mav_base::Unretained(&merged_printed));

  LogConfig merging = kMerging;
  merging.interval_ms = 200;
  manager.PrintLocalLogIfNeeded(kDefault, "counted", LOG_INFO, "counted",
                                print);
  manager.PrintLocalLogIfNeeded(merging, "merged", LOG_INFO, "merged 1", print);
  manager.PrintLocalLogIfNeeded(merging, "merged", LOG_INFO, "merged 2", print);
  ASSERT_TRUE(merged_printed.TimedWait(TimeDelta::FromSeconds(10)));

  mav_base::AutoLock auto_lock(lock);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("counted", seen[0].line);
  EXPECT_EQ(CurrentThreadComm(), seen[0].thread);
  EXPECT_EQ("merged 2", seen[1].line);
  // The kernel keeps the first 15 bytes of the name.
  EXPECT_EQ(std::string(LogOperatorManagerImpl::kThreadName).substr(0, 15),
            seen[1].thread);
}

// Many threads on shared, merged and short-lived call sites, with the cache
// evicting all along: checks the locks and the hand-over of evicted merging
// call sites to the manager's thread (run it under TSan).
TEST(LogOperatorManagerImplThreadTest, ManyThreadsKeepPerSiteLimits) {
  PrintRecorder recorder;
  auto print = recorder.Callback();
  {
    LogOperatorManagerImpl manager;
    // A window longer than any test run, however slow.
    const LogConfig shared{true, 600000, 5, 50, false, false};
    LogConfig merging = kMerging;
    merging.interval_ms = 1;
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&manager, &print, &shared, &merging, t] {
        for (int i = 0; i < kRounds; ++i) {
          manager.PrintLocalLogIfNeeded(shared, "shared", LOG_INFO, "shared",
                                        print);
          manager.PrintLocalLogIfNeeded(merging, "merged", LOG_INFO, "merged",
                                        print);
          const std::string own = mav_base::StringPrintf("t%d_%d", t, i);
          manager.PrintLocalLogIfNeeded(merging, own + "m", LOG_INFO,
                                        "own merged", print);
          manager.PrintLocalLogIfNeeded(kDefault, own, LOG_INFO, "own", print);
        }
      });
    }
    for (auto& thread : threads)
      thread.join();
  }
  EXPECT_EQ(5u, recorder.CountOf("shared"));
  EXPECT_EQ(static_cast<size_t>(8 * 300), recorder.CountOf("own"));
}

}  // namespace
}  // namespace log_test
}  // namespace mav_logging
