/*
 * Checks how one LogMessage statement becomes a local line and, where the rules allow, a second
 * copy for an OnlineLogger. The fixture captures both ends: a base log callback appends local
 * lines to lines_, and a recording logger keeps the arguments of its Log calls. The tests stream
 * into temporary LogMessage objects and look at the two records once the statement has ended. Most
 * of them switch rate control off through the config they pass; one installs a manager on a clock
 * that stands still to see the limit at work.
 */
#include "mavel_base/log/log_message.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/mavel_base/logging/log_operator_manager.h"
#include "base/mavel_base/logging/log_operator_manager_impl.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/lock.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread_id_name_manager.h"
#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"
#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace {

struct OnlineCall {
  LogMessageLevel level;
  std::string text;
  std::string more;
  bool send_now;
};

// Keeps the level and the enabled flag that decide about the online copy, and stores what arrives
// instead of sending it. The destructor is private because the object is reference counted: it
// goes with the last scoped_refptr, not by a direct delete.
class RecordingOnlineLogger : public OnlineLogger {
 public:
  void SetLevel(LogMessageLevel level) override { level_ = level; }
  LogMessageLevel GetLevel() const override { return level_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  bool GetEnabled() const override { return enabled_; }
  void SetAccountInfo(const AccountInfo& info) override {}
  AccountInfo GetAccountInfo() const override { return {}; }
  void Reset() override {}
  void SetModuleApiLogEnabled(bool enabled) override {}
  bool IsModuleApiLogEnabled() const override { return true; }
  void Log(LogMessageLevel level,
           const std::string& text,
           const std::string& more,
           bool send_now) override {
    calls.push_back({level, text, more, send_now});
  }
  // Ends up in the local line directly before the API mark and the message. The trailing space
  // belongs to the tag, as in "@tag value=7".
  std::string ToString() const override { return "@tag "; }

  std::vector<OnlineCall> calls;

 private:
  ~RecordingOnlineLogger() override = default;
  // API is level 1, the lowest one with a name, so unless a test raises it no named level is held
  // back.
  LogMessageLevel level_ = kLogMessageLevelApi;
  bool enabled_ = true;
};

// Turns a missing name into an empty string, since the result is passed to a %s conversion, where
// a null pointer is undefined behaviour.
const char* ThreadName() {
  const char* name =
      mav_base::ThreadIdNameManager::GetInstance()->GetNameForCurrentThread();
  return name ? name : "";
}

struct BaseLine {
  std::string text;
  int severity;
};

class LogMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lines go straight to the destinations, without rate control.
    mav_logging::LogOperatorManagerInterface::InstallForTesting(nullptr);
    // Unretained is enough here: lines_ is a fixture member, and TearDown installs other settings
    // before the members are destroyed.
    callback_ = mav_base::BindRepeating(
        [](std::vector<BaseLine>* lines, const std::string& text,
           int severity) {
          lines->push_back({text, severity});
        },
        mav_base::Unretained(&lines_));
    mav_logging::LoggingSettings settings;
    // A destination, so that lines are built; the console stays quiet.
    settings.logging_dest = mav_logging::LOG_TO_SYSTEM_DEBUG_LOG;
    // Only the address is handed over, so callback_ has to be a member; a local variable would be
    // gone when SetUp returns while logging goes on.
    settings.log_callback = &callback_;
    mav_logging::SetConsoleLogEnabled(false);
    mav_logging::BaseInitLoggingImpl_built_with_NDEBUG(settings);
    logger_ = mav_base::MakeRefCounted<RecordingOnlineLogger>();
  }

  // Logging settings belong to the whole process. Default settings replace the ones that point at
  // callback_ while the fixture still exists, and the console is switched on again for later
  // tests.
  void TearDown() override {
    mav_logging::SetConsoleLogEnabled(true);
    mav_logging::LoggingSettings settings;
    mav_logging::BaseInitLoggingImpl_built_with_NDEBUG(settings);
  }

  // A line with rate control off, so that every line is emitted.
  static mav_logging::LogConfig Unlimited(bool online_flag = false) {
    mav_logging::LogConfig config = LogMessage::DefaultConfig();
    config.enabled = false;
    // Arrives at the online logger as send_now; OnlineCopyCarriesPrefixAndAddress checks that it
    // comes through with the same value.
    config.online_flag = online_flag;
    return config;
  }

  // The low 16 bits of the logger's address in hex, without leading zeros: an object at 0x1234abcd
  // gives "abcd", one at 0x12340042 gives "42".
  std::string LoggerTag() const {
    return mav_base::StringPrintf(
        "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(logger_.get()) &
                                    0xffff));
  }

  mav_logging::LogCallback callback_;
  std::vector<BaseLine> lines_;
  scoped_refptr<RecordingOnlineLogger> logger_;
};

// Time, process id and thread id differ from run to run, so the line is checked in pieces: four
// fixed characters, a time that is scanned, and a rest that must equal a string built from known
// values.
TEST_F(LogMessageTest, LocalLineFieldByField) {
  struct Case {
    LogMessageLevel level;
    int severity;
    const char* letter;
    const char* api;
  } const kCases[] = {
      {kLogMessageLevelApi, mav_logging::LOG_INFO, "I", "[API]"},
      {kLogMessageLevelInfo, mav_logging::LOG_INFO, "I", ""},
      {kLogMessageLevelWarning, mav_logging::LOG_WARNING, "W", ""},
      {kLogMessageLevelError, mav_logging::LOG_ERROR, "E", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.letter + std::string(c.api));
    lines_.clear();
    // Used both as the argument and in the expected text, so the two stay equal when code above is
    // moved.
    const int line = __LINE__ + 1;
    // The temporary is destroyed at the end of the full expression, after the last <<, so the text
    // is complete by the time lines_ is checked.
    LogMessage(__FILE__, line, c.level, logger_, "Fn", false, nullptr,
               Unlimited())
            .stream()
        << "value=" << 7;
    ASSERT_EQ(1u, lines_.size());
    EXPECT_EQ(c.severity, lines_[0].severity);
    // Severity, then the local time with its UTC offset, then the rest.
    const std::string& text = lines_[0].text;
    ASSERT_EQ(std::string("[") + c.letter + "][", text.substr(0, 4));
    int month, day, hour, minute, second, ms, consumed = 0;
    double offset;
    // The seven numbers are counted in the result, %n is not. It stores how many characters were
    // read from index 4 on, so the rest of the line begins at 4 + consumed.
    ASSERT_EQ(7,
              sscanf(text.c_str() + 4, "%2d-%2d/%2d:%2d:%2d.%3d+%lf]%n", &month,
                     &day, &hour, &minute, &second, &ms, &offset, &consumed))
        << text;
    // %2d would also accept a single digit, so the position is checked as well: "MM-DD/HH:MM:SS"
    // has 14 characters, which puts the dot at index 18 of the line.
    EXPECT_EQ(".", text.substr(4 + 14, 1)) << "two digits per field";
    // __FILE__ may hold a path, yet the line is expected to show just the file's own name.
    const std::string expected_rest = mav_base::StringPrintf(
        "[%d,%u][log_message_test.cc:%d]@tag %svalue=7\n",
        static_cast<int>(getpid()),
        static_cast<unsigned>(mav_base::PlatformThread::CurrentId()), line,
        c.api);
    EXPECT_EQ(expected_rest, text.substr(4 + consumed));
  }
  // Without a logger there is no tag.
  lines_.clear();
  LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, nullptr, nullptr, true,
             nullptr, Unlimited())
          .stream()
      << "bare";
  ASSERT_EQ(1u, lines_.size());
  EXPECT_EQ(std::string::npos, lines_[0].text.find("@"));
  // Six characters: the bracket that closes file and line, then the text, with nothing in between.
  EXPECT_EQ("]bare\n", lines_[0].text.substr(lines_[0].text.size() - 6));
}

// A copy is made when the line is marked online, the logger is enabled and the line's level number
// is at least the logger's. INFO (2) passes API (1) but not ERROR (3), and equal levels pass.
TEST_F(LogMessageTest, OnlineCopyRules) {
  struct Case {
    const char* what;
    LogMessageLevel line_level;
    LogMessageLevel logger_level;
    bool enabled;
    bool online;
    bool copied;
  } const kCases[] = {
      {"passes", kLogMessageLevelInfo, kLogMessageLevelApi, true, true, true},
      {"line not online", kLogMessageLevelInfo, kLogMessageLevelApi, true,
       false, false},
      {"logger disabled", kLogMessageLevelInfo, kLogMessageLevelApi, false,
       true, false},
      {"below the logger's level", kLogMessageLevelInfo, kLogMessageLevelError,
       true, true, false},
      {"same level", kLogMessageLevelError, kLogMessageLevelError, true, true,
       true},
      // The levels compare by number: WARNING is above ERROR.
      {"warning passes error", kLogMessageLevelWarning, kLogMessageLevelError,
       true, true, true},
      {"api below info", kLogMessageLevelApi, kLogMessageLevelInfo, true, true,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    logger_->calls.clear();
    lines_.clear();
    logger_->SetLevel(c.logger_level);
    logger_->SetEnabled(c.enabled);
    LogMessage(__FILE__, __LINE__, c.line_level, logger_, "Fn", c.online,
               nullptr, Unlimited())
            .stream()
        << "text";
    EXPECT_EQ(c.copied ? 1u : 0u, logger_->calls.size());
    // The local line does not depend on the online rules.
    ASSERT_EQ(1u, lines_.size());
    EXPECT_EQ("text\n", lines_[0].text.substr(lines_[0].text.size() - 5));
  }
}

// The two outputs are decided separately. Levels 5 and 9 have no local severity and give no local
// line, but both numbers are above the logger's level 1 and pass the online comparison.
TEST_F(LogMessageTest, LevelsWithoutALocalLineStillGoOnline) {
  // Above the logger's level by number, with no name of their own.
  for (int level : {5, 9}) {
    SCOPED_TRACE(level);
    lines_.clear();
    logger_->calls.clear();
    LogMessage(__FILE__, __LINE__, static_cast<LogMessageLevel>(level), logger_,
               nullptr, true, nullptr, Unlimited())
            .stream()
        << "odd";
    EXPECT_TRUE(lines_.empty());
    ASSERT_EQ(1u, logger_->calls.size());
    // No name for the level: an empty bracket.
    EXPECT_EQ("[]|odd\n", logger_->calls[0].text);
  }
}

TEST_F(LogMessageTest, OnlineCopyCarriesPrefixAndAddress) {
  // The tag is taken from logger_, although the messages below are given `this` as their object.
  const std::string address = mav_base::StringPrintf(
      "[address:@%s|<%s:%u>", LoggerTag().c_str(), ThreadName(),
      static_cast<unsigned>(mav_base::PlatformThread::CurrentId()));
  struct Case {
    const char* what;
    bool rate_control;
    bool send_now;
    const char* function;
    std::string text;
    std::string more;
  } const kCases[] = {
      // Handed over whole, each with its line break.
      {"unlimited", false, true, "Fn", "[WARNING]|[Fn]|hello\n",
       address + "\n"},
      // Through the rate-control path: split at the line breaks, trimmed.
      {"rate controlled", true, false, "Fn", "[WARNING]|[Fn]|hello", address},
      {"no function", true, true, nullptr, "[WARNING]|hello", address},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    logger_->calls.clear();
    mav_logging::LogConfig config = Unlimited(c.send_now);
    // Overrides what Unlimited set. send_now is true in a case with rate control and in one
    // without, so it must come through on both paths.
    config.enabled = c.rate_control;
    LogMessage(__FILE__, __LINE__, kLogMessageLevelWarning, logger_, c.function,
               true, this, config)
            .stream()
        << "hello";
    ASSERT_EQ(1u, logger_->calls.size());
    EXPECT_EQ(kLogMessageLevelWarning, logger_->calls[0].level);
    EXPECT_EQ(c.text, logger_->calls[0].text);
    EXPECT_EQ(c.more, logger_->calls[0].more);
    EXPECT_EQ(c.send_now, logger_->calls[0].send_now);
  }
}

TEST_F(LogMessageTest, BothCopiesPassTheCallSitesRateControl) {
  // Nothing advances this clock, so the 5 s window cannot roll over, however slowly the test runs.
  mav_base::SimpleTestTickClock clock;
  auto runner = mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_logging::LogOperatorManagerImpl manager(runner, &clock);
  mav_logging::LogOperatorManagerInterface::InstallForTesting(&manager);
  // The default: 5 lines per 5 s at one call site.
  for (int i = 0; i < 7; ++i) {
    // No config argument here, so the default one applies, unlike in the other tests.
    LogMessage(__FILE__, __LINE__, kLogMessageLevelInfo, logger_, "Fn", true,
               this)
            .stream()
        << "line " << i;
  }
  // Taken out before the checks: manager is a local, and a failing ASSERT returns from the test at
  // once.
  mav_logging::LogOperatorManagerInterface::InstallForTesting(nullptr);
  EXPECT_EQ(5u, lines_.size());
  ASSERT_EQ(5u, logger_->calls.size());
  // Through the rate control the copy is split into its two trimmed parts.
  EXPECT_EQ("[INFO]|[Fn]|line 4", logger_->calls[4].text);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(0u, logger_->calls[4].more.rfind("[address:@", 0));
}

// Pins the numbers behind the names. ERROR is 3 and WARNING 4, which is why a warning passes a
// logger set to ERROR. The neighbours 0 and 5 give an empty string rather than null; EXPECT_STREQ
// tells the two apart.
TEST(LogMessageLevelTest, Names) {
  const std::pair<int, const char*> kNames[] = {
      {1, "API"}, {2, "INFO"}, {3, "ERROR"}, {4, "WARNING"}, {0, ""}, {5, ""}};
  for (const auto& [level, name] : kNames)
    EXPECT_STREQ(name, LogMessageLevelToString(level));
}

}  // namespace
}  // namespace mavel
