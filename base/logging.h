// The process-wide base logger and the CHECK family.
//
// A line is built in a stack object (LogMessage) through an output stream;
// its destructor writes the finished line to the destinations: the system
// log, an optional append-only file and the log callback that the engine's
// own logging installs. Lines pass the per-call-site rate control first
// (FATAL lines excepted). A failed CHECK is a FATAL line, which ends the
// process.
//
// Lines are built and finished on any thread. Logging never changes errno as
// seen by the caller.
#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/functional/callback_forward.h"

// DCHECKs are compiled in for debug builds and when DCHECK_ALWAYS_ON is set.
#if defined(NDEBUG) && !defined(DCHECK_ALWAYS_ON)
#define DCHECK_IS_ON() 0
#else
#define DCHECK_IS_ON() 1
#endif

namespace mav_logging {

// Severities: 0 information, 1 warning, 2 error, 3 FATAL; -n is verbose n.
using LogSeverity = int;
constexpr LogSeverity LOG_VERBOSE = -1;
constexpr LogSeverity LOG_INFO = 0;
constexpr LogSeverity LOG_WARNING = 1;
constexpr LogSeverity LOG_ERROR = 2;
constexpr LogSeverity LOG_FATAL = 3;
constexpr LogSeverity LOG_NUM_SEVERITIES = 4;
#if DCHECK_IS_ON()
constexpr LogSeverity LOG_DFATAL = LOG_FATAL;
#else
constexpr LogSeverity LOG_DFATAL = LOG_ERROR;
#endif

// Destination bits of LoggingSettings::logging_dest.
enum LoggingDestination : int {
  LOG_NONE = 0,
  LOG_TO_FILE = 1,
  LOG_TO_SYSTEM_DEBUG_LOG = 2,
  // Accepted, but nothing is written for it: the system log already goes to
  // standard error, so a line never appears twice.
  LOG_TO_STDERR = 4,
  LOG_DEFAULT = LOG_TO_SYSTEM_DEBUG_LOG | LOG_TO_STDERR,
};

// Lock mode of the log file output.
enum LogLockingState : int { LOCK_LOG_FILE = 0, DONT_LOCK_LOG_FILE = 1 };
// What initialisation does with an existing log file.
enum OldFileDeletionState : int {
  DELETE_OLD_LOG_FILE = 0,
  APPEND_TO_OLD_LOG_FILE = 1
};

// The base-log callback: (finished line, severity), run on the thread that
// prints the line.
using LogCallback = mav_base::RepeatingCallback<void(const std::string&, int)>;

struct LoggingSettings {
  int logging_dest = LOG_TO_SYSTEM_DEBUG_LOG | LOG_TO_STDERR;
  const char* log_file = nullptr;
  int lock_log = LOCK_LOG_FILE;
  int delete_old = APPEND_TO_OLD_LOG_FILE;
  // Not owned: the installer keeps it alive for the life of the process.
  const LogCallback* log_callback = nullptr;
};

// Rate-control settings of one log statement.
struct LogConfig {
  bool enabled = true;
  int32_t interval_ms = 5000;
  int32_t lines_per_interval = 5;
  int32_t max_total_lines = 50;  // INT32_MAX = no cap
  bool use_frequency_limiter = false;
  bool online_flag = false;
};

// Sets up the destinations; the engine calls it once at start-up.
bool BaseInitLoggingImpl_built_with_NDEBUG(const LoggingSettings& settings);

inline bool InitLogging(const LoggingSettings& settings) {
  return BaseInitLoggingImpl_built_with_NDEBUG(settings);
}

void SetMinLogLevel(int level);
int GetMinLogLevel();
void SetMinConsoleLogLevel(int level);
void SetConsoleLogEnabled(bool enabled);

// Whether a line of this severity is built at all.
bool ShouldCreateLogMessage(int severity);

// The verbose level enabled for a file; `n` is the size of the file literal
// including its terminator.
int GetVlogLevelHelper(const char* file, size_t n);

template <size_t N>
int GetVlogLevel(const char (&file)[N]) {
  return GetVlogLevelHelper(file, N);
}

// Writes a finished line to all destinations. The rate control calls it back
// for the lines it lets through.
void PrintLog(int severity, std::string line);

// Verbose levels per source file, from the values of the "v" and "vmodule"
// switches. Made by the logging initialiser and never freed, so a thread that
// still reads an older one stays safe; immutable after construction, so any
// thread may query it.
class VlogInfo {
 public:
  enum MatchTarget : int { MATCH_MODULE = 0, MATCH_FILE = 1 };

  struct VmodulePattern {
    explicit VmodulePattern(const std::string& pattern);
    std::string pattern;
    int vlog_level = 0;
    MatchTarget match_target = MATCH_MODULE;
  };

  // A numeric `v_switch` n sets *min_log_level to -n. `vmodule_switch` is a
  // list "pattern=level,pattern=level"; a pattern holding a separator is
  // matched against the whole path, any other against the module name.
  VlogInfo(const std::string& v_switch,
           const std::string& vmodule_switch,
           std::atomic<int>* min_log_level);
  VlogInfo(const VlogInfo&) = delete;
  VlogInfo& operator=(const VlogInfo&) = delete;
  ~VlogInfo();

  // The level of the first pattern that matches `file`, else minus the
  // minimum level.
  int GetVlogLevel(std::string_view file) const;

 private:
  int GetMaxVlogLevel() const;

  std::vector<VmodulePattern> vmodule_levels_;
  std::atomic<int>* const min_log_level_;
};

// Glob match of the whole `string`: '*' any run of characters, '?' exactly
// one, a separator ('/' or '\\') in the pattern either separator.
bool MatchVlogPattern(std::string_view string, std::string_view vlog_pattern);

// The calling thread's errno, and its text with " (%d)" appended.
using SystemErrorCode = int;
SystemErrorCode GetLastSystemErrorCode();
std::string SystemErrorCodeToString(SystemErrorCode error_code);

// Saves errno, clears it for the life of the object and restores it at the
// end.
class ScopedClearLastErrorBase {
 public:
  ScopedClearLastErrorBase();
  ~ScopedClearLastErrorBase();
  ScopedClearLastErrorBase(const ScopedClearLastErrorBase&) = delete;
  ScopedClearLastErrorBase& operator=(const ScopedClearLastErrorBase&) = delete;

 private:
  const int last_errno_;
};

// One log line. Build it with the LOG/CHECK macros, not by hand.
class LogMessage {
 public:
  LogMessage(const char* file,
             int line,
             const char* function,
             LogSeverity severity);
  // `owner` makes the same source line of different objects count as
  // different call sites for rate control.
  LogMessage(const char* file,
             int line,
             const char* function,
             LogSeverity severity,
             const LogConfig& config,
             const void* owner);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  virtual ~LogMessage();

  std::ostream& stream() { return stream_; }
  LogSeverity severity() const { return severity_; }
  // The line as built so far, header included.
  std::string str() const { return stream_.str(); }

 protected:
  // The lines of a failed CHECK, built through LogMessageFatal.
  // CHECK(condition): FATAL, "Check failed: <condition>. ".
  LogMessage(const char* file,
             int line,
             const char* function,
             const char* condition);
  // CHECK_op: FATAL, "Check failed: <text>"; takes ownership of `result`.
  LogMessage(const char* file,
             int line,
             const char* function,
             std::string* result);

  // Finishes and emits the line; subclasses that append text call it from
  // their own destructor.
  void Flush();

 private:
  void Init(const char* file, int line);

  // First member: errno is saved before anything else can touch it, and
  // restored after everything else is gone.
  ScopedClearLastErrorBase last_error_;
  LogSeverity severity_;
  std::ostringstream stream_;
  size_t message_start_ = 0;
  const char* file_;
  int line_;
  const char* function_;
  const char* file_basename_ = nullptr;
  const void* owner_ = nullptr;
  LogConfig config_;
  bool flushed_ = false;
};

// Appends ": " and the text of `err` before emitting.
class ErrnoLogMessage : public LogMessage {
 public:
  ErrnoLogMessage(const char* file,
                  int line,
                  const char* function,
                  LogSeverity severity,
                  SystemErrorCode err);
  ~ErrnoLogMessage() override;

 protected:
  // Appends the error text and emits the line.
  void AppendErrorAndFlush();

 private:
  SystemErrorCode err_;
};

// The line of a failed CHECK: FATAL, and its end stops the process. The
// destructor never returns, so the compiler knows that the code after a failed
// CHECK cannot run and prunes it in every build type; the constructors are
// cold, which keeps the failure path out of the hot code.
class LogMessageFatal : public LogMessage {
 public:
  // CHECK(condition): "Check failed: <condition>. ".
  [[gnu::cold]] LogMessageFatal(const char* file,
                                int line,
                                const char* function,
                                const char* condition);
  // CHECK_op: "Check failed: <text>"; takes ownership of `result`.
  [[gnu::cold]] LogMessageFatal(const char* file,
                                int line,
                                const char* function,
                                std::string* result);
  [[noreturn]] ~LogMessageFatal() override;
};

// PCHECK: a FATAL line with the text of `err` appended; never returns.
class ErrnoLogMessageFatal : public ErrnoLogMessage {
 public:
  [[gnu::cold]] ErrnoLogMessageFatal(const char* file,
                                     int line,
                                     const char* function,
                                     SystemErrorCode err);
  [[noreturn]] ~ErrnoLogMessageFatal() override;
};

// Turns a stream expression into void so it fits the ?: in LAZY_STREAM.
class LogMessageVoidify {
 public:
  LogMessageVoidify() = default;
  // operator& binds looser than << and tighter than ?:.
  void operator&(std::ostream&) {}
};

// --- CHECK_op support -----------------------------------------------------

template <typename T>
void MakeCheckOpValueString(std::ostream* os, const T& v) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    (*os) << "nullptr";
  } else if constexpr (std::is_pointer_v<T> &&
                       !std::is_function_v<std::remove_pointer_t<T>>) {
    // An address, also for char pointers: the bytes need not be a string.
    (*os) << static_cast<const void*>(
        const_cast<const std::remove_cv_t<std::remove_pointer_t<T>>*>(v));
  } else if constexpr (std::is_enum_v<T>) {
    (*os) << static_cast<std::underlying_type_t<T>>(v);
  } else if constexpr (std::is_same_v<T, char> ||
                       std::is_same_v<T, signed char> ||
                       std::is_same_v<T, unsigned char>) {
    (*os) << static_cast<int>(v);
  } else if constexpr (requires { (*os) << v; }) {
    (*os) << v;
  } else {
    (*os) << "<unprintable>";
  }
}

// text + " (" + v1 + " vs. " + v2 + ")", on the heap. Never null, so a
// CHECK_op's failure branch depends on the comparison alone and the compiler
// sees that the code after a failed one cannot run.
template <typename T1, typename T2>
[[gnu::cold, gnu::noinline, gnu::returns_nonnull]] std::string*
MakeCheckOpString(const T1& v1, const T2& v2, const char* text) {
  std::ostringstream ss;
  ss << text << " (";
  MakeCheckOpValueString(&ss, v1);
  ss << " vs. ";
  MakeCheckOpValueString(&ss, v2);
  ss << ")";
  return new std::string(ss.str());
}

namespace internal {

template <typename T>
constexpr bool kIsPlainInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> &&
    !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
    !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
    !std::is_same_v<T, char32_t>;

// Integers of mixed signedness compare by value, never by conversion.
template <typename T1, typename T2>
constexpr bool CheckEq(const T1& a, const T2& b) {
  if constexpr (kIsPlainInteger<T1> && kIsPlainInteger<T2>)
    return std::cmp_equal(a, b);
  else
    return a == b;
}
template <typename T1, typename T2>
constexpr bool CheckLt(const T1& a, const T2& b) {
  if constexpr (kIsPlainInteger<T1> && kIsPlainInteger<T2>)
    return std::cmp_less(a, b);
  else
    return a < b;
}

}  // namespace internal

// Null when the relation holds, else the failure text (owned by the caller).
#define MAV_DEFINE_CHECK_OP_IMPL(name, expr)                        \
  template <typename T1, typename T2>                               \
  inline std::string* Check##name##Impl(const T1& v1, const T2& v2, \
                                        const char* names) {        \
    if (expr) [[likely]]                                            \
      return nullptr;                                               \
    return MakeCheckOpString(v1, v2, names);                        \
  }
MAV_DEFINE_CHECK_OP_IMPL(EQ, internal::CheckEq(v1, v2))
MAV_DEFINE_CHECK_OP_IMPL(NE, !internal::CheckEq(v1, v2))
MAV_DEFINE_CHECK_OP_IMPL(LE, !internal::CheckLt(v2, v1))
MAV_DEFINE_CHECK_OP_IMPL(LT, internal::CheckLt(v1, v2))
MAV_DEFINE_CHECK_OP_IMPL(GE, !internal::CheckLt(v1, v2))
MAV_DEFINE_CHECK_OP_IMPL(GT, internal::CheckLt(v2, v1))
#undef MAV_DEFINE_CHECK_OP_IMPL

}  // namespace mav_logging

// --- Macros -----------------------------------------------------------------

#define MAV_LOG_SEVERITY_INFO ::mav_logging::LOG_INFO
#define MAV_LOG_SEVERITY_WARNING ::mav_logging::LOG_WARNING
#define MAV_LOG_SEVERITY_ERROR ::mav_logging::LOG_ERROR
#define MAV_LOG_SEVERITY_FATAL ::mav_logging::LOG_FATAL
#define MAV_LOG_SEVERITY_DFATAL ::mav_logging::LOG_DFATAL

#define LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::mav_logging::LogMessageVoidify() & (stream)

#define LOG_IS_ON(severity) \
  (::mav_logging::ShouldCreateLogMessage(MAV_LOG_SEVERITY_##severity))

#define LOG_STREAM(severity)                              \
  ::mav_logging::LogMessage(__FILE__, __LINE__, __func__, \
                            MAV_LOG_SEVERITY_##severity)  \
      .stream()

#define LOG(severity) LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity))
#define LOG_IF(severity, condition) \
  LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity) && (condition))

// A line with its own rate-control settings and owner.
#define LOG_WITH_CONFIG(severity, config, owner)                               \
  LAZY_STREAM(::mav_logging::LogMessage(__FILE__, __LINE__, __func__,          \
                                        MAV_LOG_SEVERITY_##severity, (config), \
                                        (owner))                               \
                  .stream(),                                                   \
              LOG_IS_ON(severity))

#define VLOG_IS_ON(verboselevel) \
  ((verboselevel) <= ::mav_logging::GetVlogLevel(__FILE__))
#define VLOG_STREAM(verbose_level)                                          \
  ::mav_logging::LogMessage(__FILE__, __LINE__, __func__, -(verbose_level)) \
      .stream()
#define VLOG(verbose_level) \
  LAZY_STREAM(VLOG_STREAM(verbose_level), VLOG_IS_ON(verbose_level))

#define PLOG_STREAM(severity)                                             \
  ::mav_logging::ErrnoLogMessage(__FILE__, __LINE__, __func__,            \
                                 MAV_LOG_SEVERITY_##severity,             \
                                 ::mav_logging::GetLastSystemErrorCode()) \
      .stream()
#define PLOG(severity) LAZY_STREAM(PLOG_STREAM(severity), LOG_IS_ON(severity))

// Keeps the expression compiled but never evaluates it.
#define EAT_STREAM_PARAMETERS \
  true ? (void)0 : ::mav_logging::LogMessageVoidify() & LOG_STREAM(FATAL)

#define CHECK(condition)                                                       \
  LAZY_STREAM(                                                                 \
      ::mav_logging::LogMessageFatal(__FILE__, __LINE__, __func__, #condition) \
          .stream(),                                                           \
      !(condition))

#define PCHECK(condition)                                  \
  LAZY_STREAM(::mav_logging::ErrnoLogMessageFatal(         \
                  __FILE__, __LINE__, __func__,            \
                  ::mav_logging::GetLastSystemErrorCode()) \
                  .stream(),                               \
              !(condition))                                \
      << "Check failed: " #condition ". "

// A loop rather than if/else, so that a CHECK_op as the body of an if
// without braces draws no dangling-else warning. The body runs at most once:
// the line is FATAL.
#define CHECK_OP(name, op, val1, val2)                                    \
  for (std::string* mav_check_result_ = ::mav_logging::Check##name##Impl( \
           (val1), (val2), #val1 " " #op " " #val2);                      \
       mav_check_result_ != nullptr; mav_check_result_ = nullptr)         \
  ::mav_logging::LogMessageFatal(__FILE__, __LINE__, __func__,            \
                                 mav_check_result_)                       \
      .stream()

#define CHECK_EQ(val1, val2) CHECK_OP(EQ, ==, val1, val2)
#define CHECK_NE(val1, val2) CHECK_OP(NE, !=, val1, val2)
#define CHECK_LE(val1, val2) CHECK_OP(LE, <=, val1, val2)
#define CHECK_LT(val1, val2) CHECK_OP(LT, <, val1, val2)
#define CHECK_GE(val1, val2) CHECK_OP(GE, >=, val1, val2)
#define CHECK_GT(val1, val2) CHECK_OP(GT, >, val1, val2)

#if DCHECK_IS_ON()
#define DLOG(severity) LOG(severity)
#define DLOG_IF(severity, condition) LOG_IF(severity, condition)
#define DVLOG(verboselevel) VLOG(verboselevel)
#define DCHECK(condition) CHECK(condition)
#define DPCHECK(condition) PCHECK(condition)
#define DCHECK_EQ(val1, val2) CHECK_EQ(val1, val2)
#define DCHECK_NE(val1, val2) CHECK_NE(val1, val2)
#define DCHECK_LE(val1, val2) CHECK_LE(val1, val2)
#define DCHECK_LT(val1, val2) CHECK_LT(val1, val2)
#define DCHECK_GE(val1, val2) CHECK_GE(val1, val2)
#define DCHECK_GT(val1, val2) CHECK_GT(val1, val2)
#else
#define DLOG(severity) EAT_STREAM_PARAMETERS
#define DLOG_IF(severity, condition) EAT_STREAM_PARAMETERS << !(condition)
#define DVLOG(verboselevel) EAT_STREAM_PARAMETERS << (verboselevel)
#define DCHECK(condition) EAT_STREAM_PARAMETERS << !(condition)
#define DPCHECK(condition) EAT_STREAM_PARAMETERS << !(condition)
#define DCHECK_EQ(val1, val2) EAT_STREAM_PARAMETERS << ((val1) == (val2))
#define DCHECK_NE(val1, val2) EAT_STREAM_PARAMETERS << ((val1) != (val2))
#define DCHECK_LE(val1, val2) EAT_STREAM_PARAMETERS << ((val1) <= (val2))
#define DCHECK_LT(val1, val2) EAT_STREAM_PARAMETERS << ((val1) < (val2))
#define DCHECK_GE(val1, val2) EAT_STREAM_PARAMETERS << ((val1) >= (val2))
#define DCHECK_GT(val1, val2) EAT_STREAM_PARAMETERS << ((val1) > (val2))
#endif

// Marks code that cannot run. Fatal in every build type, like CHECK(false):
// code after it (a switch that covers every value, say) relies on it never
// falling through.
#define NOTREACHED() \
  ::mav_logging::LogMessageFatal(__FILE__, __LINE__, __func__, "false").stream()
#define NOTIMPLEMENTED() \
  LOG(ERROR) << "Not implemented reached in " << __PRETTY_FUNCTION__

#endif  // BASE_LOGGING_H_
