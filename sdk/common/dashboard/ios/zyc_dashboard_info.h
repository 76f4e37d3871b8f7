// ZyCDashboardInfo: the two texts of one dashboard, a status and a log.
// Setting the log appends a line; the log keeps at most kMaxLogLength
// UTF-16 units, losing whole lines from its start first. A value that can
// be copied; used on the main thread.
#ifndef SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_INFO_H_
#define SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_INFO_H_

#include <stddef.h>

#include <string>

#include "shims/foundation/ns_string.h"

namespace mavel {
namespace dashboard {

class ZyCDashboardInfo {
 public:
  static constexpr size_t kMaxLogLength = 512000;

  const zy_shim::NSString& status() const { return status_; }
  void setStatus(const zy_shim::NSString& status) { status_ = status; }
  const zy_shim::NSString& log() const { return log_; }
  // Appends `log` as a new line (nil appends nothing).
  void setLog(const zy_shim::NSString& log);

 private:
  zy_shim::NSString status_;
  zy_shim::NSString log_;
};

}  // namespace dashboard
}  // namespace mavel

#endif  // SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_INFO_H_
