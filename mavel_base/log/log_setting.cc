#include "mavel_base/log/log_setting.h"

#include <algorithm>
#include <utility>

#include "base/base_paths.h"
#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/path_service.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/log/log_uploader_interface.h"
#include "shims/foundation/ns_path_utilities.h"

namespace mavel {

namespace {

// The app's level for a base severity: severity + 1 where that is a level,
// else info (deeper verbose levels and anything unknown).
LogSetting::LogLevel AppLevelForSeverity(int severity) {
  const int level = severity + 1;
  if (level < LogSetting::kLogLevelVerbose || level > LogSetting::kLogLevelNone)
    return LogSetting::kLogLevelInfo;
  return static_cast<LogSetting::LogLevel>(level);
}

class Holder {
 public:
  static Holder* Get() {
    static Holder* holder = new Holder;
    return holder;
  }

  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  void Initialize() {
    {
      mav_base::AutoLock hold(lock_);
      if (initialized_)
        return;
      initialized_ = true;
      // Only the console level: the minimum log level keeps what the last
      // SetLogLevel (or the base's own default) made it.
      mav_logging::SetMinConsoleLogLevel(ConsoleSeverityForLevel(level_));
      SaveLogPathLocked();
    }
    const std::string path = GetLogPath();
    LogUploaderInterface::GetInstance()->Initialize(path);

    mav_logging::LoggingSettings settings;
    settings.logging_dest =
        mav_logging::LOG_TO_SYSTEM_DEBUG_LOG | mav_logging::LOG_TO_STDERR;
    settings.log_file = nullptr;
    settings.delete_old = mav_logging::APPEND_TO_OLD_LOG_FILE;
    settings.log_callback = &log_callback_;
    mav_logging::BaseInitLoggingImpl_built_with_NDEBUG(settings);

    LOG(INFO) << "Initialize success. path:" << path;
  }

  void SetLogPath(const std::string& path) {
    LOG(INFO) << "Set log path. path:" << path;
    bool initialized;
    {
      mav_base::AutoLock hold(lock_);
      const std::string home = zy_shim::NSHomeDirectory();
      // Only a leading home directory is cut: the stored form is relative
      // to it and is put back in front by plain concatenation.
      if (!home.empty() && path.compare(0, home.size(), home) == 0) {
        log_path_ = path.substr(home.size());
        log_path_in_home_ = true;
      } else {
        log_path_ = path;
        log_path_in_home_ = false;
      }
      initialized = initialized_;
      // Saved under the lock so that two callers persist in the order in
      // which they set.
      if (initialized)
        SaveLogPathLocked();
    }
    if (initialized)
      LogUploaderInterface::GetInstance()->SetLogPath(path);
  }

  std::string GetLogPath() {
    std::string path;
    bool in_home = true;
    {
      mav_base::AutoLock hold(lock_);
      path = log_path_;
      in_home = log_path_in_home_;
    }
    if (!path.empty() && !in_home) {
      // Set in this run outside the home directory: it is whole already.
      return path;
    }
    if (path.empty()) {
      PersistStorageFactory::Initialize();
      path = PersistStorageFactory::GetStorage(
                 PersistStorageFactory::kGlobalDomain)
                 ->GetString(LogSetting::kLogPathKey)
                 .value_or(std::string());
    }
    if (!path.empty())
      return zy_shim::NSHomeDirectory() + path;
    mav_base::FilePath documents_log;
    if (!mav_base::PathService::Get(mav_base::DIR_DOCUMENTS_LOG,
                                    &documents_log)) {
      return std::string();
    }
    return documents_log.value();
  }

  void SetLogLevel(LogSetting::LogLevel level) {
    int severity;
    {
      mav_base::AutoLock hold(lock_);
      level_ = level;
      severity = LogLevelToLogSeverity(level);
    }
    mav_logging::SetMinLogLevel(severity);
    mav_logging::SetMinConsoleLogLevel(ConsoleSeverityForLevel(level));
  }

  void SetConsoleLogEnabled(bool enabled) {
    {
      mav_base::AutoLock hold(lock_);
      console_log_enabled_ = enabled;
    }
    mav_logging::SetConsoleLogEnabled(enabled);
  }

  void SetLogCallback(LogSetting::LogCallback callback) {
    LogSetting::LogCallback old;
    {
      mav_base::AutoLock hold(callback_lock_);
      old = std::move(app_callback_);
      app_callback_ = std::move(callback);
    }
    // The old callback's bound state goes outside the lock.
  }

  // The base-log callback.
  void Log(const std::string& line, int severity) {
    LogSetting::LogCallback app_callback;
    {
      mav_base::AutoLock hold(callback_lock_);
      app_callback = app_callback_;
    }
    if (app_callback)
      app_callback.Run(line, AppLevelForSeverity(severity));
    LogUploaderInterface::GetInstance()->Log(line, severity);
  }

  const mav_logging::LogCallback& log_callback() const { return log_callback_; }

  void Reset() {
    {
      mav_base::AutoLock hold(lock_);
      initialized_ = false;
      log_path_.clear();
      log_path_in_home_ = true;
      level_ = LogSetting::kLogLevelInfo;
      console_log_enabled_ = true;
    }
    SetLogCallback(LogSetting::LogCallback());
  }

 private:
  // The console rule holds from the first use of the settings on, also for
  // what is logged before Initialize (the log path set first, say).
  Holder()
      : log_callback_(mav_base::BindRepeating(&Holder::Log,
                                              mav_base::Unretained(this))) {
    mav_logging::SetMinConsoleLogLevel(ConsoleSeverityForLevel(level_));
  }
  ~Holder() = delete;

  // An empty path is never stored. A path outside the home directory is
  // stored whole.
  void SaveLogPathLocked() {
    if (log_path_.empty())
      return;
    scoped_refptr<PersistStorage> storage =
        PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain);
    storage->Put(LogSetting::kLogPathKey, log_path_);
    storage->Commit();
  }

  mav_base::Lock lock_;
  bool initialized_ = false;
  std::string log_path_;
  // False when the path held was set outside the home directory and is
  // whole.
  bool log_path_in_home_ = true;
  LogSetting::LogLevel level_ = LogSetting::kLogLevelInfo;
  bool console_log_enabled_ = true;

  // Bound to this holder, which is never destroyed.
  const mav_logging::LogCallback log_callback_;

  mav_base::Lock callback_lock_;
  LogSetting::LogCallback app_callback_;
};

}  // namespace

int ConsoleSeverityForLevel(int level) {
  return std::max(LogLevelToLogSeverity(level),
                  static_cast<int>(mav_logging::LOG_WARNING));
}

int LogLevelToLogSeverity(int level) {
  if (level >= LogSetting::kLogLevelVerbose &&
      level <= LogSetting::kLogLevelNone)
    return level - 1;
  return mav_logging::LOG_INFO;
}

// static
void LogSetting::Initialize() {
  Holder::Get()->Initialize();
}

// static
void LogSetting::SetLogPath(const std::string& path) {
  Holder::Get()->SetLogPath(path);
}

// static
std::string LogSetting::GetLogPath() {
  return Holder::Get()->GetLogPath();
}

// static
void LogSetting::SetLogLevel(LogLevel level) {
  Holder::Get()->SetLogLevel(level);
}

// static
void LogSetting::SetConsoleLogEnabled(bool enabled) {
  Holder::Get()->SetConsoleLogEnabled(enabled);
}

// static
void LogSetting::SetLogCompressEnabled(bool enabled) {
  LogUploaderInterface::GetInstance()->SetCompressEnabled(enabled);
}

// static
void LogSetting::SetLogToFileEnabled(bool enabled) {
  LogUploaderInterface::GetInstance()->SetLogToFileEnabled(enabled);
}

// static
void LogSetting::SetLogCallback(LogCallback callback) {
  Holder::Get()->SetLogCallback(std::move(callback));
}

// static
const mav_logging::LogCallback& LogSetting::BaseLogCallbackForTesting() {
  return Holder::Get()->log_callback();
}

// static
void LogSetting::ResetForTesting() {
  Holder::Get()->Reset();
}

}  // namespace mavel
