// ZyCDashboardFloatingBall: the round "Log" button that floats above the app
// in a window of its own. Tapping it calls `onClick` (from a main-queue
// block); dragging moves its window, and on release it settles at its
// former distance from the nearer side edge, inside the top and bottom
// margins. Made by the controller; main thread only.
#ifndef SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_FLOATING_BALL_H_
#define SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_FLOATING_BALL_H_

#include <functional>
#include <memory>

#include "sdk/common/dashboard/ios/zyc_dashboard_window.h"
#include "shims/uikit/ui_controls.h"

namespace mavel {
namespace dashboard {

class ZyCDashboardFloatingBall : public zy_shim::UIButton {
 public:
  static constexpr double kSize = 50;
  static constexpr double kIdleAlpha = 0.7;
  static constexpr double kEdgeMargin = 15;
  static constexpr double kSettleDuration = 0.25;

  // At x 0, half-way down the main screen, 50 by 50, in its hidden window.
  static std::shared_ptr<ZyCDashboardFloatingBall> defaultFloatingBall();

  // Use defaultFloatingBall (or initWithFrame after make_shared).
  explicit ZyCDashboardFloatingBall(zy_shim::CGRect frame);
  const char* ClassName() const override { return "ZyCDashboardFloatingBall"; }

  // initWithFrame: the look, the gestures and the window.
  void initWithFrame();
  void show(bool show);
  void createContainerWindow();
  void handlePanGesture(zy_shim::UIGestureRecognizer* pan);
  void didClick();

  const std::function<void()>& onClick() const { return on_click_; }
  void setOnClick(std::function<void()> on_click) {
    on_click_ = std::move(on_click);
  }
  const std::shared_ptr<ZyCDashboardWindow>& containerWindow() const {
    return container_window_;
  }
  zy_shim::CGPoint originPoint() const { return origin_point_; }

 private:
  std::function<void()> on_click_;
  std::shared_ptr<ZyCDashboardWindow> container_window_;
  const zy_shim::CGPoint origin_point_;
};

}  // namespace dashboard
}  // namespace mavel

#endif  // SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_FLOATING_BALL_H_
