#include "base/mavel_base/logging/log_operator_manager.h"

#include "base/mavel_base/logging/log_operator_manager_impl.h"

namespace mav_logging {

namespace {

enum StartState : int { kNotStarted = 0, kStarting = 1, kStarted = 2 };

// Constant-initialised: nothing here runs before main().
std::atomic<LogOperatorManagerInterface*> g_log_operator_manager{nullptr};
std::atomic<int> g_start_state{kNotStarted};
std::atomic<LogOperatorManagerInterface::Factory> g_factory{nullptr};

}  // namespace

std::atomic<bool> LogOperatorManagerInterface::is_ready_{false};

// static
LogOperatorManagerInterface* LogOperatorManagerInterface::GetInstance() {
  return g_log_operator_manager.load(std::memory_order_acquire);
}

// static
bool LogOperatorManagerInterface::StartOnFirstUse() {
  if (is_ready_.load(std::memory_order_acquire))
    return true;
  // A plain read first, so that lines after a failed build do not all write
  // the shared state.
  int expected = kNotStarted;
  if (g_start_state.load(std::memory_order_acquire) != kNotStarted ||
      !g_start_state.compare_exchange_strong(expected, kStarting,
                                             std::memory_order_acq_rel)) {
    // Being built (maybe by this very thread, which is logging from inside
    // the build), or it could not be built: print directly.
    return false;
  }
  Factory factory = g_factory.load(std::memory_order_acquire);
  if (!factory)
    factory = &LogOperatorManagerImpl::CreateForProcess;
  LogOperatorManagerInterface* manager = factory();
  if (manager) {
    SetInstance(manager);
    is_ready_.store(true, std::memory_order_release);
  }
  g_start_state.store(kStarted, std::memory_order_release);
  return manager != nullptr;
}

scoped_refptr<mav_base::SingleThreadTaskRunner>
LogOperatorManagerInterface::GetTaskRunner() {
  return nullptr;
}

// static
void LogOperatorManagerInterface::ResetForTesting(Factory factory) {
  is_ready_.store(false, std::memory_order_release);
  SetInstance(nullptr);
  g_factory.store(factory, std::memory_order_release);
  g_start_state.store(kNotStarted, std::memory_order_release);
}

// static
void LogOperatorManagerInterface::InstallForTesting(
    LogOperatorManagerInterface* manager) {
  g_start_state.store(kStarted, std::memory_order_release);
  SetInstance(manager);
  is_ready_.store(manager != nullptr, std::memory_order_release);
}

// static
void LogOperatorManagerInterface::SetInstance(
    LogOperatorManagerInterface* manager) {
  g_log_operator_manager.store(manager, std::memory_order_release);
}

}  // namespace mav_logging
