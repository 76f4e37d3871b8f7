#include "sdk/common/dashboard/ios/zyc_dashboard_window.h"

namespace mavel {
namespace dashboard {

ZyCDashboardWindow::ZyCDashboardWindow(zy_shim::CGRect frame)
    : zy_shim::UIWindow(frame) {
  setWindowLevel(zy_shim::UIWindowLevelAlert);
  setClipsToBounds(true);
}

}  // namespace dashboard
}  // namespace mavel
