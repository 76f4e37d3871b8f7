// LogSetting: the engine's process-wide log settings (level, console output,
// the app's log callback, the log directory) and the one-time start of
// logging that the engine-base start-up calls. Every base line of the
// process passes the callback that Initialize installs, which hands it to
// the app's callback and to the log uploader.
//
// The settings live in one holder made on first use and never destroyed.
// Every operation may be called on any thread: a settings lock guards the
// initialised flag, the path and the level; a callback lock guards the app's
// callback, which is called outside that lock on the thread that emitted
// the line.
#ifndef MAVEL_BASE_LOG_LOG_SETTING_H_
#define MAVEL_BASE_LOG_LOG_SETTING_H_

#include <string>

#include "base/functional/callback.h"
#include "base/logging.h"

namespace mavel {

class LogSetting {
 public:
  // The level of the settings and of the app's callback.
  enum LogLevel : int {
    kLogLevelVerbose = 0,
    kLogLevelInfo = 1,
    kLogLevelWarning = 2,
    kLogLevelError = 3,
    kLogLevelFatal = 4,
    kLogLevelNone = 5,
  };

  // (full line text, level of the line).
  using LogCallback =
      mav_base::RepeatingCallback<void(const std::string&, LogLevel)>;

  // Where the log directory, relative to the home directory, is kept in the
  // global persistent store.
  static constexpr char kLogPathKey[] = "Mavel.setting.log.path";

  LogSetting() = delete;

  // Starts logging once per process; later calls do nothing.
  static void Initialize();
  // Sets the log directory; once initialised it is also saved for the next
  // runs.
  static void SetLogPath(const std::string& path);
  // The log directory as an absolute path: the one set, else the saved one,
  // else Documents/log.
  static std::string GetLogPath();
  static void SetLogLevel(LogLevel level);
  static void SetConsoleLogEnabled(bool enabled);
  // Both go at once to the log uploader, which hands them to the log-file
  // writer.
  static void SetLogCompressEnabled(bool enabled);
  static void SetLogToFileEnabled(bool enabled);
  // The app's callback; an empty callback removes it.
  static void SetLogCallback(LogCallback callback);

  // The callback that Initialize installs as the base-log callback.
  static const mav_logging::LogCallback& BaseLogCallbackForTesting();
  // Back to the settings of a fresh process. The base-log callback stays
  // installed.
  static void ResetForTesting();
};

// The base severity of a settings level: level - 1 for 0 to 5, else 0.
int LogLevelToLogSeverity(int level);
// The console's minimum severity for a settings level: that severity, but
// never below WARNING. Lines of every level go to the log files and the
// app's callback; the console (the app's own, when it turns it on) only
// shows what needs its developer's eye.
int ConsoleSeverityForLevel(int level);

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_LOG_SETTING_H_
