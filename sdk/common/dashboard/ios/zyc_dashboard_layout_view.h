// ZyCDashboardLayoutView: the dashboard panel, a translucent full-screen
// view controller in its own window. At the top a collapsible list of the
// dashboards (its header shows the current id), below it the status and the
// log of the current dashboard. It shows snapshots that the controller
// pushes; it is the data source and delegate of its list.
//
// Made by the controller (defaultLayoutView); main thread only, every view
// update through runInMainThread.
#ifndef SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_LAYOUT_VIEW_H_
#define SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_LAYOUT_VIEW_H_

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "sdk/common/dashboard/ios/zyc_dashboard_info.h"
#include "sdk/common/dashboard/ios/zyc_dashboard_window.h"
#include "shims/foundation/ns_string.h"
#include "shims/uikit/ui_controls.h"
#include "shims/uikit/ui_table_view.h"
#include "shims/uikit/ui_view.h"

namespace mavel {
namespace dashboard {

// Dashboard id to its texts, in ascending byte order of the ids. The
// entries are shared with the controller, as a copied dictionary shares
// its values.
using DashboardSnapshot =
    std::map<std::string, std::shared_ptr<ZyCDashboardInfo>>;

class ZyCDashboardLayoutView : public zy_shim::UIViewController,
                               public zy_shim::UITableViewDataSource,
                               public zy_shim::UITableViewDelegate {
 public:
  static constexpr double kHeaderHeight = 44;
  static constexpr double kRowHeight = 44;

  // In a hidden window with the main screen's bounds.
  static std::shared_ptr<ZyCDashboardLayoutView> defaultLayoutView();

  ZyCDashboardLayoutView();
  ~ZyCDashboardLayoutView() override;

  void initWithContainerWindow(
      const std::shared_ptr<ZyCDashboardWindow>& window);
  void show(bool show);
  void updateDashboardInfo(const DashboardSnapshot& snapshot);
  void reloadAllSubviewsIfNeeded();
  void reloadStatusTextView();
  void reloadLogTextView();
  void reloadDashboardTableView();
  void createSubviews();
  std::shared_ptr<zy_shim::UITextView> createTextView(zy_shim::CGRect frame);
  std::shared_ptr<zy_shim::UITableView> createTableView(zy_shim::CGRect frame);
  void collapseList(zy_shim::UIGestureRecognizer* tap);
  void setCollapseTableView(bool collapse);
  void runInMainThread(std::function<void(ZyCDashboardLayoutView*)> block);

  long tableViewNumberOfRowsInSection(zy_shim::UITableView* table,
                                      long section) override;
  std::shared_ptr<zy_shim::UITableViewCell> tableViewCellForRowAtIndexPath(
      zy_shim::UITableView* table,
      zy_shim::NSIndexPath index_path) override;
  zy_shim::CGFloat tableViewHeightForRowAtIndexPath(
      zy_shim::UITableView* table,
      zy_shim::NSIndexPath index_path) override;
  void tableViewDidSelectRowAtIndexPath(
      zy_shim::UITableView* table,
      zy_shim::NSIndexPath index_path) override;

  bool collapseTableView() const { return collapse_table_view_; }
  const std::shared_ptr<ZyCDashboardWindow>& containerWindow() const {
    return container_window_;
  }
  const std::shared_ptr<zy_shim::UITextView>& statusView() const {
    return status_view_;
  }
  const std::shared_ptr<zy_shim::UITextView>& logView() const {
    return log_view_;
  }
  const std::shared_ptr<zy_shim::UITableView>& dashboardIDTableView() const {
    return dashboard_id_table_view_;
  }
  const std::shared_ptr<zy_shim::UIView>& contentView() const {
    return content_view_;
  }
  const std::shared_ptr<zy_shim::UILabel>& headerLabel() const {
    return header_label_;
  }
  const DashboardSnapshot& dashboardInfo() const { return dashboard_info_; }
  const zy_shim::NSString& currentShowDashboardID() const {
    return current_show_dashboard_id_;
  }

 private:
  // The id of row `row`, "" out of range.
  std::string IdAtRow(long row) const;
  const ZyCDashboardInfo* CurrentInfo() const;

  bool collapse_table_view_ = true;
  std::shared_ptr<ZyCDashboardWindow> container_window_;
  std::shared_ptr<zy_shim::UITextView> status_view_;
  std::shared_ptr<zy_shim::UITextView> log_view_;
  std::shared_ptr<zy_shim::UITableView> dashboard_id_table_view_;
  std::shared_ptr<zy_shim::UIView> content_view_;
  std::shared_ptr<zy_shim::UILabel> header_label_;
  DashboardSnapshot dashboard_info_;
  zy_shim::NSString current_show_dashboard_id_;
};

}  // namespace dashboard
}  // namespace mavel

#endif  // SDK_COMMON_DASHBOARD_IOS_ZYC_DASHBOARD_LAYOUT_VIEW_H_
