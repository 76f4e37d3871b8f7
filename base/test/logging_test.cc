/*
 * Exercises logging from the macros down to the outputs: headers, severities, level filters,
 * destinations, errno, rate control, checks and verbose patterns. Most fixture tests set up
 * logging with RecordLines(), log something, and then take what the log callback put into a
 * LineRecorder. Logging settings are global to the process, so the fixture restores the defaults
 * after each of its tests. Code that has to end the process, or that needs its own command line,
 * runs in the child of a death test. VlogInfo and the pattern matcher are called directly, with a
 * minimum level owned by the test.
 */
#include "base/logging.h"

#include <errno.h>
#include <fcntl.h>
#include <regex.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/mavel_base/logging/log_operator_manager.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/lock.h"

namespace mav_logging {
namespace logging_test {
namespace {

// Records what the log callback receives. Runs on the logging thread.
class LineRecorder {
 public:
  void Record(const std::string& line, int severity) {
    // Logging must hide whatever the callback does to errno.
    errno = EPERM;
    // Several threads may log at once, so lines_ is touched only under the lock.
    mav_base::AutoLock lock(lock_);
    lines_.emplace_back(line, severity);
  }

  // Hands over the lines recorded so far and leaves lines_ empty, so each call returns just what
  // was logged since the previous one. Table tests rely on this to look at one case at a time. The
  // result is built before the lock is released.
  std::vector<std::pair<std::string, int>> Take() {
    mav_base::AutoLock lock(lock_);
    return std::move(lines_);
  }

 private:
  mav_base::Lock lock_;
  std::vector<std::pair<std::string, int>> lines_;
};

// Counts how often a stream operand is evaluated, i.e. whether a line was
// built at all.
struct EvalCounter {
  int count = 0;
  const char* Touch() {
    ++count;
    return "";
  }
};

class LoggingTest : public testing::Test {
 protected:
  // Runs while the fixture's members still exist, so the callback bound to recorder_ is replaced
  // before recorder_ is destroyed.
  void TearDown() override {
    // Back to the defaults of a fresh process.
    EXPECT_TRUE(InitLogging(LoggingSettings()));
    // The tests change the levels and the console switch through these setters and not through
    // LoggingSettings, so they are reset one by one.
    SetMinLogLevel(LOG_INFO);
    SetMinConsoleLogLevel(-1);
    SetConsoleLogEnabled(true);
  }

  // Sends lines only to the recorder (bit 4 builds lines but writes
  // nothing), or to the given destinations as well.
  void RecordLines(int destinations = LOG_TO_STDERR,
                   const char* log_file = nullptr,
                   int delete_old = APPEND_TO_OLD_LOG_FILE,
                   bool expect_file_open = true) {
    LoggingSettings settings;
    settings.logging_dest = destinations;
    settings.log_file = log_file;
    settings.delete_old = delete_old;
    // callback_ is a member, so this address stays valid for the whole test.
    settings.log_callback = &callback_;
    EXPECT_EQ(expect_file_open, InitLogging(settings));
  }

  // The first call makes a directory with mkdtemp(), which fills in the X characters in place;
  // later calls in the same test reuse it. The named file itself is not created, and an empty name
  // gives the directory with a trailing slash.
  std::string TempPath(const std::string& name) {
    if (dir_.empty()) {
      std::string templ = testing::TempDir() + "logging_test_XXXXXX";
      EXPECT_NE(nullptr, mkdtemp(templ.data()));
      dir_ = templ;
    }
    return dir_ + "/" + name;
  }

  // Reads in binary, so the bytes come back unchanged. A file that cannot be opened gives an empty
  // string, which then fails the caller's comparison.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  LineRecorder recorder_;
  // Unretained works because the fixture owns both objects: recorder_ is declared first, so it is
  // built before the callback and destroyed after it.
  LogCallback callback_ =
      mav_base::BindRepeating(&LineRecorder::Record,
                              mav_base::Unretained(&recorder_));
  std::string dir_;
};

// Whole-string match of a POSIX extended regular expression; `groups`
// receives the whole match and then each group.
bool FullMatch(const std::string& text,
               const char* pattern,
               std::vector<std::string>* groups = nullptr) {
  regex_t re;
  if (regcomp(&re, pattern, REG_EXTENDED) != 0)
    return false;
  // Room for the whole match and nine groups.
  regmatch_t m[10];
  // regexec() accepts a match anywhere in the text, so both ends are compared as well. For the
  // text "xab" and the pattern "ab", rm_so is 1 and the result is false.
  const bool matched = regexec(&re, text.c_str(), 10, m, 0) == 0 &&
                       m[0].rm_so == 0 &&
                       static_cast<size_t>(m[0].rm_eo) == text.size();
  regfree(&re);
  if (matched && groups) {
    groups->clear();
    for (const regmatch_t& g : m) {
      // Unused entries have an offset of -1 and end the list. A group that took no part in the
      // match ends it too, so groups after it would not be returned.
      if (g.rm_so < 0)
        break;
      groups->push_back(text.substr(g.rm_so, g.rm_eo - g.rm_so));
    }
  }
  return matched;
}

// Sets TZ for a scope and restores the old value.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = getenv("TZ");
    // Keeps an unset TZ apart from one set to an empty string, so the destructor knows whether to
    // set the variable or remove it.
    had_old_ = old != nullptr;
    // Copied, because the pointer from getenv() need not survive the setenv() below.
    if (had_old_)
      old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; localtime_r() is not required to do that itself.
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_old_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_old_ = false;
  std::string old_;
};

// Formats a time like the first part of a log header, in the zone that is set at the moment.
// tm_mon counts from 0, so March is 2 there and prints as 03.
std::string LocalMinute(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  return mav_base::StringPrintf("%02d-%02d/%02d:%02d", local.tm_mon + 1,
                                local.tm_mday, local.tm_hour, local.tm_min);
}

TEST_F(LoggingTest, HeaderIsExactPerTimeZone) {
  // In TZ a positive number lies west of Greenwich, so the signs are reversed: "EST5" is five
  // hours behind UTC and gives -5.0, and "IST-5:30" gives 5.5. The offset has one decimal, so the
  // 5.75 hours of "NPT-5:45" come out as 5.8.
  struct Case {
    const char* tz;
    const char* offset;
  } const kCases[] = {
      {"UTC0", "0.0"},  {"EST5", "-5.0"},    {"IST-5:30", "5.5"},
      {"CST-8", "8.0"}, {"NPT-5:45", "5.8"},
  };
  // The groups are the time to the minute, the offset, the process id, the thread id and the line
  // number. The plus sign is a fixed part of the header, so a negative offset reads "+-5.0".
  const char kHeader[] =
      "^\\[I\\]\\[([0-9]{2}-[0-9]{2}/[0-9]{2}:[0-9]{2}):[0-9]{2}\\.[0-9]{3}"
      "\\+([^]]*)\\]\\[([0-9]+),([0-9]+)\\]\\[logging_test\\.cc:([0-9]+)\\]"
      "zoned text\n$";
  RecordLines();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tz);
    // Must stay in scope until the LocalMinute() calls below, which have to use the same zone as
    // the logged line.
    ScopedTimeZone zone(c.tz);
    const time_t before = time(nullptr);
    const int line = __LINE__ + 1;
    LOG(INFO) << "zoned text";
    const time_t after = time(nullptr);

    auto lines = recorder_.Take();
    ASSERT_EQ(1u, lines.size());
    std::vector<std::string> m;
    ASSERT_TRUE(FullMatch(lines[0].first, kHeader, &m)) << lines[0].first;
    EXPECT_EQ(c.offset, m[2]);
    EXPECT_EQ(std::to_string(getpid()), m[3]);
    EXPECT_EQ(std::to_string(syscall(SYS_gettid)), m[4]);
    EXPECT_EQ(std::to_string(line), m[5]);
    // The local time of the zone, unless a minute turned meanwhile.
    if (LocalMinute(before) == LocalMinute(after)) {
      EXPECT_EQ(LocalMinute(before), m[1]);
    }
    EXPECT_EQ(LOG_INFO, lines[0].second);
  }
}

TEST_F(LoggingTest, SeverityNames) {
  // A severity without a name prints UNKNOWN but reaches the callback unchanged. A negative one
  // prints V and its negated value, so -12 gives V12.
  struct Case {
    int severity;
    const char* prefix;
  } const kCases[] = {
      {LOG_INFO, "[I]["}, {LOG_WARNING, "[W]["}, {LOG_ERROR, "[E]["},
      {7, "[UNKNOWN]["},  {4, "[UNKNOWN]["},     {-1, "[V1]["},
      {-2, "[V2]["},      {-12, "[V12]["},
  };
  RecordLines();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.severity);
    // Built directly, without the level filter of the macros, which would turn down -1, -2 and -12
    // at the default minimum level. The line is sent when the temporary is destroyed at the end of
    // the statement.
    LogMessage(__FILE__, __LINE__, __func__, c.severity).stream() << "x";
    auto lines = recorder_.Take();
    ASSERT_EQ(1u, lines.size());
    // With position 0, rfind() can match only at the start of the line, so the result 0 means that
    // the line begins with the prefix.
    EXPECT_EQ(0u, lines[0].first.rfind(c.prefix, 0)) << lines[0].first;
    EXPECT_EQ(c.severity, lines[0].second);
  }
}

TEST_F(LoggingTest, CallerFormattingIsNotAffectedByHeader) {
  RecordLines();
  // The header pads its numbers with zeros. If that fill character leaked into the caller's part,
  // the padded 7 would print as "007" and not as "  7".
  LOG(INFO) << 1.25 << ',' << std::setw(3) << 7 << ',' << 0.5;
  // std::hex sticks to the stream it is applied to. The next statement logs the same number and
  // must print it in decimal again, so no format state may pass from one line to another.
  LOG(INFO) << std::hex << 255;
  LOG(INFO) << 255;
  auto lines = recorder_.Take();
  ASSERT_EQ(3u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].first.find("]1.25,  7,0.5\n"))
      << lines[0].first;
  EXPECT_NE(std::string::npos, lines[1].first.find("]ff\n"));
  EXPECT_NE(std::string::npos, lines[2].first.find("]255\n"));
}

TEST_F(LoggingTest, CallbackReceivesLineAndSeverity) {
  RecordLines();
  LOG(WARNING) << "to the callback";
  LOG(ERROR) << "second";
  auto lines = recorder_.Take();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(LOG_WARNING, lines[0].second);
  EXPECT_EQ(LOG_ERROR, lines[1].second);
  EXPECT_EQ(0u, lines[0].first.rfind("[W][", 0));
  const std::string kTail = "]to the callback\n";
  // Comes first because for a shorter line the unsigned subtraction below would wrap, and substr()
  // would throw.
  ASSERT_GE(lines[0].first.size(), kTail.size());
  EXPECT_EQ(kTail, lines[0].first.substr(lines[0].first.size() - kTail.size()));
}

// A callback that was replaced is not running any more once the
// replacement returns: its owner may go at once while other threads log.
TEST_F(LoggingTest, AReplacedCallbackIsNoLongerRunning) {
  struct Sink {
    std::atomic<bool> alive{true};
    std::atomic<int> late{0};
    void Record(const std::string&, int) {
      // A line arriving while the owner is being torn down.
      if (!alive.load())
        late.fetch_add(1);
    }
  };
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load())
      LOG(WARNING) << "from another thread";
  });
  int late = 0;
  // A single round can easily miss the moment when a line and the replacement overlap, so it is
  // repeated many times.
  for (int i = 0; i < 1000; ++i) {
    Sink sink;
    LogCallback callback = mav_base::BindRepeating(
        &Sink::Record, mav_base::Unretained(&sink));
    LoggingSettings settings;
    settings.logging_dest = LOG_NONE;
    settings.log_callback = &callback;
    ASSERT_TRUE(InitLogging(settings));
    ASSERT_TRUE(InitLogging(LoggingSettings()));
    // Stands for the destruction of the owner. The sink really stays in scope during the yields,
    // so a late call is counted and does not touch a dead object.
    sink.alive.store(false);
    // Give a line in flight the chance to reach the gone owner.
    for (int k = 0; k < 50; ++k)
      std::this_thread::yield();
    late += sink.late.load();
  }
  // The writer loops until it sees this flag, so it has to be set before the join.
  stop.store(true);
  writer.join();
  EXPECT_EQ(late, 0);
}

TEST_F(LoggingTest, ErrnoIsUnchangedAcrossLogStatements) {
  // A file that cannot be opened and a callback that sets errno both touch
  // errno inside the statement.
  RecordLines(LOG_TO_FILE | LOG_TO_STDERR, "/nonexistent-dir/x/y.log",
              APPEND_TO_OLD_LOG_FILE, /*expect_file_open=*/false);
  struct Case {
    int saved;
    bool error_line;
  } const kCases[] = {{EDOM, false}, {EAGAIN, true}, {0, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.saved);
    // Starts at -1, so an operand that is never evaluated fails the check for 0.
    int seen_inside = -1;
    // Set right before the statement and read back first thing after it, so nothing else can
    // change errno in between. The recorder leaves EPERM behind, which must not show either.
    errno = c.saved;
    if (c.error_line)
      LOG(ERROR) << (seen_inside = errno);
    else
      LOG(INFO) << (seen_inside = errno);
    EXPECT_EQ(c.saved, errno);
    // Cleared for the life of the line.
    EXPECT_EQ(0, seen_inside);
  }
  // The unopenable file does not stop the other outputs.
  EXPECT_EQ(3u, recorder_.Take().size());
}

TEST_F(LoggingTest, PlogAppendsErrorTextAndKeepsErrno) {
  RecordLines();
  errno = ENOENT;
  // The error code is needed twice: as text and number at the end of the line, and as the value
  // errno has again afterwards.
  PLOG(ERROR) << "open failed";
  EXPECT_EQ(ENOENT, errno);
  auto lines = recorder_.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(
      std::string::npos,
      lines[0].first.find("]open failed: No such file or directory (2)\n"))
      << lines[0].first;
  EXPECT_EQ("Numerical argument out of domain (33)",
            SystemErrorCodeToString(EDOM));
}

TEST_F(LoggingTest, WhichLinesAreBuilt) {
  // A line is built when its severity reaches the minimum level and, in addition, either a
  // destination is set or the severity is at least ERROR. So ERROR passes with LOG_NONE, but not
  // with a minimum level of FATAL, whatever the destination.
  struct Case {
    int destinations;
    int min_level;
    int severity;
    bool built;
  } const kCases[] = {
      {LOG_NONE, LOG_INFO, LOG_INFO, false},
      {LOG_NONE, LOG_INFO, LOG_WARNING, false},
      {LOG_NONE, LOG_INFO, LOG_ERROR, true},
      {LOG_NONE, LOG_INFO, LOG_FATAL, true},
      {LOG_TO_STDERR, LOG_INFO, LOG_INFO, true},
      {LOG_TO_SYSTEM_DEBUG_LOG, LOG_INFO, -1, false},
      {LOG_TO_STDERR, -1, -1, true},
      {LOG_TO_STDERR, LOG_ERROR, LOG_WARNING, false},
      {LOG_NONE, LOG_ERROR, LOG_ERROR, true},
      {LOG_TO_STDERR, LOG_FATAL, LOG_ERROR, false},
      // Capped at FATAL, so FATAL lines are always built.
      {LOG_NONE, 9, LOG_FATAL, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.destinations << "/" << c.min_level << "/" << c.severity);
    LoggingSettings settings;
    settings.logging_dest = c.destinations;
    ASSERT_TRUE(InitLogging(settings));
    SetMinLogLevel(c.min_level);
    EXPECT_EQ(c.built, ShouldCreateLogMessage(c.severity));
  }
}

TEST_F(LoggingTest, MacrosBuildOnlyEnabledLines) {
  EvalCounter counter;
  // The callback is set here too, but on its own it does not cause INFO and WARNING lines to be
  // built.
  RecordLines(LOG_NONE);
  LOG(INFO) << counter.Touch();
  LOG(WARNING) << counter.Touch();
  EXPECT_EQ(0, counter.count);
  // An error line is built even with every destination bit clear, and still
  // reaches the callback.
  LOG(ERROR) << counter.Touch() << "no destination";
  EXPECT_EQ(1, counter.count);
  auto lines = recorder_.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(LOG_ERROR, lines[0].second);

  RecordLines(LOG_TO_STDERR);
  SetMinLogLevel(LOG_ERROR);
  counter.count = 0;
  LOG(INFO) << counter.Touch();
  LOG(WARNING) << counter.Touch();
  LOG_IF(ERROR, false) << counter.Touch();
  EXPECT_EQ(0, counter.count);
  LOG_IF(ERROR, true) << counter.Touch();
  EXPECT_EQ(1, counter.count);
  EXPECT_EQ(1u, recorder_.Take().size());
  EXPECT_EQ(LOG_ERROR, GetMinLogLevel());
  SetMinLogLevel(100);
  EXPECT_EQ(LOG_FATAL, GetMinLogLevel());
}

TEST_F(LoggingTest, VerboseLinesFollowMinLevel) {
  // Without patterns the verbose level is the negated minimum level, so -3 gives 3. For ERROR the
  // answer is -1, and INT_MIN, whose negation does not fit an int, gives INT_MAX.
  struct Case {
    int min_level;
    int vlog_level;
  } const kCases[] = {
      {LOG_INFO, 0}, {-3, 3}, {LOG_ERROR, -1}, {INT_MIN, INT_MAX}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.min_level);
    SetMinLogLevel(c.min_level);
    EXPECT_EQ(c.vlog_level, GetVlogLevel("some/dir/file.cc"));
  }

  RecordLines();
  // VLOG(n) logs at severity -n: with this minimum VLOG(3) is too low and its operands are
  // skipped, while VLOG(2) just passes.
  SetMinLogLevel(-2);
  EvalCounter counter;
  VLOG(3) << counter.Touch();
  EXPECT_EQ(0, counter.count);
  VLOG(2) << counter.Touch() << "verbose";
  EXPECT_EQ(1, counter.count);
  auto lines = recorder_.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(-2, lines[0].second);
  EXPECT_EQ(0u, lines[0].first.rfind("[V2][", 0));
}

TEST_F(LoggingTest, SystemLogGoesToStandardErrorOnce) {
  // A line is printed when the system debug log is among the destinations, the console is enabled
  // and the severity reaches the console minimum. With a console minimum of -1, severity -2 is
  // held back; with -2 it is printed.
  struct Case {
    int destinations;
    bool console_enabled;
    int min_console_level;
    int severity;
    bool printed;
  } const kCases[] = {
      {LOG_DEFAULT, true, -1, LOG_INFO, true},
      {LOG_TO_SYSTEM_DEBUG_LOG, true, -1, LOG_WARNING, true},
      {LOG_TO_STDERR, true, -1, LOG_ERROR, false},
      {LOG_DEFAULT, false, -1, LOG_ERROR, false},
      {LOG_DEFAULT, true, LOG_ERROR, LOG_WARNING, false},
      {LOG_DEFAULT, true, LOG_ERROR, LOG_ERROR, true},
      {LOG_DEFAULT, true, -1, -2, false},
      {LOG_DEFAULT, true, -2, -2, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.destinations << "/" << c.console_enabled << "/"
                 << c.min_console_level << "/" << c.severity);
    RecordLines(c.destinations);
    SetConsoleLogEnabled(c.console_enabled);
    SetMinConsoleLogLevel(c.min_console_level);
    // The capture spans just the logging statement, so its text can be compared with the whole
    // recorded line; a second copy of the line would fail the test.
    testing::internal::CaptureStderr();
    LogMessage(__FILE__, __LINE__, __func__, c.severity).stream()
        << "console probe";
    const std::string err = testing::internal::GetCapturedStderr();
    auto lines = recorder_.Take();
    // The callback gets the line in every case, also when the console prints nothing.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(c.printed ? lines[0].first : std::string(), err);
  }
}

TEST_F(LoggingTest, FileDestinationDeletesOrAppends) {
  struct Case {
    int delete_old;
    const char* expected_start;
  } const kCases[] = {
      {DELETE_OLD_LOG_FILE, "[I]["},
      {APPEND_TO_OLD_LOG_FILE, "old line\n[I]["},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.delete_old);
    const std::string path = TempPath("file_" + std::to_string(c.delete_old));
    {
      std::ofstream out(path, std::ios::binary);
      out << "old line\n";
    }
    RecordLines(LOG_TO_FILE, path.c_str(), c.delete_old);
    LOG(INFO) << "to the file";
    LOG(ERROR) << "and again";
    // Logging still has the file open here, so the lines must reach it without waiting for a
    // close.
    const std::string content = ReadFile(path);
    EXPECT_EQ(0u, content.rfind(c.expected_start, 0)) << content;
    auto lines = recorder_.Take();
    ASSERT_EQ(2u, lines.size());
    // The file and the callback must get the same bytes: the content has to end with both recorded
    // lines, one right after the other.
    EXPECT_EQ(content.substr(content.size() - lines[0].first.size() -
                             lines[1].first.size()),
              lines[0].first + lines[1].first);
    unlink(path.c_str());
  }
}

TEST_F(LoggingTest, EmptyFileNameMeansDebugLog) {
  const std::string dir = TempPath("");
  char old_cwd[4096];
  ASSERT_NE(nullptr, getcwd(old_cwd, sizeof(old_cwd)));
  // The default name is relative, so the working directory decides where the file appears. It has
  // to be changed before logging is set up.
  ASSERT_EQ(0, chdir(dir.c_str()));
  RecordLines(LOG_TO_FILE, "", DELETE_OLD_LOG_FILE);
  LOG(WARNING) << "default file";
  // Close the file before leaving the directory.
  RecordLines(LOG_TO_FILE, (dir + "/other.log").c_str(), DELETE_OLD_LOG_FILE);
  EXPECT_EQ(0, chdir(old_cwd));
  const std::string content = ReadFile(dir + "/debug.log");
  EXPECT_NE(std::string::npos, content.find("]default file\n")) << content;
  unlink((dir + "/debug.log").c_str());
  unlink((dir + "/other.log").c_str());
}

TEST_F(LoggingTest, FileLinesStayWholeAcrossThreads) {
  const std::string path = TempPath("threads.log");
  RecordLines(LOG_TO_FILE, path.c_str(), DELETE_OLD_LOG_FILE);
  constexpr int kThreads = 4;
  constexpr int kLinesPerThread = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesPerThread; ++i)
        LOG(INFO) << "thread " << t << " line " << i;
    });
  }
  for (auto& thread : threads)
    thread.join();

  std::ifstream in(path);
  // Has no newline at the end, unlike the header pattern above, because std::getline() removes it.
  const char kLine[] =
      "\\[I\\]\\[[^]]+\\]\\[[0-9]+,[0-9]+\\]\\[logging_test\\.cc:[0-9]+\\]"
      "thread ([0-9]) line ([0-9]+)";
  // The next line number expected from each thread. Lines of different threads may mix freely, but
  // those of one thread must come as 0, 1, 2 and so on.
  std::vector<int> per_thread(kThreads, 0);
  std::string line;
  int total = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> m;
    ASSERT_TRUE(FullMatch(line, kLine, &m)) << line;
    const int t = std::stoi(m[1]);
    // The pattern admits any digit from 0 to 9, but per_thread has only kThreads slots, so the
    // index is checked before it is used.
    ASSERT_LT(t, kThreads);
    // Lines of one thread keep their order.
    EXPECT_EQ(per_thread[t]++, std::stoi(m[2]));
    ++total;
  }
  // Whole lines in the right order do not show that the last ones arrived; the total does.
  EXPECT_EQ(kThreads * kLinesPerThread, total);
  EXPECT_EQ(static_cast<size_t>(total), recorder_.Take().size());
  unlink(path.c_str());
}

// Stands in for the rate control: records what it is given and prints
// every line at once.
class FakeLogOperatorManager : public LogOperatorManagerInterface {
 public:
  struct Call {
    LogConfig config;
    std::string key;
    int severity;
    std::string line;
  };

  FakeLogOperatorManager() {
    // The instance is registered before the ready flag goes up, and the destructor works in
    // reverse, so the flag is never left set without a manager behind it.
    SetInstance(this);
    is_ready_ = true;
  }
  ~FakeLogOperatorManager() override {
    is_ready_ = false;
    SetInstance(nullptr);
  }

  void PrintLocalLogIfNeeded(
      LogConfig config,
      const std::string& key,
      int severity,
      const std::string& line,
      mav_base::RepeatingCallback<void(int, std::string)> print) override {
    calls.push_back({config, key, severity, line});
    // The passed callback does the actual output; without this call the line would not reach the
    // recorder.
    print.Run(severity, line);
  }

  std::vector<Call> calls;
};

TEST_F(LoggingTest, RateControlGetsEachCallSiteWhenReady) {
  RecordLines();
  // Registered for the rest of the test body; its destructor takes it out again before TearDown()
  // runs.
  FakeLogOperatorManager manager;
  // The numbers are read back below as interval_ms, lines_per_interval and max_total_lines, so
  // that the config is seen to arrive unchanged.
  LogConfig merging{true, 10000, 3, INT32_MAX, true, true};
  LogConfig disabled;
  disabled.enabled = false;
  int owner_a = 0;
  int owner_b = 0;
  // The two variables only lend their addresses, which tell the owners apart. A null owner is
  // allowed and forms a key of its own.
  const void* owners[] = {&owner_a, &owner_b, nullptr};
  int line = 0;
  for (const void* owner : owners) {
    line = __LINE__ + 1;
    LOG_WITH_CONFIG(WARNING, merging, owner) << "limited";
  }
  LOG_WITH_CONFIG(INFO, disabled, &owner_a) << "not limited";
  const int plain_line = __LINE__ + 1;
  LOG(ERROR) << "default config";

  ASSERT_EQ(4u, manager.calls.size());
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& call = manager.calls[i];
    // The key joins file, line and owner with underscores. All three calls come from the same
    // source line, so only the owner part differs.
    EXPECT_EQ(mav_base::StringPrintf("%s_%d_%p", __FILE__, line, owners[i]),
              call.key);
    EXPECT_EQ(LOG_WARNING, call.severity);
    EXPECT_EQ(10000, call.config.interval_ms);
    EXPECT_EQ(3, call.config.lines_per_interval);
    EXPECT_EQ(INT32_MAX, call.config.max_total_lines);
    EXPECT_TRUE(call.config.use_frequency_limiter);
    EXPECT_TRUE(call.config.online_flag);
  }
  // Different owners make different call sites.
  EXPECT_NE(manager.calls[0].key, manager.calls[1].key);
  const auto& plain = manager.calls[3];
  EXPECT_EQ(mav_base::StringPrintf("%s_%d_%p", __FILE__, plain_line,
                                   static_cast<const void*>(nullptr)),
            plain.key);
  // These are the limits a plain LOG passes on: 5 lines in 5000 ms and 50 lines in total.
  EXPECT_EQ(5000, plain.config.interval_ms);
  EXPECT_EQ(5, plain.config.lines_per_interval);
  EXPECT_EQ(50, plain.config.max_total_lines);
  EXPECT_FALSE(plain.config.use_frequency_limiter);

  // Every line was printed once: through the manager or, when its config is
  // disabled, directly.
  auto lines = recorder_.Take();
  // Three limited lines, one with the disabled config and one plain line make five, while the
  // manager saw only four. The disabled one was logged fourth and is therefore at index 3.
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ(manager.calls[0].line, lines[0].first);
  EXPECT_NE(std::string::npos, lines[3].first.find("]not limited\n"));
}

TEST_F(LoggingTest, PassingChecksBuildNothing) {
  EvalCounter counter;
  int evaluations = 0;
  CHECK(true) << counter.Touch();
  // An operand must be evaluated exactly once. A second evaluation inside the macro would leave
  // evaluations at 2 and fail the check at the end.
  CHECK_EQ(++evaluations, 1) << counter.Touch();
  CHECK_NE(1, 2) << counter.Touch();
  // With the built-in comparison -1 would convert to the largest unsigned value and the check
  // would fail; the macro has to compare the real values.
  CHECK_LT(-1, 1u) << counter.Touch();
  CHECK_LE(2u, 2) << counter.Touch();
  CHECK_GT(3, 2) << counter.Touch();
  CHECK_GE(2, 2) << counter.Touch();
  PCHECK(true) << counter.Touch();
  DCHECK(true) << counter.Touch();
  // Fits the body of an if without braces (no dangling-else warning).
  if (evaluations == 1)
    CHECK_EQ(evaluations, 1) << counter.Touch();
  else
    ++evaluations;
  if (evaluations == 1)
    CHECK_GE(evaluations, 1);
  EXPECT_EQ(0, counter.count);
  EXPECT_EQ(1, evaluations);
}

TEST(CheckOpStringTest, FormatsOperands) {
  // The functions return null when the comparison holds. Otherwise they return a string allocated
  // with new, which the caller owns and which the loop deletes.
  struct Case {
    std::string* result;
    const char* expected;
  } const kCases[] = {
      {CheckEQImpl(1, 2, "a == b"), "a == b (1 vs. 2)"},
      {CheckNEImpl(3u, 3ul, "x != y"), "x != y (3 vs. 3)"},
      {CheckLTImpl(-1, -1, "p < q"), "p < q (-1 vs. -1)"},
      {CheckEQImpl(std::string("s"), std::string("t"), "s == t"),
       "s == t (s vs. t)"},
      {CheckEQImpl(nullptr, nullptr, "ok"), nullptr},
      // Mixed signedness compares values, never converted bits.
      {CheckEQImpl(-1, UINT_MAX, "m == n"), "m == n (-1 vs. 4294967295)"},
      {CheckGEImpl(1ul, 2u, "u >= v"), "u >= v (1 vs. 2)"},
  };
  for (const auto& c : kCases) {
    if (!c.expected) {
      EXPECT_EQ(nullptr, c.result);
      continue;
    }
    ASSERT_NE(nullptr, c.result);
    EXPECT_EQ(c.expected, *c.result);
    delete c.result;
  }

  // Byte pointers print as addresses: the bytes need not end in a NUL.
  const char bytes[2] = {'a', 'b'};
  std::string* result = CheckEQImpl(&bytes[0], &bytes[1], "p == q");
  ASSERT_NE(nullptr, result);
  EXPECT_TRUE(FullMatch(*result, "p == q \\(0x[0-9a-f]+ vs\\. 0x[0-9a-f]+\\)"))
      << *result;
  delete result;
}

TEST(CheckDeathTest, FailedChecksEndTheProcess) {
  int a = 1;
  int b = 2;
  const char bytes[2] = {'a', 'b'};
  // The lambdas capture nothing, so they convert to function pointers, and the operands come in as
  // parameters whose names appear in the expected text. In the -a case both sides have the same
  // bits as unsigned values, so a converting comparison would pass and the child would survive.
  // The last pattern wants one more character after the newline, so something has to follow the
  // fatal line.
  struct Case {
    void (*fail)(int a, int b, const char* p);
    const char* pattern;
  } const kCases[] = {
      {[](int a, int b, const char*) { CHECK(a == b) << "extra"; },
       R"(\[F\]\[.*\]\[logging_test\.cc:[0-9]+\]Check failed: a == b\. extra)"},
      {[](int a, int b, const char*) { CHECK_EQ(a, b); },
       R"(Check failed: a == b \(1 vs\. 2\))"},
      {[](int a, int b, const char*) { CHECK_NE(a, a); },
       R"(Check failed: a != a \(1 vs\. 1\))"},
      {[](int a, int b, const char*) { CHECK_LT(b, a); },
       R"(Check failed: b < a \(2 vs\. 1\))"},
      {[](int a, int b, const char*) { CHECK_LE(b, a); },
       R"(Check failed: b <= a \(2 vs\. 1\))"},
      {[](int a, int b, const char*) { CHECK_GT(a, b); },
       R"(Check failed: a > b \(1 vs\. 2\))"},
      {[](int a, int b, const char*) { CHECK_GE(a, b) << "tail"; },
       R"(Check failed: a >= b \(1 vs\. 2\)tail)"},
      {[](int a, int b, const char*) { CHECK_EQ(-a, 0u - 1u); },
       R"(Check failed: -a == 0u - 1u \(-1 vs\. 4294967295\))"},
      {[](int a, int b, const char* p) { CHECK_EQ(p, p + 1); },
       R"(Check failed: p == p \+ 1 \(0x[0-9a-f]+ vs\. 0x[0-9a-f]+\))"},
      {[](int a, int b, const char*) { LOG(FATAL) << "fatal " << a; },
       "\\[F\\].*fatal 1\n."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_DEATH(c.fail(a, b, bytes), c.pattern);
  }
}

enum class Parity { kEven, kOdd };

// No return after the switch: this file builds (warnings are errors) only
// while NOTREACHED is known never to return, in every build type.
const char* ParityName(Parity p) {
  switch (p) {
    case Parity::kEven:
      return "even";
    case Parity::kOdd:
      return "odd";
  }
  NOTREACHED() << "parity " << static_cast<int>(p);
}

TEST(CheckDeathTest, NotreachedEndsTheProcessInEveryBuildType) {
  EXPECT_STREQ("even", ParityName(Parity::kEven));
  EXPECT_STREQ("odd", ParityName(Parity::kOdd));
  // The value 2 has no enumerator but is valid for an enum class, whose underlying type is int. It
  // passes both cases of the switch and reaches NOTREACHED().
  EXPECT_DEATH(ParityName(static_cast<Parity>(2)),
               R"(\[F\]\[.*\]\[logging_test\.cc:[0-9]+\]Check failed: false\. )"
               R"(parity 2)");
}

TEST(CheckDeathTest, PcheckAddsErrorText) {
  // Opening a file in a missing directory fails with ENOENT, which is 2. No message is streamed,
  // so the error text comes directly after the ". " of the check.
  EXPECT_DEATH(PCHECK(open("/nonexistent-dir/file", O_RDONLY) >= 0),
               R"(Check failed: open\(.*\) >= 0\. : No such file or )"
               R"(directory \(2\))");
}

TEST(CheckDeathTest, FatalEndsWithIllegalInstruction) {
  // EXPECT_DEATH would accept any signal or non-zero exit code, so the exact signal needs
  // EXPECT_EXIT.
  EXPECT_EXIT(LOG(FATAL) << "trap", testing::KilledBySignal(SIGILL), "trap");
}

TEST(VlogInfoTest, ModulePatterns) {
  // Each pattern has its own level, and a pattern without a separator is compared with the file's
  // base name only: "x/foo_impl.src" becomes "foo_impl", which "foo*" matches, giving 2. A file
  // that matches nothing gets 0 here, from the minimum level of 0.
  struct Case {
    const char* vmodule;
    const char* file;
    int level;
  } const kCases[] = {
      {"foo*=2,bar/baz=1", "x/foo_impl.src", 2},
      // A pattern with a separator must match the whole path.
      {"foo*=2,bar/baz=1", "a/bar/baz.src", 0},
      {"foo*=2,bar/baz=1", "foo-inl.hdr", 2},
      {"foo*=2,bar/baz=1", "bar/baz", 1},
      {"foo*=2,bar/baz=1", "bar\\baz", 1},
      {"foo*=2,bar/baz=1", "x/fo.src", 0},
      {"*/bar/baz.src=3", "a/bar/baz.src", 3},
      {"*/bar/baz.src=3", "a\\bar\\baz.src", 3},
      {"*/bar/baz.src=3", "bar/baz.src", 0},
      {"*\\bar\\baz.src=3", "c/a/bar/baz.src", 3},
      // The module is cut before the last '.', then "-inl" goes.
      {"foo.bar=4", "dir/foo.bar.cc", 4},
      {"foo-inl=4", "dir/foo-inl.h", 0},
      {"foo=4", "dir.d/foo", 4},
      {"f?o=5", "src/fzo.cc", 5},
      {"f?o=5", "src/fo.cc", 0},
      // The first match wins.
      {"foo=1,f*=2", "foo.cc", 1},
      {"foo=1,f*=2", "fa.cc", 2},
      // Values that are not numbers leave 0.
      {"foo=x", "foo.cc", 0},
      {"foo=2x", "foo.cc", 0},
      {"foo=-3", "foo.cc", -3},
      {"foo==3", "foo.cc", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.vmodule << " " << c.file);
    std::atomic<int> min_level{0};
    VlogInfo info("", c.vmodule, &min_level);
    EXPECT_EQ(c.level, info.GetVlogLevel(c.file));
    // Patterns affect only the files they match and must leave the shared minimum level alone.
    EXPECT_EQ(0, min_level.load());
  }
}

TEST(VlogInfoTest, VerboseSwitchSetsMinLevel) {
  // The switch value is negated into the minimum level: "2" gives -2 and "-1" gives 1, while "-9"
  // is held at 3. Text that is not wholly a number leaves the starting value of 7. A number too
  // large for an int is cut to INT_MAX and gives -INT_MAX, which can be negated again without
  // overflow.
  struct Case {
    const char* v;
    int min_level;
  } const kCases[] = {
      {"", 7},
      {"2", -2},
      {"0", 0},
      {"-1", 1},
      {"-9", 3},
      {"abc", 7},
      {"1x", 7},
      {"--1", 7},
      {"-", 7},
      {" 1", 7},
      {"99999999999", -INT_MAX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.v);
    // VlogInfo works on this variable through the pointer, so it is declared first and outlives
    // both objects. The 7 shows whether the constructor wrote to it.
    std::atomic<int> min_level{7};
    VlogInfo info(c.v, "", &min_level);
    EXPECT_EQ(c.min_level, min_level.load());
    EXPECT_EQ(-c.min_level, info.GetVlogLevel("any/file.cc"));
    // Unmatched files follow the minimum level, also when it changes later.
    VlogInfo with_patterns(c.v, "zzz=9", &min_level);
    min_level = -4;
    EXPECT_EQ(4, with_patterns.GetVlogLevel("any/file.cc"));
  }
}

TEST(VlogInfoTest, MatchVlogPattern) {
  // A star matches any run of characters, also an empty one, a question mark exactly one, and the
  // two slashes match each other. For "abcabd" and "*abd" the first try fails at the "c", so the
  // star has to take more characters until the second "ab" is reached. The long last row has no
  // match and would keep a matcher that retries every star recursively busy for an impractical
  // time.
  struct Case {
    const char* string;
    const char* pattern;
    bool match;
  } const kCases[] = {
      {"foo", "foo", true},
      {"foo", "fo", false},
      {"fo", "foo", false},
      {"foo", "f*", true},
      {"foo", "*", true},
      {"", "*", true},
      {"", "", true},
      {"a", "", false},
      {"", "?", false},
      {"foo", "f?o", true},
      {"fo", "f?o", false},
      {"foo", "*o", true},
      {"foo", "*f", false},
      {"abcabd", "*abd", true},
      {"abcabd", "a*b*d", true},
      {"abcabc", "a*b*d", false},
      {"a/b", "a\\b", true},
      {"a\\b", "a/b", true},
      {"a/b", "a?b", true},
      {"a_b", "a/b", false},
      {"x/y/z.cc", "*/z.cc", true},
      {"z.cc", "*/z.cc", false},
      {"foo", "**", true},
      {"foo", "f**o", true},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*a*a*c",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.string << " ~ " << c.pattern);
    EXPECT_EQ(c.match, MatchVlogPattern(c.string, c.pattern));
  }
}

// The command line of the process is made once, so these run in a child.
void InitVerboseCommandLine() {
  const char* argv[] = {"prog", "--v=2", "-vmodule=logging_test=5"};
  // _exit() ends the child at once, without exit handlers. The codes 10 to 13 differ, so a failure
  // tells which step went wrong.
  if (!mav_base::CommandLine::Init(3, argv))
    _exit(10);
}

// The exit code of a child that initialises logging twice with the switches.
int InitTwiceInChild() {
  InitVerboseCommandLine();
  LoggingSettings settings;
  if (!InitLogging(settings) || !InitLogging(settings))
    return 11;
  // The value of --v=2, negated.
  if (GetMinLogLevel() != -2)
    return 12;
  // This file's base name matches the module pattern and gets 5; any other file falls back to the
  // 2 of --v.
  if (GetVlogLevel(__FILE__) != 5 || GetVlogLevel("other.cc") != 2)
    return 13;
  return 0;
}

TEST(LoggingInitDeathTest, SecondInitWithVerboseSwitchesIsFine) {
  EXPECT_EXIT(_exit(InitTwiceInChild()), testing::ExitedWithCode(0), "");
}

void InitThriceInChild() {
  InitVerboseCommandLine();
  // The default destinations, so that the FATAL line is seen.
  LoggingSettings settings;
  InitLogging(settings);
  InitLogging(settings);
  // This is the call that has to end the process. If it returned, the function would end normally
  // and the death test would fail.
  InitLogging(settings);
}

TEST(LoggingInitDeathTest, ThirdInitWithVerboseSwitchesIsFatal) {
  // Matches the text of the failed condition, so this string depends on the name of that variable
  // in the logging code.
  EXPECT_DEATH(InitThriceInChild(), "Check failed: !g_vlog_info_prev");
}

}  // namespace
}  // namespace logging_test
}  // namespace mav_logging
