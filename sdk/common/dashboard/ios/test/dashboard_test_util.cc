/*
 * Nothing on the main queue runs here until a test drains it. A recorder hooks base logging for
 * its lifetime and keeps the lines that carry the controller's marker, which tests then read as
 * copies.
 */
#include "sdk/common/dashboard/ios/test/dashboard_test_util.h"

#include "base/functional/bind.h"
#include "base/mavel_base/logging/log_operator_manager.h"
#include "shims/dispatch/dispatch.h"

namespace mavel {
namespace dashboard {
namespace test {

namespace {

constexpr char kMarker[] = "[ZyCDashboardiOS:";

}  // namespace

size_t DrainMainQueue() {
  size_t total = 0;
  for (;;) {
    const size_t ran = zy_shim::DispatchMainQueueDrain();
    // Only a pass that runs nothing ends the loop: passes of 3, 1 and 0 blocks return 4.
    if (ran == 0)
      return total;
    total += ran;
  }
}

DashboardLogRecorder::DashboardLogRecorder() {
  mav_logging::LogOperatorManagerInterface::InstallForTesting(nullptr);
  // Unretained keeps a bare pointer, so the recorder must outlive the callback's use.
  callback_ = mav_base::BindRepeating(&DashboardLogRecorder::OnLine,
                                      mav_base::Unretained(this));
  mav_logging::LoggingSettings settings;
  settings.logging_dest = mav_logging::LOG_TO_SYSTEM_DEBUG_LOG;
  settings.log_callback = &callback_;
  mav_logging::SetConsoleLogEnabled(false);
  mav_logging::BaseInitLoggingImpl_built_with_NDEBUG(settings);
}

DashboardLogRecorder::~DashboardLogRecorder() {
  mav_logging::SetConsoleLogEnabled(true);
  mav_logging::LoggingSettings settings;
  mav_logging::BaseInitLoggingImpl_built_with_NDEBUG(settings);
}

std::vector<std::string> DashboardLogRecorder::lines() const {
  mav_base::AutoLock hold(lock_);
  return lines_;
}

void DashboardLogRecorder::OnLine(const std::string& line, int severity) {
  const size_t at = line.find(kMarker);
  if (at == std::string::npos)
    return;
  const size_t end = line.find(']', at);
  // Without a closing bracket, end is npos, end + 1 wraps to 0 and the whole line is kept.
  std::string text = line.substr(end + 1);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  mav_base::AutoLock hold(lock_);
  lines_.push_back(text);
}

}  // namespace test
}  // namespace dashboard
}  // namespace mavel
