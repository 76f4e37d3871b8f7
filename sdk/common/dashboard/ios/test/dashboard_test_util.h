// The dashboard tests' host: drains the main queue like an app's main
// thread and records the engine log lines of the dashboard.
#ifndef SDK_COMMON_DASHBOARD_IOS_TEST_DASHBOARD_TEST_UTIL_H_
#define SDK_COMMON_DASHBOARD_IOS_TEST_DASHBOARD_TEST_UTIL_H_

#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"

namespace mavel {
namespace dashboard {
namespace test {

// Runs main-queue blocks until none is left (blocks queued by blocks
// included); returns how many ran.
size_t DrainMainQueue();

// Records the text of every base log line from the dashboard's controller
// while it exists.
class DashboardLogRecorder {
 public:
  DashboardLogRecorder();
  ~DashboardLogRecorder();
  DashboardLogRecorder(const DashboardLogRecorder&) = delete;
  DashboardLogRecorder& operator=(const DashboardLogRecorder&) = delete;

  // The lines after their source position, in order, newline removed; the
  // controller's text ends each.
  std::vector<std::string> lines() const;

 private:
  void OnLine(const std::string& line, int severity);

  mav_logging::LogCallback callback_;
  mutable mav_base::Lock lock_;
  std::vector<std::string> lines_;
};

}  // namespace test
}  // namespace dashboard
}  // namespace mavel

#endif  // SDK_COMMON_DASHBOARD_IOS_TEST_DASHBOARD_TEST_UTIL_H_
