#include "base/mavel_base/logging/log_operator_manager_impl.h"

#include <stdint.h>

#include <iterator>
#include <limits>
#include <utility>

#include "base/functional/bind.h"
#include "base/mavel_base/base/frequency_limiter.h"
#include "base/mavel_base/base/throtter.h"
#include "base/memory/ref_counted.h"
#include "base/threading/thread.h"
#include "base/time/tick_clock.h"

namespace mav_logging {

namespace {

void PrintWithSeverity(
    const mav_base::RepeatingCallback<void(int, std::string)>& print,
    int severity,
    std::string line) {
  print.Run(severity, std::move(line));
}

}  // namespace

// The state of one call site. Shared by the cache and the calls running on
// it; any thread.
class LogOperatorManagerImpl::LogOperator
    : public mav_base::RefCountedThreadSafe<LogOperator> {
 public:
  LogOperator(scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner,
              const mav_base::TickClock* clock)
      : task_runner_(std::move(task_runner)), clock_(clock) {}
  LogOperator(const LogOperator&) = delete;
  LogOperator& operator=(const LogOperator&) = delete;

  void PrintLogIfNeededInternal(
      const LogConfig& config,
      int severity,
      const std::string& line,
      const mav_base::RepeatingCallback<void(int, std::string)>& print) {
    mav_base::AutoLock lock(lock_);
    if (config.max_total_lines != std::numeric_limits<int32_t>::max() &&
        total_lines_ >= config.max_total_lines) {
      return;
    }

    if (config.use_frequency_limiter) {
      // Merged lines are not counted, so the total cap never bites here.
      // The severity of the call site's first line stays with its limiter.
      if (!limiter_) {
        limiter_ = std::make_unique<mavel::FrequencyLimiter<std::string>>(
            config.interval_ms,
            mav_base::BindRepeating(&PrintWithSeverity, print, severity),
            task_runner_, /*notify_first=*/false, mavel::kFixedWindow, clock_);
      }
      limiter_->SetValue(line);
      return;
    }

    if (!throtter_)
      throtter_ = std::make_unique<mavel::Throtter>(config.interval_ms, clock_);
    if (throtter_->ShouldGo())
      window_lines_ = 0;
    if (window_lines_ < config.lines_per_interval) {
      ++window_lines_;
      ++total_lines_;
      print.Run(severity, line);
    }
  }

 private:
  friend class mav_base::RefCountedThreadSafe<LogOperator>;
  virtual ~LogOperator() = default;

  const scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner_;
  const mav_base::TickClock* const clock_;

  mav_base::Lock lock_;
  // Guarded by lock_.
  int32_t total_lines_ = 0;
  int32_t window_lines_ = 0;
  std::unique_ptr<mavel::Throtter> throtter_;
  std::unique_ptr<mavel::FrequencyLimiter<std::string>> limiter_;
};

// static
LogOperatorManagerInterface* LogOperatorManagerImpl::CreateForProcess() {
  // Never deleted: lines may be logged, and merged lines printed on its
  // thread, until the process is gone.
  auto* manager = new LogOperatorManagerImpl();
  if (manager->thread_started_)
    return manager;
  LOG(ERROR) << kThreadName
             << " did not start; log lines are printed without rate control";
  delete manager;
  return nullptr;
}

LogOperatorManagerImpl::LogOperatorManagerImpl()
    : thread_(std::make_unique<mav_base::Thread>(kThreadName)),
      clock_(nullptr),
      log_operators_(kMaxLogOperators) {
  thread_started_ = thread_->Start();
  task_runner_ = thread_->task_runner();
}

LogOperatorManagerImpl::LogOperatorManagerImpl(
    scoped_refptr<mav_base::SingleThreadTaskRunner> task_runner,
    const mav_base::TickClock* clock)
    : task_runner_(std::move(task_runner)),
      clock_(clock),
      log_operators_(kMaxLogOperators) {}

LogOperatorManagerImpl::~LogOperatorManagerImpl() {
  if (thread_)
    thread_->Stop();
  task_runner_ = nullptr;
}

void LogOperatorManagerImpl::PrintLocalLogIfNeeded(
    LogConfig config,
    const std::string& key,
    int severity,
    const std::string& line,
    mav_base::RepeatingCallback<void(int, std::string)> print) {
  // A FATAL line ends the process; holding it back would hide why.
  if (severity >= LOG_FATAL) {
    print.Run(severity, line);
    return;
  }
  scoped_refptr<LogOperator> log_operator = CreateOrGetLogOperator(key);
  log_operator->PrintLogIfNeededInternal(config, severity, line, print);
}

scoped_refptr<mav_base::SingleThreadTaskRunner>
LogOperatorManagerImpl::GetTaskRunner() {
  return task_runner_;
}

scoped_refptr<LogOperatorManagerImpl::LogOperator>
LogOperatorManagerImpl::CreateOrGetLogOperator(const std::string& key) {
  // An evicted call site may be destroyed here, which takes its limiter's
  // lock: that happens after the manager's lock is released.
  scoped_refptr<LogOperator> evicted;
  mav_base::AutoLock lock(lock_);
  auto found = log_operators_.Get(key);
  if (found != log_operators_.end())
    return found->second;
  if (log_operators_.size() >= kMaxLogOperators) {
    auto oldest = std::prev(log_operators_.end());
    evicted = std::move(oldest->second);
    log_operators_.Erase(oldest);
  }
  auto added = log_operators_.Put(
      key, mav_base::MakeRefCounted<LogOperator>(task_runner_, clock_));
  return added->second;
}

}  // namespace mav_logging
