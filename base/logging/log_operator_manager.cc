#include "base/logging/log_operator_manager.h"

namespace mav_logging {

namespace {

std::atomic<LogOperatorManagerInterface*> g_log_operator_manager{nullptr};

}  // namespace

std::atomic<bool> LogOperatorManagerInterface::is_ready_{false};

// static
LogOperatorManagerInterface* LogOperatorManagerInterface::GetInstance() {
  return g_log_operator_manager.load(std::memory_order_acquire);
}

// static
void LogOperatorManagerInterface::SetInstance(
    LogOperatorManagerInterface* manager) {
  g_log_operator_manager.store(manager, std::memory_order_release);
}

}  // namespace mav_logging
