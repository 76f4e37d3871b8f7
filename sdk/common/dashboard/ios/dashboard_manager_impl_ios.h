// DashboardManagerImpliOS: the DashboardManager over the platform overlay.
// Turns each UTF-8 argument into a platform string (nil when it is not
// valid UTF-8) and hands the call to its ZyCDashboardiOS controller, which
// moves it to the main thread. Holds the controller strongly; any thread.
#ifndef SDK_COMMON_DASHBOARD_IOS_DASHBOARD_MANAGER_IMPL_IOS_H_
#define SDK_COMMON_DASHBOARD_IOS_DASHBOARD_MANAGER_IMPL_IOS_H_

#include <memory>
#include <string>

#include "sdk/common/dashboard/ios/dashboard_manager.h"
#include "sdk/common/dashboard/ios/zyc_dashboard_ios.h"

namespace mavel {
namespace dashboard {

class DashboardManagerImpliOS : public DashboardManager {
 public:
  DashboardManagerImpliOS();
  DashboardManagerImpliOS(const DashboardManagerImpliOS&) = delete;
  DashboardManagerImpliOS& operator=(const DashboardManagerImpliOS&) = delete;
  ~DashboardManagerImpliOS() override;

  int ShowDashboard(bool show) override;
  int AddDashboard(const std::string& id) override;
  int RemoveDashboard(const std::string& id) override;
  int RemoveAllDashboard() override;
  int SetStatus(const std::string& id, const std::string& status) override;
  int AppendLog(const std::string& id, const std::string& log) override;

  const std::shared_ptr<ZyCDashboardiOS>& controller() const {
    return controller_;
  }

 private:
  const std::shared_ptr<ZyCDashboardiOS> controller_;
};

}  // namespace dashboard
}  // namespace mavel

#endif  // SDK_COMMON_DASHBOARD_IOS_DASHBOARD_MANAGER_IMPL_IOS_H_
