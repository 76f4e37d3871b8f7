#include "base/logging.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/command_line.h"
#include "base/debug/debugger.h"
#include "base/debug/stack_trace.h"
#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/mavel_base/logging/log_operator_manager.h"
#include "base/process/process_handle.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/read_write_lock.h"
#include "base/threading/platform_thread.h"
#include "shims/foundation/ns_log.h"

namespace mav_logging {

namespace {

const char* const log_severity_names[LOG_NUM_SEVERITIES] = {"I", "W", "E", "F"};

// Settings are written during start-up and read by every line on any thread;
// relaxed atomics keep those reads free of data races at no cost.
std::atomic<int> g_logging_destination{LOG_DEFAULT};
std::atomic<int> g_min_log_level{0};
std::atomic<int> g_min_console_log_level{-1};
std::atomic<bool> g_enable_console_log{true};

// Guarded by the logging lock.
FILE* g_log_file = nullptr;
std::string* g_log_file_name = nullptr;

// Not owned.
std::atomic<const LogCallback*> g_log_callback{nullptr};

// Held for reading while a line is handed to the callback and for writing
// while the callback is replaced, so that whoever replaces it knows no line
// still reaches the old one. Never destroyed: lines may come at exit.
mav_base::subtle::ReadWriteLock& LogCallbackLock() {
  static auto* lock = new mav_base::subtle::ReadWriteLock;
  return *lock;
}

// Never freed: a line being finished on another thread may still read the
// previous patterns.
std::atomic<VlogInfo*> g_vlog_info{nullptr};
std::atomic<VlogInfo*> g_vlog_info_prev{nullptr};

const char kDefaultLogFile[] = "debug.log";

std::string GetDefaultLogFile() {
  return kDefaultLogFile;
}

int CapAtFatal(int64_t level) {
  return static_cast<int>(std::min<int64_t>(level, LOG_FATAL));
}

// Minus `level`, without overflowing for the most negative int.
int NegateLevel(int level) {
  return static_cast<int>(std::min<int64_t>(-static_cast<int64_t>(level),
                                            std::numeric_limits<int>::max()));
}

// Serialises file output. The lock kind is fixed by whichever comes first:
// the initialiser (with the settings' mode) or the first line written to the
// file (the static mutex).
class LoggingLock {
 public:
  LoggingLock() { LockLogging(); }
  ~LoggingLock() { UnlockLogging(); }
  LoggingLock(const LoggingLock&) = delete;
  LoggingLock& operator=(const LoggingLock&) = delete;

  static void Init(int lock_log) {
    if (initialized_.load(std::memory_order_acquire))
      return;
    pthread_mutex_lock(&init_mutex_);
    if (!initialized_.load(std::memory_order_relaxed)) {
      lock_log_file_ = lock_log;
      if (lock_log_file_ != LOCK_LOG_FILE)
        log_lock_ = new mav_base::Lock();
      initialized_.store(true, std::memory_order_release);
    }
    pthread_mutex_unlock(&init_mutex_);
  }

 private:
  static void LockLogging() {
    if (lock_log_file_ == LOCK_LOG_FILE)
      pthread_mutex_lock(&log_mutex_);
    else
      log_lock_->Acquire();
  }
  static void UnlockLogging() {
    if (lock_log_file_ == LOCK_LOG_FILE)
      pthread_mutex_unlock(&log_mutex_);
    else
      log_lock_->Release();
  }

  static std::atomic<bool> initialized_;
  static int lock_log_file_;
  static mav_base::Lock* log_lock_;
  static pthread_mutex_t log_mutex_;
  // Guards the one-time choice of the lock kind.
  static pthread_mutex_t init_mutex_;
};

std::atomic<bool> LoggingLock::initialized_{false};
int LoggingLock::lock_log_file_ = LOCK_LOG_FILE;
mav_base::Lock* LoggingLock::log_lock_ = nullptr;
pthread_mutex_t LoggingLock::log_mutex_ = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t LoggingLock::init_mutex_ = PTHREAD_MUTEX_INITIALIZER;

// Opens the log file when it is not open yet. Called under the logging lock.
bool InitializeLogFileHandle() {
  if (g_log_file)
    return true;
  if (!g_log_file_name)
    g_log_file_name = new std::string(GetDefaultLogFile());
  if (g_logging_destination.load(std::memory_order_relaxed) & LOG_TO_FILE) {
    g_log_file = fopen(g_log_file_name->c_str(), "a");
    if (!g_log_file)
      return false;
  }
  return true;
}

// Called under the logging lock.
void CloseLogFileUnlocked() {
  if (!g_log_file)
    return;
  fclose(g_log_file);
  g_log_file = nullptr;
}

// One or more ASCII digits, optionally after one leading '-'.
bool IsNumeric(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-')
    ++i;
  if (i == text.size())
    return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
  }
  return true;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The base name, cut before its last '.', without a trailing "-inl".
std::string_view GetModule(std::string_view file) {
  size_t last_slash = file.find_last_of("\\/");
  if (last_slash != std::string_view::npos)
    file.remove_prefix(last_slash + 1);
  size_t extension_start = file.rfind('.');
  file = file.substr(0, extension_start);
  static constexpr std::string_view kInlSuffix = "-inl";
  if (file.size() >= kInlSuffix.size() &&
      file.substr(file.size() - kInlSuffix.size()) == kInlSuffix) {
    file.remove_suffix(kInlSuffix.size());
  }
  return file;
}

void AppendHeader(std::string* out,
                  int severity,
                  const char* base_name,
                  int line) {
  out->push_back('[');
  if (severity >= 0 && severity < LOG_NUM_SEVERITIES) {
    out->append(log_severity_names[severity]);
  } else if (severity < 0) {
    out->push_back('V');
    out->append(std::to_string(0u - static_cast<unsigned>(severity)));
  } else {
    out->append("UNKNOWN");
  }
  out->push_back(']');

  timeval tv;
  gettimeofday(&tv, nullptr);
  time_t seconds = tv.tv_sec;
  struct tm local_time;
  localtime_r(&seconds, &local_time);
  char buf[128];
  snprintf(buf, sizeof(buf), "[%02d-%02d/%02d:%02d:%02d.%03d+%.1f]",
           1 + local_time.tm_mon, local_time.tm_mday, local_time.tm_hour,
           local_time.tm_min, local_time.tm_sec,
           static_cast<int>(tv.tv_usec / 1000),
           static_cast<double>(local_time.tm_gmtoff) / 3600.0);
  out->append(buf);

  snprintf(buf, sizeof(buf), "[%lld,%u]",
           static_cast<long long>(mav_base::GetCurrentProcId()),
           static_cast<unsigned>(mav_base::PlatformThread::CurrentId()));
  out->append(buf);

  out->push_back('[');
  out->append(base_name);
  out->push_back(':');
  out->append(std::to_string(line));
  out->push_back(']');
}

}  // namespace

ScopedClearLastErrorBase::ScopedClearLastErrorBase() : last_errno_(errno) {
  errno = 0;
}

ScopedClearLastErrorBase::~ScopedClearLastErrorBase() {
  errno = last_errno_;
}

bool BaseInitLoggingImpl_built_with_NDEBUG(const LoggingSettings& settings) {
  mav_base::CommandLine* command_line =
      mav_base::CommandLine::ForCurrentProcess();
  if (command_line &&
      (command_line->HasSwitch("v") || command_line->HasSwitch("vmodule"))) {
    // Only one earlier set of patterns is kept alive for readers.
    CHECK(!g_vlog_info_prev);
    g_vlog_info_prev.store(g_vlog_info.load(std::memory_order_acquire),
                           std::memory_order_release);
    g_vlog_info.store(new VlogInfo(command_line->GetSwitchValueASCII("v"),
                                   command_line->GetSwitchValueASCII("vmodule"),
                                   &g_min_log_level),
                      std::memory_order_release);
  }

  g_logging_destination.store(settings.logging_dest, std::memory_order_relaxed);
  {
    mav_base::subtle::AutoWriteLock hold(LogCallbackLock());
    g_log_callback.store(settings.log_callback, std::memory_order_release);
  }

  if (!(settings.logging_dest & LOG_TO_FILE))
    return true;

  LoggingLock::Init(settings.lock_log);
  LoggingLock logging_lock;
  CloseLogFileUnlocked();

  if (!g_log_file_name)
    g_log_file_name = new std::string();
  if (settings.log_file)
    *g_log_file_name = settings.log_file;
  if (g_log_file_name->empty())
    *g_log_file_name = GetDefaultLogFile();

  if (settings.delete_old == DELETE_OLD_LOG_FILE)
    unlink(g_log_file_name->c_str());

  return InitializeLogFileHandle();
}

void SetMinLogLevel(int level) {
  g_min_log_level.store(CapAtFatal(level), std::memory_order_relaxed);
}

int GetMinLogLevel() {
  return g_min_log_level.load(std::memory_order_relaxed);
}

void SetMinConsoleLogLevel(int level) {
  g_min_console_log_level.store(CapAtFatal(level), std::memory_order_relaxed);
}

void SetConsoleLogEnabled(bool enabled) {
  g_enable_console_log.store(enabled, std::memory_order_relaxed);
}

bool ShouldCreateLogMessage(int severity) {
  if (severity < g_min_log_level.load(std::memory_order_relaxed))
    return false;
  return severity >= LOG_ERROR ||
         g_logging_destination.load(std::memory_order_relaxed) != LOG_NONE;
}

int GetVlogLevelHelper(const char* file, size_t n) {
  VlogInfo* vlog_info = g_vlog_info.load(std::memory_order_acquire);
  if (vlog_info)
    return vlog_info->GetVlogLevel(std::string_view(file, n > 0 ? n - 1 : 0));
  return std::max(-1, NegateLevel(GetMinLogLevel()));
}

void PrintLog(int severity, std::string line) {
  const int destination = g_logging_destination.load(std::memory_order_relaxed);

  if (g_enable_console_log.load(std::memory_order_relaxed) &&
      severity >= g_min_console_log_level.load(std::memory_order_relaxed) &&
      (destination & LOG_TO_SYSTEM_DEBUG_LOG)) {
    zy_shim::NSLog("%s", line.c_str());
  }

  if (destination & LOG_TO_FILE) {
    LoggingLock::Init(LOCK_LOG_FILE);
    LoggingLock logging_lock;
    if (InitializeLogFileHandle()) {
      fwrite(line.data(), 1, line.size(), g_log_file);
      fflush(g_log_file);
    }
  }

  {
    mav_base::subtle::AutoReadLock hold(LogCallbackLock());
    const LogCallback* callback =
        g_log_callback.load(std::memory_order_acquire);
    if (callback && *callback)
      callback->Run(line, severity);
  }

  if (severity == LOG_FATAL) {
    if (mav_base::debug::BeingDebugged())
      mav_base::debug::BreakDebugger();
    __builtin_trap();
  }
}

VlogInfo::VmodulePattern::VmodulePattern(const std::string& pattern)
    : pattern(pattern),
      match_target(pattern.find_first_of("\\/") != std::string::npos
                       ? MATCH_FILE
                       : MATCH_MODULE) {}

VlogInfo::VlogInfo(const std::string& v_switch,
                   const std::string& vmodule_switch,
                   std::atomic<int>* min_log_level)
    : min_log_level_(min_log_level) {
  if (IsNumeric(v_switch)) {
    int vlog_level = 0;
    // Out of range values come back clamped, which is what we want here.
    mav_base::StringToInt(v_switch, &vlog_level);
    // Capped like SetMinLogLevel: FATAL lines are always built.
    min_log_level_->store(CapAtFatal(-static_cast<int64_t>(vlog_level)),
                          std::memory_order_relaxed);
  }

  mav_base::StringPairs kv_pairs;
  // A malformed piece still yields a pair; the result is not needed.
  mav_base::SplitStringIntoKeyValuePairs(vmodule_switch, '=', ',', &kv_pairs);
  for (const auto& kv : kv_pairs) {
    VmodulePattern pattern(kv.first);
    if (IsNumeric(kv.second))
      mav_base::StringToInt(kv.second, &pattern.vlog_level);
    vmodule_levels_.push_back(std::move(pattern));
  }
}

VlogInfo::~VlogInfo() = default;

int VlogInfo::GetMaxVlogLevel() const {
  return NegateLevel(min_log_level_->load(std::memory_order_relaxed));
}

int VlogInfo::GetVlogLevel(std::string_view file) const {
  if (!vmodule_levels_.empty()) {
    std::string_view module = GetModule(file);
    for (const VmodulePattern& it : vmodule_levels_) {
      std::string_view target = it.match_target == MATCH_FILE ? file : module;
      if (MatchVlogPattern(target, it.pattern))
        return it.vlog_level;
    }
  }
  return GetMaxVlogLevel();
}

bool MatchVlogPattern(std::string_view string, std::string_view vlog_pattern) {
  // Iterative glob: on a mismatch, go back to the last '*' and let it take
  // one more character. Linear in practice, never exponential.
  size_t s = 0;
  size_t p = 0;
  size_t star_p = std::string_view::npos;
  size_t star_s = 0;
  while (s < string.size()) {
    if (p < vlog_pattern.size()) {
      const char pc = vlog_pattern[p];
      if (pc == '*') {
        star_p = p++;
        star_s = s;
        continue;
      }
      if (pc == '?' || pc == string[s] ||
          (IsSeparator(pc) && IsSeparator(string[s]))) {
        ++p;
        ++s;
        continue;
      }
    }
    if (star_p == std::string_view::npos)
      return false;
    p = star_p + 1;
    s = ++star_s;
  }
  while (p < vlog_pattern.size() && vlog_pattern[p] == '*')
    ++p;
  return p == vlog_pattern.size();
}

SystemErrorCode GetLastSystemErrorCode() {
  return errno;
}

std::string SystemErrorCodeToString(SystemErrorCode error_code) {
  char buf[256];
  const char* text = strerror_r(error_code, buf, sizeof(buf));
  return mav_base::StringPrintf("%s (%d)", text, error_code);
}

LogMessage::LogMessage(const char* file,
                       int line,
                       const char* function,
                       LogSeverity severity)
    : severity_(severity), file_(file), line_(line), function_(function) {
  Init(file, line);
}

LogMessage::LogMessage(const char* file,
                       int line,
                       const char* function,
                       LogSeverity severity,
                       const LogConfig& config,
                       const void* owner)
    : severity_(severity),
      file_(file),
      line_(line),
      function_(function),
      owner_(owner),
      config_(config) {
  Init(file, line);
}

LogMessage::LogMessage(const char* file,
                       int line,
                       const char* function,
                       const char* condition)
    : severity_(LOG_FATAL), file_(file), line_(line), function_(function) {
  Init(file, line);
  stream_ << "Check failed: " << condition << ". ";
}

LogMessage::LogMessage(const char* file,
                       int line,
                       const char* function,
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

  if (severity_ == LOG_FATAL && !mav_base::debug::BeingDebugged())
    stream_ << "\n" << mav_base::debug::StackTrace().ToString();
  stream_ << "\n";
  std::string str_newline(stream_.str());

  if (config_.enabled && severity_ != LOG_FATAL &&
      LogOperatorManagerInterface::StartOnFirstUse()) {
    LogOperatorManagerInterface* manager =
        LogOperatorManagerInterface::GetInstance();
    if (manager) {
      std::string key =
          mav_base::StringPrintf("%s_%d_%p", file_, line_, owner_);
      manager->PrintLocalLogIfNeeded(config_, key, severity_, str_newline,
                                     mav_base::BindRepeating(&PrintLog));
      return;
    }
  }
  PrintLog(severity_, std::move(str_newline));
}

void LogMessage::Init(const char* file, int line) {
  const char* base_name = file;
  for (const char* p = file; *p; ++p) {
    if (IsSeparator(*p))
      base_name = p + 1;
  }
  file_basename_ = base_name;

  std::string header;
  AppendHeader(&header, severity_, base_name, line);
  stream_ << header;
  message_start_ = header.size();
}

ErrnoLogMessage::ErrnoLogMessage(const char* file,
                                 int line,
                                 const char* function,
                                 LogSeverity severity,
                                 SystemErrorCode err)
    : LogMessage(file, line, function, severity), err_(err) {}

ErrnoLogMessage::~ErrnoLogMessage() {
  AppendErrorAndFlush();
}

void ErrnoLogMessage::AppendErrorAndFlush() {
  stream() << ": " << SystemErrorCodeToString(err_);
  Flush();
}

LogMessageFatal::LogMessageFatal(const char* file,
                                 int line,
                                 const char* function,
                                 const char* condition)
    : LogMessage(file, line, function, condition) {}

LogMessageFatal::LogMessageFatal(const char* file,
                                 int line,
                                 const char* function,
                                 std::string* result)
    : LogMessage(file, line, function, result) {}

LogMessageFatal::~LogMessageFatal() {
  Flush();
  // PrintLog ends the process on a FATAL line; the trap keeps the promise of
  // the declaration should that ever change.
  __builtin_trap();
}

ErrnoLogMessageFatal::ErrnoLogMessageFatal(const char* file,
                                           int line,
                                           const char* function,
                                           SystemErrorCode err)
    : ErrnoLogMessage(file, line, function, LOG_FATAL, err) {}

ErrnoLogMessageFatal::~ErrnoLogMessageFatal() {
  AppendErrorAndFlush();
  __builtin_trap();
}

}  // namespace mav_logging
