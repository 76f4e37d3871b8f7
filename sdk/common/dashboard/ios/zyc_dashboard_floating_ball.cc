/*
 * Builds the round button inside a small window of its own and moves that window, not the button,
 * when it is dragged. Setup runs in two steps, construction and then initWithFrame, because the
 * gesture and tap callbacks need weak pointers to an object already owned by a shared_ptr. A tap
 * is passed on through the main queue, while a drag is handled at once and ends in an animation to
 * a side edge.
 */
#include "sdk/common/dashboard/ios/zyc_dashboard_floating_ball.h"

#include <math.h>

#include <algorithm>

#include "shims/dispatch/dispatch.h"

namespace mavel {
namespace dashboard {

using zy_shim::CGPoint;
using zy_shim::CGRect;

// static
std::shared_ptr<ZyCDashboardFloatingBall>
ZyCDashboardFloatingBall::defaultFloatingBall() {
  const CGRect screen = zy_shim::UIScreenMainScreenBounds();
  auto ball = std::make_shared<ZyCDashboardFloatingBall>(
      zy_shim::CGRectMake(0, screen.size.height / 2, kSize, kSize));
  ball->initWithFrame();
  return ball;
}

// Keeps the starting origin, because createContainerWindow later resets the button's own frame to
// 0, 0.
ZyCDashboardFloatingBall::ZyCDashboardFloatingBall(CGRect frame)
    : zy_shim::UIButton(frame), origin_point_(frame.origin) {}

void ZyCDashboardFloatingBall::initWithFrame() {
  setTitleForState("Log", zy_shim::UIControlStateNormal);
  setBackgroundColor(zy_shim::UIColor::greenColor());
  setAlpha(kIdleAlpha);
  titleLabel()->setFont(zy_shim::UIFont::systemFontOfSize(14));
  layer().borderColor = zy_shim::UIColor::whiteColor();
  layer().borderWidth = 1;
  layer().cornerRadius = frame().size.width / 2;
  setClipsToBounds(true);

  // The ball owns the recognizer and the tap target, so strong captures in them would keep it
  // alive forever.
  std::weak_ptr<ZyCDashboardFloatingBall> weak_self =
      std::static_pointer_cast<ZyCDashboardFloatingBall>(shared_from_this());
  auto pan = std::make_shared<zy_shim::UIPanGestureRecognizer>(
      [weak_self](zy_shim::UIGestureRecognizer* g) {
        if (auto self = weak_self.lock())
          self->handlePanGesture(g);
      });
  // UIKit then holds touches back from the button while the pan may still be recognized, so a drag
  // does not begin as a press.
  pan->setDelaysTouchesBegan(true);
  addGestureRecognizer(pan);
  addTarget(
      [weak_self] {
        if (auto self = weak_self.lock())
          self->didClick();
      },
      zy_shim::UIControlEventTouchUpInside);
  createContainerWindow();
}

void ZyCDashboardFloatingBall::createContainerWindow() {
  // The window must take the frame before its origin is cleared below; afterwards it would open in
  // the top left corner.
  container_window_ = std::make_shared<ZyCDashboardWindow>(frame());
  container_window_->setWindowLevel(zy_shim::UIWindowLevelAlert + 1);
  auto root = std::make_shared<zy_shim::UIViewController>();
  container_window_->setRootViewController(root);
  CGRect frame = this->frame();
  frame.origin = zy_shim::CGPointMake(0, 0);
  setFrame(frame);
  // From here the ball and its window hold each other through the root view, until someone clears
  // the window's root.
  root->view()->addSubview(shared_from_this());
  container_window_->setHidden(true);
}

void ZyCDashboardFloatingBall::show(bool show) {
  container_window_->setHidden(!show);
}

void ZyCDashboardFloatingBall::didClick() {
  if (!on_click_)
    return;
  std::weak_ptr<ZyCDashboardFloatingBall> weak_self =
      std::static_pointer_cast<ZyCDashboardFloatingBall>(shared_from_this());
  zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(), [weak_self] {
    auto self = weak_self.lock();
    // Checked again because the handler may have been cleared since the tap.
    if (self && self->on_click_)
      self->on_click_();
  });
}

void ZyCDashboardFloatingBall::handlePanGesture(
    zy_shim::UIGestureRecognizer* pan) {
  // Measured in the app's window; the ball's own window moves with the finger.
  const CGPoint p = pan->locationInView(zy_shim::UIApplicationDelegateWindow());
  switch (pan->state()) {
    case zy_shim::UIGestureRecognizerStateBegan:
      setAlpha(1);
      break;
    case zy_shim::UIGestureRecognizerStateChanged:
      container_window_->setCenter(p);
      break;
    case zy_shim::UIGestureRecognizerStateEnded:
    case zy_shim::UIGestureRecognizerStateCancelled: {
      setAlpha(kIdleAlpha);
      const double w = frame().size.width;
      const double h = frame().size.height;
      const CGRect screen = zy_shim::UIScreenMainScreenBounds();
      const double s = screen.size.width;
      const double t = screen.size.height;
      const CGPoint o = origin_point_;
      // On a screen 400 wide with origin 0 and width 50, a release at x 100 gives 25 and one at
      // 300 gives 375. The exact middle, 200, goes left.
      const double x =
          fabs(p.x) <= fabs(s - fabs(p.x)) ? o.x + w / 2 : s - o.x - w / 2;
      // On a screen 800 high the centre stays from 40 to 760: 5 becomes 40 and 790 becomes 760.
      const double y = p.y < kEdgeMargin + h / 2
                           ? kEdgeMargin + h / 2
                           : std::min(p.y, t - h / 2 - kEdgeMargin);
      std::shared_ptr<ZyCDashboardWindow> window = container_window_;
      zy_shim::UIViewAnimateWithDuration(kSettleDuration, [window, x, y] {
        window->setCenter(zy_shim::CGPointMake(x, y));
      });
      break;
    }
    default:
      break;
  }
}

}  // namespace dashboard
}  // namespace mavel
