// The hook through which log lines reach the per-call-site rate control.
//
// The process-wide manager is built on first use, by the first line that
// asks StartOnFirstUse(), never by a static initialiser: no thread or
// thread-local slot is taken before main(). It installs itself with
// SetInstance() and then sets `is_ready_`. Until that happens `is_ready_`
// stays false and every line is printed at once by the caller; that includes
// the lines logged while the manager is being built, on the building thread
// or on any other. The manager is never destroyed: lines may still be logged
// while the process exits. Any thread may call it.
#ifndef BASE_MAVEL_BASE_LOGGING_LOG_OPERATOR_MANAGER_H_
#define BASE_MAVEL_BASE_LOGGING_LOG_OPERATOR_MANAGER_H_

#include <atomic>
#include <string>
#include <type_traits>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"

namespace mav_logging {

class LogOperatorManagerInterface {
 public:
  // Builds a manager for the process, or returns null when it cannot.
  using Factory = LogOperatorManagerInterface* (*)();

  virtual ~LogOperatorManagerInterface() = default;

  // The process-wide manager; null until one has installed itself.
  static LogOperatorManagerInterface* GetInstance();

  // Whether lines go through the manager. The first call builds it; calls
  // made while it is being built (re-entered from the building code, or from
  // other threads) return false at once.
  static bool StartOnFirstUse();

  // Rate control of one local line of call site `key`: runs
  // `print(severity, line)` for each line it lets through, at once on the
  // calling thread or later on its own thread.
  virtual void PrintLocalLogIfNeeded(
      LogConfig config,
      const std::string& key,
      int severity,
      const std::string& line,
      mav_base::RepeatingCallback<void(int, std::string)> print) = 0;

  // The same for the online log: each line let through runs
  // `print(logger, config.online_flag, severity, line)`; the logger and the
  // flag are bound into a local print callback of the same call site key.
  // The logger (the engine's remote logger, `mavel::OnlineLogger`) belongs
  // to a layer above this one and is only held and handed on here, so its
  // type is a parameter.
  template <typename Logger>
  void PrintOnlineLogIfNeeded(
      LogConfig config,
      const std::string& key,
      int severity,
      const std::string& line,
      std::type_identity_t<scoped_refptr<Logger>> logger,
      mav_base::RepeatingCallback<
          void(scoped_refptr<Logger>, bool, int, std::string)> print) {
    PrintLocalLogIfNeeded(
        config, key, severity, line,
        mav_base::BindRepeating(&RunOnlinePrint<Logger>, std::move(print),
                                std::move(logger), config.online_flag));
  }

  // The runner of the thread that prints delayed lines; null when there is
  // none.
  virtual scoped_refptr<mav_base::SingleThreadTaskRunner> GetTaskRunner();

  // Set by the manager as the last step of its installation; read before
  // GetInstance() on every line.
  static std::atomic<bool> is_ready_;

  // Test support. ResetForTesting forgets the installed manager (it is not
  // destroyed) so that the next line builds one with `factory` (null = the
  // process default). InstallForTesting makes `manager` the ready one (null:
  // none, and none is built).
  static void ResetForTesting(Factory factory);
  static void InstallForTesting(LogOperatorManagerInterface* manager);

 protected:
  LogOperatorManagerInterface() = default;

  // Makes `manager` the one GetInstance() returns. Not owned.
  static void SetInstance(LogOperatorManagerInterface* manager);

 private:
  template <typename Logger>
  static void RunOnlinePrint(
      const mav_base::RepeatingCallback<
          void(scoped_refptr<Logger>, bool, int, std::string)>& print,
      const scoped_refptr<Logger>& logger,
      bool online_flag,
      int severity,
      std::string line) {
    print.Run(logger, online_flag, severity, std::move(line));
  }
};

}  // namespace mav_logging

#endif  // BASE_MAVEL_BASE_LOGGING_LOG_OPERATOR_MANAGER_H_
