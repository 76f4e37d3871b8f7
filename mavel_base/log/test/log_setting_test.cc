/*
 * Checks the static LogSetting interface: how base log lines reach the app callback and the
 * uploader, how levels are mapped, and how the log path is resolved, saved and passed on. A
 * recording uploader is installed as the process-wide instance and the app callback fills
 * app_lines_. LogSetting, the base log levels and the path cache are shared by the whole process,
 * so the fixture resets them around each test. Initialize is the turning point for the path:
 * before it a path is just held in memory, from then on it is saved and the uploader is told.
 */
#include "mavel_base/log/log_setting.h"

#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/synchronization/lock.h"
#include "gtest/gtest.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "shims/foundation/ns_path_utilities.h"

namespace mavel {
namespace {

// Records the calls that the tests look at and ignores the others. The recording methods take
// lock_, so that calls from several threads cannot damage the vectors.
class RecordingUploader : public LogUploaderInterface {
 public:
  void Initialize(const std::string& log_path) override {
    mav_base::AutoLock hold(lock_);
    initialized_with.push_back(log_path);
  }
  void SetLogPath(const std::string& log_path) override {
    mav_base::AutoLock hold(lock_);
    paths.push_back(log_path);
  }
  // The severity is kept as received, in the base's numbering, so that a test can tell it from the
  // app level, which is one higher.
  void Log(const std::string& line, int severity) override {
    mav_base::AutoLock hold(lock_);
    lines.push_back({line, severity});
  }
  void Terminate() override {}
  // Shares one list with the compress switch, each entry tagged with its name, so that the order
  // between the two can be checked as well.
  void SetLogToFileEnabled(bool enabled) override {
    mav_base::AutoLock hold(lock_);
    switches.push_back({"tofile", enabled});
  }
  void SetCompressEnabled(bool enabled) override {
    mav_base::AutoLock hold(lock_);
    switches.push_back({"compress", enabled});
  }
  void StartUploading(const InstanceInfo& info) override {}
  void SetUploadConfig(bool enable,
                       uint32_t max_upload_times,
                       uint32_t max_log_size) override {}
  void UploadLastFailedLogFile(uint32_t delay_ms) override {}
  std::vector<UploadStats> GetUploadStats() override { return {}; }

  mav_base::Lock lock_;
  std::vector<std::string> initialized_with;
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, int>> lines;
  std::vector<std::pair<std::string, bool>> switches;
};

struct AppLine {
  std::string text;
  LogSetting::LogLevel level;
};

class LogSettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sandbox_ is a member, so its root is in place by now. A home directory cached by an earlier
    // test would still lead to that test's root.
    mav_base::PathService::ClearCacheForTesting();
    LogSetting::ResetForTesting();
    LogUploaderInterface::SetInstanceForTesting(&uploader_);
    LogSetting::SetLogCallback(mav_base::BindRepeating(
        [](std::vector<AppLine>* lines, const std::string& text,
           LogSetting::LogLevel level) {
          lines->push_back({text, level});
        },
        mav_base::Unretained(&app_lines_)));
  }

  // The state that refers to the fixture is cleared while uploader_ and app_lines_ still exist.
  // The minimum levels are put back too, because tests here change them and they would stay in
  // force for whatever runs next.
  void TearDown() override {
    LogSetting::ResetForTesting();
    LogUploaderInterface::SetInstanceForTesting(nullptr);
    mav_logging::SetMinLogLevel(mav_logging::LOG_INFO);
    mav_logging::SetMinConsoleLogLevel(mav_logging::LOG_INFO);
    mav_base::PathService::ClearCacheForTesting();
  }

  // Reads the store directly, because GetLogPath would add the home directory and fall back to a
  // default. The result is unset as long as nothing has been saved.
  mav_base::Optional<std::string> StoredPath() {
    return PersistStorageFactory::GetStorage(
               PersistStorageFactory::kGlobalDomain)
        ->GetString(LogSetting::kLogPathKey);
  }

  const std::string& home() const { return sandbox_.root(); }

  // Declared first, so it is created before the other members and destroyed after them.
  test::ScopedSandboxRoot sandbox_;
  RecordingUploader uploader_;
  std::vector<AppLine> app_lines_;
};

// Severities -1 to 4 become the app level one higher: LOG_INFO is 0 and gives level 1, LOG_FATAL
// is 3 and gives level 4. Numbers outside that range have no level of their own and are reported
// as info.
TEST_F(LogSettingTest, BaseLogCallbackRaisesSeverityByOne) {
  struct Case {
    int severity;
    LogSetting::LogLevel app_level;
  } const kCases[] = {
      {-1, LogSetting::kLogLevelVerbose},
      {mav_logging::LOG_INFO, LogSetting::kLogLevelInfo},
      {mav_logging::LOG_WARNING, LogSetting::kLogLevelWarning},
      {mav_logging::LOG_ERROR, LogSetting::kLogLevelError},
      {mav_logging::LOG_FATAL, LogSetting::kLogLevelFatal},
      {4, LogSetting::kLogLevelNone},
      // Past the levels: info.
      {5, LogSetting::kLogLevelInfo},
      {9, LogSetting::kLogLevelInfo},
      // Deeper verbose levels: info as well.
      {-2, LogSetting::kLogLevelInfo},
      {-7, LogSetting::kLogLevelInfo},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.severity);
    app_lines_.clear();
    uploader_.lines.clear();
    // Running the callback directly keeps the base's own handling out of it, so LOG_FATAL is just
    // a number here and does not end the process.
    LogSetting::BaseLogCallbackForTesting().Run("a line\n", c.severity);
    ASSERT_EQ(1u, app_lines_.size());
    EXPECT_EQ("a line\n", app_lines_[0].text);
    EXPECT_EQ(c.app_level, app_lines_[0].level);
    // The uploader gets the base severity unchanged.
    ASSERT_EQ(1u, uploader_.lines.size());
    EXPECT_EQ(c.severity, uploader_.lines[0].second);
  }
}

TEST_F(LogSettingTest, WithoutAppCallbackOnlyTheUploaderGetsTheLine) {
  // A null callback turns the app's copy off. Running a null callback would crash, so it has to be
  // skipped, while the uploader is still served.
  LogSetting::SetLogCallback(LogSetting::LogCallback());
  LogSetting::BaseLogCallbackForTesting().Run("quiet\n", 0);
  EXPECT_TRUE(app_lines_.empty());
  ASSERT_EQ(1u, uploader_.lines.size());
  EXPECT_EQ("quiet\n", uploader_.lines[0].first);
}

// The way back from the test above: level minus one, so 0 gives -1 and 4 gives 3. The numbers 6,
// 99 and -1 are not levels and map to 0, info. Level 5 maps to 4, but the minimum then reads 3, so
// fatal lines still pass.
TEST_F(LogSettingTest, LevelMapsToBaseSeverity) {
  struct Case {
    int level;
    int severity;
    int min_log_level;  // after SetLogLevel; the base caps it at FATAL
  } const kCases[] = {
      {0, -1, -1}, {1, 0, 0}, {2, 1, 1},  {3, 2, 2},  {4, 3, 3},
      {5, 4, 3},   {6, 0, 0}, {99, 0, 0}, {-1, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(c.severity, LogLevelToLogSeverity(c.level));
    LogSetting::SetLogLevel(static_cast<LogSetting::LogLevel>(c.level));
    EXPECT_EQ(c.min_log_level, mav_logging::GetMinLogLevel());
  }
}

// The console shows warnings and errors only, whatever level the files
// get: at the start of logging and after a level is set.
TEST_F(LogSettingTest, ConsoleShowsWarningsAndAboveOnly) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, which is all the table needs.
    void (*apply)();
  } const kCases[] = {
      {"initialize", [] { LogSetting::Initialize(); }},
      {"verbose level",
       [] { LogSetting::SetLogLevel(LogSetting::kLogLevelVerbose); }},
      {"info level", [] { LogSetting::SetLogLevel(LogSetting::kLogLevelInfo); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Nothing set by one case may carry over to the next; the second and third case are meant to
    // run without Initialize.
    LogSetting::ResetForTesting();
    LogSetting::SetConsoleLogEnabled(true);
    c.apply();
    ::testing::internal::CaptureStderr();
    // The capture begins after apply(), so what apply() itself prints is not in it. Of the four
    // severities -1, 0, 1 and 2, the last two must show up.
    mav_logging::PrintLog(-1, "console-verbose\n");
    mav_logging::PrintLog(mav_logging::LOG_INFO, "console-info\n");
    mav_logging::PrintLog(mav_logging::LOG_WARNING, "console-warning\n");
    mav_logging::PrintLog(mav_logging::LOG_ERROR, "console-error\n");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string::npos, err.find("console-verbose")) << err;
    EXPECT_EQ(std::string::npos, err.find("console-info")) << err;
    EXPECT_NE(std::string::npos, err.find("console-warning")) << err;
    EXPECT_NE(std::string::npos, err.find("console-error")) << err;
  }
  // Turned off, it shows nothing.
  LogSetting::SetConsoleLogEnabled(false);
  ::testing::internal::CaptureStderr();
  mav_logging::PrintLog(mav_logging::LOG_ERROR, "console-off\n");
  EXPECT_EQ(std::string::npos,
            ::testing::internal::GetCapturedStderr().find("console-off"));
  // The switch holds for the whole process, so it is turned on again for later tests.
  LogSetting::SetConsoleLogEnabled(true);
}

// Follows a path through both stages. The store holds the part after the home directory,
// "/Documents/app-logs" for the first path, so a saved path still fits when the home directory is
// a different one on a later run. The getter and the uploader get the full path.
TEST_F(LogSettingTest, PathIsKeptRelativeToHomeAndSavedOnceInitialized) {
  const std::string first = home() + "/Documents/app-logs";
  LogSetting::SetLogPath(first);
  EXPECT_EQ(first, LogSetting::GetLogPath());
  // Not initialised yet: nothing saved, the uploader not told.
  EXPECT_FALSE(StoredPath());
  EXPECT_TRUE(uploader_.paths.empty());

  LogSetting::Initialize();
  EXPECT_EQ("/Documents/app-logs", StoredPath().value_or("absent"));
  ASSERT_EQ(1u, uploader_.initialized_with.size());
  EXPECT_EQ(first, uploader_.initialized_with[0]);

  const std::string second = home() + "/Library/Caches/logs";
  LogSetting::SetLogPath(second);
  EXPECT_EQ("/Library/Caches/logs", StoredPath().value_or("absent"));
  EXPECT_EQ(second, LogSetting::GetLogPath());
  // The uploader gets the full path.
  ASSERT_EQ(1u, uploader_.paths.size());
  EXPECT_EQ(second, uploader_.paths[0]);
}

TEST_F(LogSettingTest, GetterFallsBackToTheStoreThenToDocumentsLog) {
  EXPECT_EQ(home() + "/Documents/log", LogSetting::GetLogPath());
  // Stored in the relative form that SetLogPath saves; the getter puts the home directory in
  // front.
  PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain)
      ->Put(LogSetting::kLogPathKey, std::string("/Documents/saved"));
  EXPECT_EQ(home() + "/Documents/saved", LogSetting::GetLogPath());
  // A path held in memory wins over the stored one.
  LogSetting::SetLogPath(home() + "/Documents/now");
  // The store still holds "/Documents/saved" at this point, because SetLogPath saves nothing
  // before Initialize.
  EXPECT_EQ(home() + "/Documents/now", LogSetting::GetLogPath());
}

// The second path contains the home directory, but not at its start. Cutting it out there would
// turn the path into "/data/logs".
TEST_F(LogSettingTest, PathOutsideHomeIsReturnedWhole) {
  // Not under the sandbox root: putting the home directory in front of them
  // would name a directory nobody asked for. Only a leading home directory
  // is cut.
  const std::string kPaths[] = {"/var/tmp/engine-logs",
                                "/data" + home() + "/logs"};
  for (const std::string& path : kPaths) {
    SCOPED_TRACE(path);
    // Initialize does nothing when called a second time, so each path needs a LogSetting that has
    // not been initialized. The recorder belongs to the fixture and is cleared by hand.
    LogSetting::ResetForTesting();
    uploader_.initialized_with.clear();
    LogSetting::SetLogPath(path);
    EXPECT_EQ(path, LogSetting::GetLogPath());
    LogSetting::Initialize();
    EXPECT_EQ(path, StoredPath().value_or("absent"));
    ASSERT_EQ(1u, uploader_.initialized_with.size());
    EXPECT_EQ(path, uploader_.initialized_with[0]);
  }
}

TEST_F(LogSettingTest, InitializeRoutesBaseLinesThroughTheAppCallbackOnce) {
  LogSetting::Initialize();
  const std::string expected_path = home() + "/Documents/log";
  ASSERT_FALSE(app_lines_.empty());
  // The success line itself already comes through the app callback, so the callback must be
  // connected before Initialize writes that line.
  EXPECT_NE(
      std::string::npos,
      app_lines_.back().text.find("Initialize success. path:" + expected_path));
  EXPECT_EQ(LogSetting::kLogLevelInfo, app_lines_.back().level);

  LOG(WARNING) << "a warning for the app";
  ASSERT_FALSE(app_lines_.empty());
  // The base puts a prefix in front of the message, so the text is searched for rather than
  // compared.
  EXPECT_NE(std::string::npos,
            app_lines_.back().text.find("a warning for the app"));
  EXPECT_EQ(LogSetting::kLogLevelWarning, app_lines_.back().level);

  // A second start logs nothing and tells the uploader nothing.
  const size_t lines = app_lines_.size();
  // The count is compared, not the last line: a repeated success line could look just like the
  // first one.
  LogSetting::Initialize();
  EXPECT_EQ(lines, app_lines_.size());
  EXPECT_EQ(1u, uploader_.initialized_with.size());
}

TEST_F(LogSettingTest, SetLogPathLogsThePath) {
  LogSetting::Initialize();
  LogSetting::SetLogPath(home() + "/Documents/x");
  ASSERT_FALSE(app_lines_.empty());
  bool found = false;
  for (const auto& line : app_lines_) {
    // Any line may match, so the test does not depend on what else is logged after the path.
    found |= line.text.find("Set log path. path:" + home() + "/Documents/x") !=
             std::string::npos;
  }
  EXPECT_TRUE(found);
}

TEST_F(LogSettingTest, FileSwitchesGoToTheUploaderAtOnce) {
  // Before Initialize as well: the writer applies or drops them itself.
  LogSetting::SetLogCompressEnabled(false);
  LogSetting::SetLogToFileEnabled(false);
  LogSetting::Initialize();
  LogSetting::SetLogCompressEnabled(true);
  LogSetting::SetLogToFileEnabled(true);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"compress", false},
      {"tofile", false},
      {"compress", true},
      {"tofile", true}};
  // Comparing whole vectors also fixes the order, and shows that Initialize adds no switch calls
  // of its own.
  EXPECT_EQ(expected, uploader_.switches);
}

}  // namespace
}  // namespace mavel
