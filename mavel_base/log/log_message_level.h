// LogMessageLevel: the level of an engine log line and of the online
// logger's filter. The filter compares the numbers as they are, so WARNING
// (4) passes a filter set to ERROR (3).
#ifndef MAVEL_BASE_LOG_LOG_MESSAGE_LEVEL_H_
#define MAVEL_BASE_LOG_LOG_MESSAGE_LEVEL_H_

namespace mavel {

enum LogMessageLevel : int {
  kLogMessageLevelApi = 1,
  kLogMessageLevelInfo = 2,
  kLogMessageLevelError = 3,
  kLogMessageLevelWarning = 4,
};

// "API", "INFO", "ERROR", "WARNING"; empty for any other value.
const char* LogMessageLevelToString(int level);

}  // namespace mavel

#endif  // MAVEL_BASE_LOG_LOG_MESSAGE_LEVEL_H_
