#include "base/mavel_base/logging/log_operator_manager.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/mavel_base/logging/log_operator_manager_impl.h"
#include "base/mavel_base/logging/test/log_operator_manager_test_support.h"
#include "base/synchronization/lock.h"

namespace mav_logging {
namespace log_test {
namespace {

// The process-wide manager is built by the first line that wants it. Lines
// logged while it is being built, on the building thread or another, print
// directly; the line that started the build is the first to go through it.
class LogOperatorManagerStartTest : public LogOperatorManagerImplTest {
 protected:
  void SetUp() override {
    LogOperatorManagerImplTest::SetUp();
    saved_ = LogOperatorManagerInterface::is_ready_
                 ? LogOperatorManagerInterface::GetInstance()
                 : nullptr;
    LoggingSettings settings;
    // Lines are built but go only to the callback.
    settings.logging_dest = LOG_TO_STDERR;
    settings.log_callback = &callback_;
    ASSERT_TRUE(InitLogging(settings));
    current_ = this;
    factory_calls_ = 0;
  }

  void TearDown() override {
    // With none before, none after: later tests of this process print their
    // lines directly, as they would have without this test.
    LogOperatorManagerInterface::InstallForTesting(saved_);
    EXPECT_TRUE(InitLogging(LoggingSettings()));
    current_ = nullptr;
    built_.reset();
    LogOperatorManagerImplTest::TearDown();
  }

  static void LogSevenTimes(const char* text) {
    for (int i = 0; i < 7; ++i)
      LOG(INFO) << text;
  }

  // Logs from inside the build, on this thread and on another.
  static LogOperatorManagerInterface* ReentrantFactory() {
    ++factory_calls_;
    LogSevenTimes("inside");
    std::thread other([] { LogSevenTimes("other thread"); });
    other.join();
    current_->built_ = current_->MakeManager();
    return current_->built_.get();
  }

  static LogOperatorManagerInterface* FailingFactory() {
    ++factory_calls_;
    LogSevenTimes("inside");
    return nullptr;
  }

  size_t CountLines(const std::string& text) {
    mav_base::AutoLock lock(lines_lock_);
    size_t n = 0;
    for (const auto& line : lines_)
      n += line.find("]" + text + "\n") != std::string::npos;
    return n;
  }

  void RecordLine(const std::string& line, int severity) {
    mav_base::AutoLock lock(lines_lock_);
    lines_.push_back(line);
  }

  static LogOperatorManagerStartTest* current_;
  static std::atomic<int> factory_calls_;

  LogOperatorManagerInterface* saved_ = nullptr;
  std::unique_ptr<LogOperatorManagerImpl> built_;
  mav_base::Lock lines_lock_;
  std::vector<std::string> lines_;
  LogCallback callback_ =
      mav_base::BindRepeating(&LogOperatorManagerStartTest::RecordLine,
                              mav_base::Unretained(this));
};

LogOperatorManagerStartTest* LogOperatorManagerStartTest::current_ = nullptr;
std::atomic<int> LogOperatorManagerStartTest::factory_calls_{0};

TEST_F(LogOperatorManagerStartTest, LinesLoggedWhileBuildingPrintDirectly) {
  LogOperatorManagerInterface::ResetForTesting(&ReentrantFactory);
  EXPECT_FALSE(LogOperatorManagerInterface::is_ready_);

  LogSevenTimes("after");
  LogSevenTimes("after");

  EXPECT_EQ(1, factory_calls_);
  EXPECT_TRUE(LogOperatorManagerInterface::is_ready_);
  EXPECT_EQ(built_.get(), LogOperatorManagerInterface::GetInstance());
  EXPECT_EQ(7u, CountLines("inside"));
  EXPECT_EQ(7u, CountLines("other thread"));
  EXPECT_EQ(5u, CountLines("after"));
}

TEST_F(LogOperatorManagerStartTest, FailedBuildLeavesLinesUnthrottled) {
  LogOperatorManagerInterface::ResetForTesting(&FailingFactory);
  LogSevenTimes("after");
  LogSevenTimes("after");
  EXPECT_EQ(1, factory_calls_);
  EXPECT_FALSE(LogOperatorManagerInterface::is_ready_);
  EXPECT_EQ(7u, CountLines("inside"));
  EXPECT_EQ(14u, CountLines("after"));
}

// Through the log line itself, with a test manager installed.
class LoggingRateControlTest : public LogOperatorManagerStartTest {
 protected:
  void SetUp() override {
    LogOperatorManagerStartTest::SetUp();
    LogOperatorManagerInterface::InstallForTesting(manager_.get());
  }
};

TEST_F(LoggingRateControlTest, TwentyLinesFromOneLineWithinASecondPrintFive) {
  for (int i = 0; i < 20; ++i) {
    clock_.Advance(Ms(50));
    LOG(INFO) << "twenty";
  }
  EXPECT_EQ(5u, CountLines("twenty"));
}

TEST_F(LoggingRateControlTest, FiftyLinesInAllThenNothing) {
  for (int window = 0; window < 20; ++window) {
    clock_.Advance(Ms(5001));
    for (int i = 0; i < 6; ++i)
      LOG(WARNING) << "capped";
  }
  EXPECT_EQ(50u, CountLines("capped"));
}

TEST_F(LoggingRateControlTest, OwnersMakeSeparateCallSites) {
  int owner_a = 0;
  int owner_b = 0;
  const LogConfig config{true, 10000, 5, 50, false, false};
  for (int i = 0; i < 10; ++i) {
    LOG_WITH_CONFIG(INFO, config, &owner_a) << "owned a";
    LOG_WITH_CONFIG(INFO, config, &owner_b) << "owned b";
  }
  const void* owners[] = {&owner_a, &owner_b, nullptr};
  for (const void* owner : owners) {
    // One statement, three owners.
    for (int i = 0; i < 7; ++i)
      LOG_WITH_CONFIG(INFO, config, owner) << "same statement";
  }
  EXPECT_EQ(5u, CountLines("owned a"));
  EXPECT_EQ(5u, CountLines("owned b"));
  EXPECT_EQ(15u, CountLines("same statement"));
}

TEST_F(LoggingRateControlTest, MergedLinePrintsOnceAfterTheInterval) {
  for (int i = 0; i < 3; ++i) {
    LOG_WITH_CONFIG(INFO, kMerging, nullptr) << "merged " << i;
    RunFor(Ms(100));
  }
  EXPECT_EQ(0u, CountLines("merged 2"));
  RunFor(Ms(2000));
  EXPECT_EQ(0u, CountLines("merged 0"));
  EXPECT_EQ(0u, CountLines("merged 1"));
  EXPECT_EQ(1u, CountLines("merged 2"));
}

TEST_F(LoggingRateControlTest, DisabledConfigIsNotLimited) {
  LogConfig disabled;
  disabled.enabled = false;
  for (int i = 0; i < 60; ++i)
    LOG_WITH_CONFIG(INFO, disabled, nullptr) << "free";
  EXPECT_EQ(60u, CountLines("free"));
}

// A line and a CHECK from one macro use share its __LINE__: one call site.
#define LOG_THEN_CHECK(condition)  \
  do {                             \
    LOG(INFO) << "filler";         \
    CHECK(condition) << "checked"; \
  } while (0)

void LogAndCheckAtOneSite(int turns) {
  LogOperatorManagerInterface::ResetForTesting(nullptr);
  for (int i = 0; i < turns; ++i)
    LOG_THEN_CHECK(i < turns - 1);
}

void LogThenFatalAtOneSite() {
  LogOperatorManagerInterface::ResetForTesting(nullptr);
  for (int i = 0; i < 60; ++i)
    LogMessage(__FILE__, 1000, "f", LOG_INFO).stream() << "filler";
  LogMessage(__FILE__, 1000, "f", LOG_FATAL).stream() << "fatal at the site";
}

// In a fresh process, where the process-wide manager is built by the first
// line (whatever the test binary chose for its other tests): a call site that
// used up its lines still prints its FATAL line and its failed CHECK.
TEST(LogOperatorManagerDeathTest, FatalAndCheckAreNeverRateControlled) {
  EXPECT_DEATH(LogThenFatalAtOneSite(), "fatal at the site");
  EXPECT_DEATH(LogAndCheckAtOneSite(60), "Check failed: i < turns - 1");
}

}  // namespace
}  // namespace log_test
}  // namespace mav_logging
