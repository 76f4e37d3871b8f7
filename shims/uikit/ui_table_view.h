// Headless stand-in for UITableView and its cells: reloadData asks the data
// source for the rows of section 0 and their cells and the delegate for
// their heights, and keeps what it got as the visible rows; cells of the
// previous load wait to be dequeued again under their reuse identifier.
// Same rules as ui_view.h: main thread only.
#ifndef SHIMS_UIKIT_UI_TABLE_VIEW_H_
#define SHIMS_UIKIT_UI_TABLE_VIEW_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shims/uikit/ui_controls.h"
#include "shims/uikit/ui_view.h"

namespace zy_shim {

struct NSIndexPath {
  long section = 0;
  long row = 0;
};

class UITableViewCell : public UIView {
 public:
  explicit UITableViewCell(const std::string& reuse_identifier);
  const char* ClassName() const override { return "UITableViewCell"; }

  const std::string& reuseIdentifier() const { return reuse_identifier_; }
  const std::shared_ptr<UILabel>& textLabel() const { return text_label_; }
  std::string DescribeSelf() const override;

 private:
  const std::string reuse_identifier_;
  std::shared_ptr<UILabel> text_label_;
};

class UITableView;

class UITableViewDataSource {
 public:
  virtual ~UITableViewDataSource();
  // tableView:numberOfRowsInSection:
  virtual long tableViewNumberOfRowsInSection(UITableView* table,
                                              long section) = 0;
  // tableView:cellForRowAtIndexPath:
  virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
      UITableView* table,
      NSIndexPath index_path) = 0;
};

class UITableViewDelegate {
 public:
  virtual ~UITableViewDelegate();
  // tableView:heightForRowAtIndexPath:
  virtual CGFloat tableViewHeightForRowAtIndexPath(UITableView* table,
                                                   NSIndexPath index_path);
  // tableView:didSelectRowAtIndexPath:
  virtual void tableViewDidSelectRowAtIndexPath(UITableView* table,
                                                NSIndexPath index_path) {}
};

enum UITableViewStyle : int {
  UITableViewStylePlain = 0,
  UITableViewStyleGrouped = 1,
};

class UITableView : public UIView {
 public:
  struct Row {
    std::shared_ptr<UITableViewCell> cell;
    CGFloat height = 0;
  };

  UITableView(CGRect frame, UITableViewStyle style);
  const char* ClassName() const override { return "UITableView"; }

  UITableViewStyle style() const { return style_; }
  // Held weakly, as on the platform.
  void setDataSource(std::weak_ptr<UITableViewDataSource> source) {
    data_source_ = std::move(source);
  }
  void setDelegate(std::weak_ptr<UITableViewDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  bool bounces() const { return bounces_; }
  void setBounces(bool on) { bounces_ = on; }
  const std::shared_ptr<UIView>& tableHeaderView() const { return header_; }
  void setTableHeaderView(const std::shared_ptr<UIView>& view);
  const std::shared_ptr<UIView>& tableFooterView() const { return footer_; }
  void setTableFooterView(const std::shared_ptr<UIView>& view);

  void reloadData();
  // A cell of the last load waiting for reuse under `identifier`, or null.
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(
      const std::string& identifier);
  // The rows of the last reloadData.
  const std::vector<Row>& visibleRows() const { return rows_; }
  int reloadCount() const { return reload_count_; }

  // Linux only: the user selects a row (the delegate is told).
  void InjectSelectRow(long row);
  std::string DescribeSelf() const override;

 private:
  const UITableViewStyle style_;
  std::weak_ptr<UITableViewDataSource> data_source_;
  std::weak_ptr<UITableViewDelegate> delegate_;
  bool bounces_ = true;
  std::shared_ptr<UIView> header_;
  std::shared_ptr<UIView> footer_;
  std::vector<Row> rows_;
  std::multimap<std::string, std::shared_ptr<UITableViewCell>> reuse_pool_;
  int reload_count_ = 0;
};

}  // namespace zy_shim

#endif  // SHIMS_UIKIT_UI_TABLE_VIEW_H_
