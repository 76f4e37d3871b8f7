// LogOperatorManagerImpl: the per-call-site rate control of log lines.
//
// One LogOperator per call site key (source file, line and owner), kept in
// an LRUCache of the 2000 most recently used keys. In counting mode a call
// site prints at most `lines_per_interval` lines per window of `interval_ms`
// (a window begins with the first line after the previous one ended) and
// `max_total_lines` in all; in merging mode its lines are merged into one
// line per window, printed on the manager's thread. Dropped lines leave no
// trace. FATAL lines are never held back.
//
// The process-wide instance is made by CreateForProcess() on first use (see
// log_operator_manager.h) with its own thread, "LogOperatorManagerImplThread",
// and is never destroyed. Tests make their own with a runner and a clock.
// Any thread may log. The manager's lock guards only the cache and is never
// held together with another lock; each operator's lock serialises its call
// site's decisions and, in counting mode, the printing of its lines.
#ifndef BASE_MAVEL_BASE_LOGGING_LOG_OPERATOR_MANAGER_IMPL_H_
#define BASE_MAVEL_BASE_LOGGING_LOG_OPERATOR_MANAGER_IMPL_H_

#include <stddef.h>

#include <memory>
#include <string>

#include "base/containers/lru_cache.h"
#include "base/mavel_base/logging/log_operator_manager.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"

namespace mav_base {
class Thread;
class TickClock;
}  // namespace mav_base

namespace mav_logging {

class LogOperatorManagerImpl : public LogOperatorManagerInterface {
 public:
  static constexpr size_t kMaxLogOperators = 2000;
  static constexpr char kThreadName[] = "LogOperatorManagerImplThread";

  // The process-wide manager, with its thread started; null (after an error
  // line, printed directly) when the thread cannot start, so that lines keep
  // printing unthrottled rather than being lost.
  static LogOperatorManagerInterface* CreateForProcess();

  // Starts its own thread for merged lines and reads the system clock.
  LogOperatorManagerImpl();
  // Prints merged lines on `task_runner` and times windows with `clock`
  // (not owned; null = the system clock). No thread of its own.
  LogOperatorManagerImpl(
      scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner,
      const mav_base::TickClock* clock);
  LogOperatorManagerImpl(const LogOperatorManagerImpl&) = delete;
  LogOperatorManagerImpl& operator=(const LogOperatorManagerImpl&) = delete;
  // Stops the thread, then drops the runner and the call sites.
  ~LogOperatorManagerImpl() override;

  // LogOperatorManagerInterface:
  void PrintLocalLogIfNeeded(
      LogConfig config,
      const std::string& key,
      int severity,
      const std::string& line,
      mav_base::RepeatingCallback<void(int, std::string)> print) override;
  scoped_refptr<mav_base::SingleThreadTaskRunner> GetTaskRunner() override;

 private:
  class LogOperator;

  scoped_refptr<LogOperator> CreateOrGetLogOperator(const std::string& key);

  // Null for a manager given a runner.
  std::unique_ptr<mav_base::Thread> thread_;
  bool thread_started_ = false;
  scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner_;
  const mav_base::TickClock* const clock_;

  mav_base::Lock lock_;
  // Guarded by lock_.
  mav_base::LRUCache<std::string, scoped_refptr<LogOperator>> log_operators_;
};

}  // namespace mav_logging

#endif  // BASE_MAVEL_BASE_LOGGING_LOG_OPERATOR_MANAGER_IMPL_H_
