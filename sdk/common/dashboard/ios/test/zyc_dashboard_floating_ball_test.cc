/*
 * Checks the ball's look, dragging and tapping, and the panel's layout, on a main screen of 400 by
 * 800. The fixture makes a ball, injects states into its pan recognizer and reads the centre of
 * the window that carries it. Looks are compared as one text describing the whole view tree, so a
 * changed frame, colour or level shows up there.
 */
#include "sdk/common/dashboard/ios/zyc_dashboard_floating_ball.h"

#include <gtest/gtest.h>

#include "sdk/common/dashboard/ios/test/dashboard_test_util.h"
#include "sdk/common/dashboard/ios/zyc_dashboard_layout_view.h"
#include "shims/uikit/ui_view.h"

namespace mavel {
namespace dashboard {
namespace {

using zy_shim::CGPointMake;

class FloatingBallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::DrainMainQueue();
    // Set before the ball is made, because the ball reads the bounds to place itself: 800 / 2
    // gives y 400.
    zy_shim::UIScreenSetMainScreenBounds(zy_shim::CGRectMake(0, 0, 400, 800));
    ball_ = ZyCDashboardFloatingBall::defaultFloatingBall();
  }
  void TearDown() override {
    // The ball holds its window and the window's root view holds the ball; dropping the root
    // breaks that ring so both can be freed.
    ball_->containerWindow()->setRootViewController(nullptr);
    test::DrainMainQueue();
  }

  // Plays one whole drag at a single point: the ball turns opaque, its window follows the finger,
  // and the release settles it.
  void Drag(double x, double y) {
    auto& pan = ball_->gestureRecognizers()[0];
    pan->InjectState(zy_shim::UIGestureRecognizerStateBegan, CGPointMake(x, y));
    EXPECT_EQ(ball_->alpha(), 1);
    pan->InjectState(zy_shim::UIGestureRecognizerStateChanged,
                     CGPointMake(x, y));
    EXPECT_EQ(ball_->containerWindow()->center().x, x);
    pan->InjectState(zy_shim::UIGestureRecognizerStateEnded, CGPointMake(x, y));
  }

  std::shared_ptr<ZyCDashboardFloatingBall> ball_;
};

TEST_F(FloatingBallTest, StartsHiddenAtTheLeftEdgeHalfWayDown) {
  const auto& window = ball_->containerWindow();
  EXPECT_TRUE(window->isHidden());
  // One level above the panel's window, so the ball stays reachable while the panel is open.
  EXPECT_EQ(window->windowLevel(), zy_shim::UIWindowLevelAlert + 1);
  EXPECT_EQ(zy_shim::UIViewDescribeTree(*window),
            "ZyCDashboardWindow frame=0,400,50,50 hidden clips level=2001 "
            "root\n"
            "  UIView frame=0,0,50,50\n"
            "    ZyCDashboardFloatingBall frame=0,0,50,50 alpha=0.7 "
            "background=0,255,0,1 clips corner=25 border=1/255,255,255,1 "
            "gesture=UIPanGestureRecognizer title=\"Log\" font=14\n");
  EXPECT_TRUE(ball_->gestureRecognizers()[0]->delaysTouchesBegan());
  ball_->show(true);
  EXPECT_FALSE(window->isHidden());
}

TEST_F(FloatingBallTest, ReleaseSettlesBesideTheNearerEdge) {
  struct Case {
    // x, y is where the finger lifts; cx, cy is where the window's centre must settle.
    double x, y;
    double cx, cy;
  } cases[] = {
      {100, 300, 25, 300},   // S/4: the former distance from the left
      {300, 300, 375, 300},  // 3S/4: the same distance from the right
      {200, 300, 25, 300},   // the middle counts as left
      {100, 5, 25, 40},      // 5 from the top: 15 + h/2
      {300, 790, 375, 760},  // near the bottom: T - h/2 - 15
      {-20, 40, 25, 40},     // outside on the left
      {450, 500, 375, 500},  // outside on the right
  };
  // One ball serves all cases: the resting place depends on the release point and the original
  // position, not on where the last case left it.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    Drag(c.x, c.y);
    EXPECT_EQ(ball_->alpha(), 0.7);
    EXPECT_EQ(ball_->containerWindow()->center().x, c.cx);
    EXPECT_EQ(ball_->containerWindow()->center().y, c.cy);
    EXPECT_EQ(zy_shim::UIViewLastAnimationDuration(), 0.25);
  }
}

TEST_F(FloatingBallTest, TapCallsOnClickFromTheMainQueue) {
  int clicks = 0;
  ball_->sendActionsForControlEvents(zy_shim::UIControlEventTouchUpInside);
  // With no handler set, a tap does not even queue a block.
  EXPECT_EQ(test::DrainMainQueue(), 0u);
  ball_->setOnClick([&clicks] { ++clicks; });
  ball_->sendActionsForControlEvents(zy_shim::UIControlEventTouchUpInside);
  EXPECT_EQ(clicks, 0);
  test::DrainMainQueue();
  EXPECT_EQ(clicks, 1);
}

TEST(LayoutViewTest, PanelLayoutFollowsTheScreen) {
  zy_shim::UIScreenSetMainScreenBounds(zy_shim::CGRectMake(0, 0, 400, 800));
  auto panel = ZyCDashboardLayoutView::defaultLayoutView();
  // The content starts at 80 + 44 = 124 below the header row and ends 80 above the bottom. Its 596
  // less a gap of 10 is split one third to two thirds: 195.333 and 390.667.
  EXPECT_EQ(zy_shim::UIViewDescribeTree(*panel->containerWindow()),
            "ZyCDashboardWindow frame=0,0,400,800 hidden clips level=2000 "
            "root\n"
            "  UIView frame=0,0,400,800 background=0,0,0,0.7\n"
            "    UITableView frame=25,80,350,150 background=0,0,0,0 grouped "
            "rows=0\n"
            "      UILabel frame=0,0,350,44 background=255,255,255,1 "
            "gesture=UITapGestureRecognizer text=\"\" font=15 color=0,0,0 "
            "centred interactive\n"
            "      UIView frame=0,0,0,0\n"
            "    UIView frame=25,124,350,596 background=0,0,0,0.7\n"
            "      UITextView frame=0,0,350,195.333 background=0,0,0,0 "
            "bytes=0 font=15 color=255,64,129 inset=5,5\n"
            "      UITextView frame=0,205.333,350,390.667 background=0,0,0,0 "
            "bytes=0 font=15 color=255,64,129 inset=5,5\n");
  // No fixture cleans up here, so the test drops the root itself.
  panel->containerWindow()->setRootViewController(nullptr);
}

}  // namespace
}  // namespace dashboard
}  // namespace mavel
