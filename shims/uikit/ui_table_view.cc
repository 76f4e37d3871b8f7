#include "shims/uikit/ui_table_view.h"

namespace zy_shim {

UITableViewCell::UITableViewCell(const std::string& reuse_identifier)
    : reuse_identifier_(reuse_identifier),
      text_label_(std::make_shared<UILabel>()) {}

std::string UITableViewCell::DescribeSelf() const {
  return UIView::DescribeSelf() + " reuse=" + reuse_identifier_ + " label={" +
         text_label_->DescribeSelf() + "}";
}

UITableViewDataSource::~UITableViewDataSource() = default;
UITableViewDelegate::~UITableViewDelegate() = default;

CGFloat UITableViewDelegate::tableViewHeightForRowAtIndexPath(
    UITableView* table,
    NSIndexPath index_path) {
  return 44;
}

UITableView::UITableView(CGRect frame, UITableViewStyle style)
    : UIView(frame), style_(style) {}

void UITableView::setTableHeaderView(const std::shared_ptr<UIView>& view) {
  if (header_)
    header_->removeFromSuperview();
  header_ = view;
  if (header_)
    addSubview(header_);
}

void UITableView::setTableFooterView(const std::shared_ptr<UIView>& view) {
  if (footer_)
    footer_->removeFromSuperview();
  footer_ = view;
  if (footer_)
    addSubview(footer_);
}

void UITableView::reloadData() {
  ++reload_count_;
  for (Row& row : rows_) {
    row.cell->removeFromSuperview();
    reuse_pool_.emplace(row.cell->reuseIdentifier(), std::move(row.cell));
  }
  rows_.clear();
  std::shared_ptr<UITableViewDataSource> source = data_source_.lock();
  if (!source)
    return;
  std::shared_ptr<UITableViewDelegate> delegate = delegate_.lock();
  const long count = source->tableViewNumberOfRowsInSection(this, 0);
  CGFloat y = header_ ? header_->frame().size.height : 0;
  for (long i = 0; i < count; ++i) {
    const NSIndexPath path{0, i};
    const CGFloat height =
        delegate ? delegate->tableViewHeightForRowAtIndexPath(this, path) : 44;
    std::shared_ptr<UITableViewCell> cell =
        source->tableViewCellForRowAtIndexPath(this, path);
    if (!cell)
      continue;
    cell->setFrame(CGRectMake(0, y, frame().size.width, height));
    y += height;
    addSubview(cell);
    rows_.push_back({cell, height});
  }
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(
    const std::string& identifier) {
  auto it = reuse_pool_.find(identifier);
  if (it == reuse_pool_.end())
    return nullptr;
  std::shared_ptr<UITableViewCell> cell = std::move(it->second);
  reuse_pool_.erase(it);
  return cell;
}

void UITableView::InjectSelectRow(long row) {
  if (std::shared_ptr<UITableViewDelegate> delegate = delegate_.lock())
    delegate->tableViewDidSelectRowAtIndexPath(this, NSIndexPath{0, row});
}

std::string UITableView::DescribeSelf() const {
  return UIView::DescribeSelf() +
         (style_ == UITableViewStyleGrouped ? " grouped" : " plain") +
         (bounces_ ? " bounces" : "") + " rows=" + std::to_string(rows_.size());
}

}  // namespace zy_shim
