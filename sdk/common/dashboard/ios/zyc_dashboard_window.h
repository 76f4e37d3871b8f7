// ZyCDashboardWindow: the window of a dashboard overlay (the floating ball
// and the panel each have one), at alert level and clipping to its bounds.
// Main thread only.
#ifndef SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_WINDOW_H_
#define SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_WINDOW_H_

#include "shims/uikit/ui_view.h"

namespace mavel {
namespace dashboard {

class ZyCDashboardWindow : public zy_shim::UIWindow {
 public:
  // initWithFrame:
  explicit ZyCDashboardWindow(zy_shim::CGRect frame);
  const char* ClassName() const override { return "ZyCDashboardWindow"; }
};

}  // namespace dashboard
}  // namespace mavel

#endif  // SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_WINDOW_H_
