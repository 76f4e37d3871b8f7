// The workstation log: the SIP layer's levelled log, into which the SIP layer
// and the workstation core write their lines under a subsystem (APP for the
// workstation core). Lines go to the log file once one is set (at most
// kMaxLinesPerFile lines a file; a full file is kept as PATH.1 and a fresh
// one started), else, from WARNING up, to standard error (the app's console
// gets no INFO or DEBUG line). The room credentials are masked in
// every line (secret_mask.h). Process-wide; every call may come from
// any thread (one lock guards the level and the file).
#ifndef KORA_SIP_SIPX_LOG_H_
#define KORA_SIP_SIPX_LOG_H_

#include <stdint.h>

#include <string>
#include <string_view>

namespace kora {
namespace sipx {

class Log {
 public:
  // The log's own scale; a line is written when its level is at or below the
  // current one.
  enum Level : int32_t {
    kNone = -1,
    kCrit = 2,
    kErr = 3,
    kWarning = 4,
    kInfo = 6,
    kDebug = 7,
    kStack = 8,
  };
  enum Subsystem : int32_t {
    kApp = 0,
    kSip = 1,
    kTransport = 2,
  };

  static constexpr int64_t kMaxLinesPerFile = 80000;

  static void SetLevel(int32_t level);
  static int32_t GetLevel();
  static bool IsLogging(int32_t level);

  // Points the log at `path` (appending). False when it cannot be opened;
  // the log then keeps its earlier destination. An empty path returns to
  // standard error.
  static bool SetFile(const std::string& path, int64_t max_lines);

  // One line: "LEVEL | SUBSYSTEM | file:line | function | text".
  static void Write(int32_t level,
                    Subsystem subsystem,
                    const char* file,
                    int line,
                    const char* function,
                    std::string_view text);

  static const char* LevelName(int32_t level);
};

}  // namespace sipx
}  // namespace kora

// A line of subsystem APP, written only when the level is on.
#define KORA_APP_LOG(level, text)                                           \
  do {                                                                      \
    if (::kora::sipx::Log::IsLogging(::kora::sipx::Log::level))             \
      ::kora::sipx::Log::Write(::kora::sipx::Log::level,                    \
                               ::kora::sipx::Log::kApp, __FILE__, __LINE__, \
                               __func__, (text));                           \
  } while (0)

// A line of subsystem SIP (the SIP stack's log), written only when the level
// is on.
#define KORA_SIP_LOG(level, text)                                           \
  do {                                                                      \
    if (::kora::sipx::Log::IsLogging(::kora::sipx::Log::level))             \
      ::kora::sipx::Log::Write(::kora::sipx::Log::level,                    \
                               ::kora::sipx::Log::kSip, __FILE__, __LINE__, \
                               __func__, (text));                           \
  } while (0)

#endif  // KORA_SIP_SIPX_LOG_H_
