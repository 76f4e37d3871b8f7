#include "shims/uikit/ui_view.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "shims/uikit/ui_controls.h"
#include "shims/uikit/ui_table_view.h"

namespace zy_shim {
namespace {

TEST(UIViewTest, SubviewOrderMovesAndSuperviewIsWeak) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  auto a = std::make_shared<UIView>(CGRectMake(1, 2, 3, 4));
  auto b = std::make_shared<UILabel>();
  auto c = std::make_shared<UIView>();
  root->addSubview(a);
  root->addSubview(b);
  root->insertSubviewBelowSubview(c, a);
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<UIView>>{c, a, b}));
  root->insertSubviewAboveSubview(c, b);
  EXPECT_EQ(root->subviews().back(), c);
  root->sendSubviewToBack(b);
  EXPECT_EQ(root->subviews().front(), b);
  // Moving to another superview takes it out of the first.
  auto other = std::make_shared<UIView>();
  other->addSubview(a);
  EXPECT_EQ(root->subviews().size(), 2u);
  EXPECT_EQ(a->superview(), other);
  other.reset();
  EXPECT_EQ(a->superview(), nullptr);
  a->setCenter(CGPointMake(10, 10));
  EXPECT_EQ(a->frame().origin.x, 8.5);
  EXPECT_EQ(a->frame().origin.y, 8);
}

// Hears every insertion and move among its subviews.
class WatchingView : public UIView {
 public:
  void didAddSubview(const std::shared_ptr<UIView>& subview) override {
    added.push_back(subview);
  }
  std::vector<std::shared_ptr<UIView>> added;
};

TEST(UIViewTest, DidAddSubviewFollowsEveryInsertion) {
  auto root = std::make_shared<WatchingView>();
  auto a = std::make_shared<UIView>();
  auto b = std::make_shared<UIView>();
  root->addSubview(a);
  root->insertSubviewBelowSubview(b, a);
  root->bringSubviewToFront(b);
  EXPECT_EQ(root->added, (std::vector<std::shared_ptr<UIView>>{a, b, b}));
  // Another view's insertions are not heard.
  auto other = std::make_shared<UIView>();
  other->addSubview(a);
  EXPECT_EQ(root->added.size(), 3u);
}

TEST(UIViewTest, WindowsTablesAndInjectors) {
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 20, 30));
  EXPECT_TRUE(window->isHidden());
  auto vc = std::make_shared<UIViewController>();
  window->setRootViewController(vc);
  EXPECT_EQ(vc->view()->frame().size.height, 30);
  EXPECT_EQ(UIViewDescribeTree(*window),
            "UIWindow frame=0,0,20,30 hidden level=0 root\n"
            "  UIView frame=0,0,20,30\n");
  window->setRootViewController(nullptr);
  EXPECT_TRUE(window->subviews().empty());

  struct Source : UITableViewDataSource, UITableViewDelegate {
    long tableViewNumberOfRowsInSection(UITableView*, long) override {
      return rows;
    }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView* table,
        NSIndexPath path) override {
      auto cell = table->dequeueReusableCellWithIdentifier("c");
      if (!cell) {
        cell = std::make_shared<UITableViewCell>("c");
        ++made;
      }
      return cell;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView*,
                                          NSIndexPath path) override {
      selected = path.row;
    }
    long rows = 3;
    int made = 0;
    long selected = -1;
  };
  auto source = std::make_shared<Source>();
  auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 10, 10),
                                             UITableViewStyleGrouped);
  table->setDataSource(std::weak_ptr<UITableViewDataSource>(source));
  table->setDelegate(std::weak_ptr<UITableViewDelegate>(source));
  table->reloadData();
  source->rows = 2;
  table->reloadData();
  EXPECT_EQ(source->made, 3);
  EXPECT_EQ(table->visibleRows().size(), 2u);
  EXPECT_EQ(table->visibleRows()[1].height, 44);
  table->InjectSelectRow(1);
  EXPECT_EQ(source->selected, 1);

  int taps = 0;
  auto tap =
      std::make_shared<UITapGestureRecognizer>([&taps](UIGestureRecognizer* g) {
        EXPECT_EQ(g->state(), UIGestureRecognizerStateEnded);
        ++taps;
      });
  table->addGestureRecognizer(tap);
  tap->InjectTap();
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(tap->view(), table);

  UIViewAnimateWithDuration(0.5, [&] { table->setAlpha(0.5); });
  EXPECT_EQ(table->alpha(), 0.5);
  EXPECT_EQ(UIViewLastAnimationDuration(), 0.5);
}

}  // namespace
}  // namespace zy_shim
