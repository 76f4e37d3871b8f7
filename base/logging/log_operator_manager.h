// The hook through which base log lines reach the per-call-site rate control.
//
// The one implementation is built by a static initialiser when the library
// is loaded; it installs itself with SetInstance() and then sets `is_ready_`.
// Until that happens `is_ready_` stays false and every line is printed at
// once by the caller. The manager lives until the process ends. Any thread
// may call it.
#ifndef BASE_LOGGING_LOG_OPERATOR_MANAGER_H_
#define BASE_LOGGING_LOG_OPERATOR_MANAGER_H_

#include <atomic>
#include <string>

#include "base/functional/callback.h"
#include "base/logging.h"

namespace mav_logging {

class LogOperatorManagerInterface {
 public:
  virtual ~LogOperatorManagerInterface() = default;

  // The process-wide manager; null until one has installed itself.
  static LogOperatorManagerInterface* GetInstance();

  // Rate control of one local line of call site `key`: runs
  // `print(severity, line)` for each line it lets through, at once on the
  // calling thread or later on its own thread.
  virtual void PrintLocalLogIfNeeded(
      LogConfig config,
      const std::string& key,
      int severity,
      const std::string& line,
      mav_base::RepeatingCallback<void(int, std::string)> print) = 0;

  // Set by the manager as the last step of its construction; read before
  // GetInstance() on every line.
  static std::atomic<bool> is_ready_;

 protected:
  LogOperatorManagerInterface() = default;

  // Makes `manager` the one GetInstance() returns. Not owned.
  static void SetInstance(LogOperatorManagerInterface* manager);
};

}  // namespace mav_logging

#endif  // BASE_LOGGING_LOG_OPERATOR_MANAGER_H_
