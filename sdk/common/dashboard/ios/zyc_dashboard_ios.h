// ZyCDashboardiOS: the controller of the debug dashboard overlay. Keeps the
// dashboards (id to texts), makes the floating ball and the panel on the
// first show, and pushes a snapshot of the dashboards to the panel after
// every change. Every operation writes its engine log line and runs as a
// main-thread block (runInMainThread); all state lives on the main thread.
//
// Shared (Create); the engine's manager holds it. When it goes, both
// windows are taken down on the main thread.
#ifndef SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_IOS_H_
#define SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_IOS_H_

#include <functional>
#include <memory>
#include <string>

#include "sdk/common/dashboard/ios/zyc_dashboard_floating_ball.h"
#include "sdk/common/dashboard/ios/zyc_dashboard_layout_view.h"
#include "sdk/common/dashboard/ios/zyc_dashboard_window.h"
#include "shims/foundation/ns_string.h"

namespace mavel {
namespace dashboard {

class ZyCDashboardiOS : public std::enable_shared_from_this<ZyCDashboardiOS> {
 public:
  static std::shared_ptr<ZyCDashboardiOS> Create();

  ZyCDashboardiOS();
  ZyCDashboardiOS(const ZyCDashboardiOS&) = delete;
  ZyCDashboardiOS& operator=(const ZyCDashboardiOS&) = delete;
  ~ZyCDashboardiOS();

  // Each returns 0; the work runs on the main thread.
  int showDashboard(bool show);
  int addDashboard(const zy_shim::NSString& id);
  int removeDashboard(const zy_shim::NSString& id);
  int removeAllDashboard();
  // setDashboard:status:
  int setDashboard(const zy_shim::NSString& id,
                   const zy_shim::NSString& status);
  // appendDashboard:log:
  int appendDashboard(const zy_shim::NSString& id,
                      const zy_shim::NSString& log);

  void createFloatingBall();
  void createDashboardLayoutView();
  void onClickFloatingBall();
  void runInMainThread(std::function<void(ZyCDashboardiOS*)> block);
  // One info line in the engine log.
  void printLog(const std::string& line);
  void destoryContainer(const std::shared_ptr<ZyCDashboardWindow>& window);
  static void destoryContainerInMainThread(
      const std::shared_ptr<ZyCDashboardWindow>& window);

  // Main thread.
  const DashboardSnapshot& dashboardInfo() const { return dashboard_info_; }
  const std::shared_ptr<ZyCDashboardFloatingBall>& floatingBall() const {
    return floating_ball_;
  }
  const std::shared_ptr<ZyCDashboardLayoutView>& dashboardLayoutView() const {
    return dashboard_layout_view_;
  }

 private:
  void PushSnapshot();
  // The dashboard of `id`, or null.
  ZyCDashboardInfo* Find(const zy_shim::NSString& id);

  DashboardSnapshot dashboard_info_;
  std::shared_ptr<ZyCDashboardFloatingBall> floating_ball_;
  std::shared_ptr<ZyCDashboardLayoutView> dashboard_layout_view_;
};

}  // namespace dashboard
}  // namespace mavel

#endif  // SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_IOS_H_
