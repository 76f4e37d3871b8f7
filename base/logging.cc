// Provisional body of the base logger: header, system log and FATAL. The
// complete logger (file output, callback, verbose patterns, rate-control
// hook) replaces this file.
#include "base/logging.h"

#include <errno.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <iomanip>

#include "shims/foundation/ns_log.h"

namespace mav_logging {

namespace {

const char* const log_severity_names[LOG_NUM_SEVERITIES] = {"I", "W", "E",
                                                            "F"};
int g_logging_destination = LOG_DEFAULT;
int g_min_log_level = 0;
int g_min_console_log_level = -1;
bool g_enable_console_log = true;

}  // namespace

ScopedClearLastErrorBase::ScopedClearLastErrorBase() : last_errno_(errno) {
  errno = 0;
}
ScopedClearLastErrorBase::~ScopedClearLastErrorBase() {
  errno = last_errno_;
}

bool BaseInitLoggingImpl_built_with_NDEBUG(const LoggingSettings& settings) {
  g_logging_destination = settings.logging_dest;
  return true;
}

void SetMinLogLevel(int level) {
  g_min_log_level = level < LOG_FATAL ? level : LOG_FATAL;
}
int GetMinLogLevel() {
  return g_min_log_level;
}
void SetMinConsoleLogLevel(int level) {
  g_min_console_log_level = level < LOG_FATAL ? level : LOG_FATAL;
}
void SetConsoleLogEnabled(bool enabled) {
  g_enable_console_log = enabled;
}

bool ShouldCreateLogMessage(int severity) {
  if (severity < g_min_log_level)
    return false;
  return severity >= LOG_ERROR || g_logging_destination != LOG_NONE;
}

int GetVlogLevelHelper(const char* file, size_t n) {
  return -g_min_log_level > -1 ? -g_min_log_level : -1;
}

void PrintLog(int severity, std::string line) {
  if (g_enable_console_log && severity >= g_min_console_log_level &&
      (g_logging_destination & LOG_TO_SYSTEM_DEBUG_LOG)) {
    zy_shim::NSLog("%s", line.c_str());
  }
  if (severity == LOG_FATAL)
    abort();
}

SystemErrorCode GetLastSystemErrorCode() {
  return errno;
}

std::string SystemErrorCodeToString(SystemErrorCode error_code) {
  char buf[256];
  const char* text = strerror_r(error_code, buf, sizeof(buf));
  return std::string(text) + " (" + std::to_string(error_code) + ")";
}

LogMessage::LogMessage(const char* file, int line, const char* function,
                       LogSeverity severity)
    : severity_(severity), file_(file), line_(line), function_(function) {
  Init(file, line);
}

LogMessage::LogMessage(const char* file, int line, const char* function,
                       LogSeverity severity, const LogConfig& config,
                       const void* owner)
    : severity_(severity),
      file_(file),
      line_(line),
      function_(function),
      owner_(owner),
      config_(config) {
  Init(file, line);
}

LogMessage::LogMessage(const char* file, int line, const char* function,
                       const char* condition)
    : severity_(LOG_FATAL), file_(file), line_(line), function_(function) {
  Init(file, line);
  stream_ << "Check failed: " << condition << ". ";
}

LogMessage::LogMessage(const char* file, int line, const char* function,
                       std::string* result)
    : severity_(LOG_FATAL), file_(file), line_(line), function_(function) {
  Init(file, line);
  stream_ << "Check failed: " << *result;
  delete result;
}

LogMessage::~LogMessage() {
  Flush();
}

void LogMessage::Flush() {
  if (flushed_)
    return;
  flushed_ = true;
  stream_ << std::endl;
  PrintLog(severity_, stream_.str());
}

void LogMessage::Init(const char* file, int line) {
  const char* base = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\')
      base = p + 1;
  }
  file_basename_ = base;

  stream_ << '[';
  if (severity_ >= 0 && severity_ < LOG_NUM_SEVERITIES)
    stream_ << log_severity_names[severity_];
  else if (severity_ < 0)
    stream_ << 'V' << -severity_;
  else
    stream_ << "UNKNOWN";
  stream_ << ']';

  timeval tv;
  gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  struct tm local_time;
  localtime_r(&t, &local_time);
  stream_ << '[' << std::setfill('0') << std::setw(2)
          << 1 + local_time.tm_mon << '-' << std::setw(2)
          << local_time.tm_mday << '/' << std::setw(2) << local_time.tm_hour
          << ':' << std::setw(2) << local_time.tm_min << ':' << std::setw(2)
          << local_time.tm_sec << '.' << std::setw(3) << tv.tv_usec / 1000
          << '+' << std::fixed << std::setprecision(1)
          << local_time.tm_gmtoff / 3600.0 << ']';
  stream_ << '[' << getpid() << ','
          << static_cast<unsigned>(syscall(SYS_gettid)) << ']';
  stream_ << '[' << base << ':' << line << ']';
  message_start_ = stream_.str().size();
}

ErrnoLogMessage::ErrnoLogMessage(const char* file, int line,
                                 const char* function, LogSeverity severity,
                                 SystemErrorCode err)
    : LogMessage(file, line, function, severity), err_(err) {}

ErrnoLogMessage::~ErrnoLogMessage() {
  stream() << ": " << SystemErrorCodeToString(err_);
  Flush();
}

}  // namespace mav_logging
