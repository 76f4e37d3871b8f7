/*
 * Drives the controller through its manager, as an app would, and reads the result from the ball,
 * the panel and the recorded log lines. Calls made in a test body are only queued, because the
 * body does not count as the main thread; they take effect at the next DrainMainQueue. Code inside
 * a drained block does count as the main thread, which the ordering test uses. The panel exists
 * only after a drained show, so the helpers that read it need one first.
 */
#include "sdk/common/dashboard/ios/zyc_dashboard_ios.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/common/dashboard/ios/dashboard_manager_impl_ios.h"
#include "sdk/common/dashboard/ios/test/dashboard_test_util.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/ui_view.h"

namespace mavel {
namespace dashboard {
namespace {

using test::DrainMainQueue;

class ZyCDashboardiOSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears blocks left by earlier tests before this one counts or records anything.
    DrainMainQueue();
    zy_shim::UIScreenSetMainScreenBounds(zy_shim::CGRectMake(0, 0, 400, 800));
    manager_ = std::make_unique<DashboardManagerImpliOS>();
  }
  void TearDown() override {
    // Destroying the controller queues the closing of its windows, so the drain has to come after
    // the reset.
    manager_.reset();
    DrainMainQueue();
  }

  ZyCDashboardiOS* controller() { return manager_->controller().get(); }
  ZyCDashboardLayoutView* panel() {
    return controller()->dashboardLayoutView().get();
  }
  bool PanelVisible() { return !panel()->containerWindow()->isHidden(); }
  bool BallVisible() {
    return !controller()->floatingBall()->containerWindow()->isHidden();
  }
  std::vector<std::string> RowIds() {
    std::vector<std::string> ids;
    for (const auto& row : panel()->dashboardIDTableView()->visibleRows())
      ids.push_back(row.cell->textLabel()->text());
    return ids;
  }
  // The tap itself only queues a block that calls the click handler; the drain runs it and so
  // toggles the panel.
  void TapBall() {
    controller()->floatingBall()->sendActionsForControlEvents(
        zy_shim::UIControlEventTouchUpInside);
    DrainMainQueue();
  }

  // Compares endings only, since the recorded text keeps whatever the logger puts before the
  // message. An index past the last line gives false.
  bool LogEndsWith(size_t index, const std::string& text) {
    const auto lines = log_.lines();
    if (index >= lines.size())
      return false;
    const std::string& line = lines[index];
    return line.size() >= text.size() &&
           line.compare(line.size() - text.size(), text.size(), text) == 0;
  }

  // Built with the fixture, before SetUp makes the manager, so no line of the controller is
  // missed.
  test::DashboardLogRecorder log_;
  std::unique_ptr<DashboardManagerImpliOS> manager_;
};

TEST_F(ZyCDashboardiOSTest, HidingBeforeAnyShowDoesNothingAtAll) {
  EXPECT_EQ(manager_->ShowDashboard(false), 0);
  DrainMainQueue();
  EXPECT_EQ(controller()->floatingBall(), nullptr);
  EXPECT_EQ(controller()->dashboardLayoutView(), nullptr);
  // Hiding returns before it logs when there is no ball yet.
  EXPECT_TRUE(log_.lines().empty());

  // Before the first show the data waits in the controller.
  manager_->AddDashboard("a");
  manager_->ShowDashboard(true);
  DrainMainQueue();
  ASSERT_NE(panel(), nullptr);
  EXPECT_TRUE(BallVisible());
  EXPECT_FALSE(PanelVisible());
  // The add ran before the panel existed and showing pushes no data, so the panel stays empty
  // until the tap hands it a snapshot.
  EXPECT_TRUE(panel()->dashboardInfo().empty());
  TapBall();
  EXPECT_TRUE(PanelVisible());
  EXPECT_EQ(panel()->dashboardInfo().size(), 1u);
  EXPECT_EQ(panel()->headerLabel()->text(), "a");
  // Neither the early hide nor the tap writes a line: only the add and the show do.
  EXPECT_EQ(log_.lines().size(), 2u);
  EXPECT_TRUE(LogEndsWith(0, "addDashboard: a"));
  EXPECT_TRUE(LogEndsWith(1, "showDashboard: 1"));
}

TEST_F(ZyCDashboardiOSTest, TextsReachThePanelOnlyForAddedIds) {
  manager_->ShowDashboard(true);
  DrainMainQueue();
  TapBall();
  // Calls for an id that was not added are logged but change nothing, and do not create the id.
  manager_->AppendLog("ghost", "line");
  manager_->SetStatus("ghost", "st");
  manager_->AddDashboard("");
  manager_->AddDashboard("u1");
  manager_->SetStatus("u1", "status 1");
  manager_->AppendLog("u1", "first");
  manager_->AppendLog("u1", "second");
  DrainMainQueue();
  EXPECT_EQ(panel()->statusView()->text(), "status 1");
  EXPECT_EQ(panel()->logView()->text(), "first\nsecond");
  EXPECT_EQ(controller()->dashboardInfo().count("ghost"), 0u);

  // Adding an existing id clears its texts.
  manager_->AddDashboard("u1");
  DrainMainQueue();
  EXPECT_EQ(panel()->statusView()->text(), "");
  EXPECT_EQ(panel()->logView()->text(), "");

  const auto lines = log_.lines();
  // One line for each manager call, ignored ones included: the show, two for ghost, the empty add,
  // four for u1 and the second add of u1.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_TRUE(LogEndsWith(1, "appendLog: ghost, log: line"));
  EXPECT_TRUE(LogEndsWith(2, "setStatus :ghost, staus: st"));
  EXPECT_TRUE(LogEndsWith(3, "addDashboard: "));
}

TEST_F(ZyCDashboardiOSTest, InvalidUtf8CountsAsNotGiven) {
  manager_->ShowDashboard(true);
  manager_->AddDashboard("u");
  // The byte FF never occurs in UTF-8. Below, C0 AF is an overlong form and ED A0 80 encodes a
  // surrogate, so both are invalid too; E2 82 AC is a valid character of three bytes.
  manager_->AddDashboard("bad\xFF");
  manager_->SetStatus("u", "\xC0\xAF");
  manager_->AppendLog("u", "ok \xE2\x82\xAC");
  manager_->AppendLog("u", "\xED\xA0\x80");
  DrainMainQueue();
  EXPECT_EQ(controller()->dashboardInfo().size(), 1u);
  const ZyCDashboardInfo& info = *controller()->dashboardInfo().at("u");
  // The invalid status became nil and was ignored, so the status is still unset rather than empty.
  EXPECT_FALSE(info.status());
  EXPECT_EQ(*info.log(), "ok \xE2\x82\xAC");
  EXPECT_TRUE(LogEndsWith(2, "addDashboard: (null)"));
  EXPECT_TRUE(LogEndsWith(3, "setStatus :u, staus: (null)"));
}

TEST_F(ZyCDashboardiOSTest, CurrentIdFollowsRemovalsAndSelection) {
  // The show is queued first, so the panel exists when the adds run and gets a snapshot after
  // each. The first one holds only b, which makes b current even though a sorts ahead of it.
  manager_->ShowDashboard(true);
  for (const char* id : {"b", "a", "c"})
    manager_->AddDashboard(id);
  DrainMainQueue();
  TapBall();
  EXPECT_EQ(RowIds(), (std::vector<std::string>{"a", "b", "c"}));
  // The first id added stays current while later ones come.
  EXPECT_EQ(panel()->headerLabel()->text(), "b");
  // Collapsed: rows of height 0 behind the content view.
  EXPECT_TRUE(panel()->collapseTableView());
  for (const auto& row : panel()->dashboardIDTableView()->visibleRows())
    EXPECT_EQ(row.height, 0);
  const auto& subviews = panel()->view()->subviews();
  ASSERT_EQ(subviews.size(), 2u);
  EXPECT_EQ(subviews[0], panel()->dashboardIDTableView());

  // The header opens the list in front of the content.
  panel()->headerLabel()->gestureRecognizers()[0]->InjectState(
      zy_shim::UIGestureRecognizerStateEnded, zy_shim::CGPoint());
  DrainMainQueue();
  EXPECT_FALSE(panel()->collapseTableView());
  EXPECT_EQ(panel()->view()->subviews()[1], panel()->dashboardIDTableView());
  for (const auto& row : panel()->dashboardIDTableView()->visibleRows())
    EXPECT_EQ(row.height, 44);

  // Row 2 of a, b, c is c; selecting it also folds the list again.
  panel()->dashboardIDTableView()->InjectSelectRow(2);
  DrainMainQueue();
  EXPECT_EQ(*panel()->currentShowDashboardID(), "c");
  EXPECT_TRUE(panel()->collapseTableView());
  const auto& rows = panel()->dashboardIDTableView()->visibleRows();
  ASSERT_EQ(rows.size(), 3u);
  // Only the current id's row has the accent colour; the others are black.
  EXPECT_EQ(rows[2].cell->textLabel()->textColor(),
            zy_shim::UIColor::colorWithRed(1, 64 / 255.0, 129 / 255.0, 1));
  EXPECT_EQ(rows[0].cell->textLabel()->textColor(),
            zy_shim::UIColor::blackColor());

  // Kept while present; the first remaining one once it goes.
  manager_->RemoveDashboard("a");
  DrainMainQueue();
  EXPECT_EQ(panel()->headerLabel()->text(), "c");
  manager_->RemoveDashboard("c");
  DrainMainQueue();
  EXPECT_EQ(panel()->headerLabel()->text(), "b");
  manager_->RemoveAllDashboard();
  DrainMainQueue();
  EXPECT_FALSE(panel()->currentShowDashboardID());
  EXPECT_EQ(panel()->headerLabel()->text(), "");
  EXPECT_TRUE(RowIds().empty());
}

TEST_F(ZyCDashboardiOSTest, HidingWhileOpenHidesBallAndPanel) {
  manager_->ShowDashboard(true);
  DrainMainQueue();
  TapBall();
  ASSERT_TRUE(PanelVisible());
  // The second tap closes the panel and the third opens it again, so the hide below meets a panel
  // that has already been through a full cycle.
  TapBall();
  EXPECT_FALSE(PanelVisible());
  TapBall();
  ASSERT_TRUE(PanelVisible());
  manager_->ShowDashboard(false);
  DrainMainQueue();
  EXPECT_FALSE(BallVisible());
  EXPECT_FALSE(PanelVisible());
}

TEST_F(ZyCDashboardiOSTest, MainThreadCallsRunBeforeBlocksQueuedEarlier) {
  zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(), [this] {
    // Another thread queues an add; a call made here on the main thread
    // runs at once, ahead of it.
    std::thread([this] { manager_->AddDashboard("queued"); }).join();
    manager_->AddDashboard("direct");
    EXPECT_EQ(controller()->dashboardInfo().count("direct"), 1u);
    EXPECT_EQ(controller()->dashboardInfo().count("queued"), 0u);
  });
  // The thread was joined inside the block, so its add was surely queued before the direct one
  // ran, yet it runs later in this drain.
  DrainMainQueue();
  EXPECT_EQ(controller()->dashboardInfo().count("queued"), 1u);
  // Calls from one thread keep their order.
  std::thread other([this] {
    // If the order broke, some of these ids would survive the removal or last would be lost;
    // exactly one entry may remain.
    for (int i = 0; i < 50; ++i)
      manager_->AddDashboard("t" + std::to_string(i));
    manager_->RemoveAllDashboard();
    manager_->AddDashboard("last");
  });
  other.join();
  DrainMainQueue();
  EXPECT_EQ(controller()->dashboardInfo().size(), 1u);
  EXPECT_EQ(controller()->dashboardInfo().count("last"), 1u);
  EXPECT_TRUE(LogEndsWith(0, "addDashboard: direct"));
  EXPECT_TRUE(LogEndsWith(1, "addDashboard: queued"));
}

TEST_F(ZyCDashboardiOSTest, BlocksOfAGoneControllerAreSkippedAndWindowsGo) {
  manager_->ShowDashboard(true);
  DrainMainQueue();
  // Weak pointers show later whether the views were freed; the window is held strongly so it can
  // still be inspected once the controller is gone.
  std::weak_ptr<ZyCDashboardFloatingBall> ball = controller()->floatingBall();
  std::weak_ptr<ZyCDashboardLayoutView> panel_view =
      controller()->dashboardLayoutView();
  std::shared_ptr<ZyCDashboardWindow> window = ball.lock()->containerWindow();
  manager_->AddDashboard("late");
  manager_.reset();
  DrainMainQueue();
  EXPECT_TRUE(window->isHidden());
  EXPECT_EQ(window->rootViewController(), nullptr);
  window.reset();
  EXPECT_TRUE(ball.expired());
  EXPECT_TRUE(panel_view.expired());
  // Only the show was logged: the block for late found its controller gone and did nothing.
  EXPECT_EQ(log_.lines().size(), 1u);
}

}  // namespace
}  // namespace dashboard
}  // namespace mavel
