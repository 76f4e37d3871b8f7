#include "sdk/common/dashboard/ios/zyc_dashboard_layout_view.h"

#include <iterator>

#include "shims/dispatch/dispatch.h"

namespace mavel {
namespace dashboard {

using zy_shim::CGRect;
using zy_shim::CGRectMake;
using zy_shim::UIColor;

namespace {

constexpr char kCellIdentifier[] = "UITableViewCell";

UIColor AccentColor() {
  return UIColor::colorWithRed(255 / 255.0, 64 / 255.0, 129 / 255.0, 1);
}

UIColor PanelColor() {
  return UIColor::blackColor().colorWithAlphaComponent(0.7);
}

}  // namespace

// static
std::shared_ptr<ZyCDashboardLayoutView>
ZyCDashboardLayoutView::defaultLayoutView() {
  auto window =
      std::make_shared<ZyCDashboardWindow>(zy_shim::UIScreenMainScreenBounds());
  window->setHidden(true);
  auto view = std::make_shared<ZyCDashboardLayoutView>();
  view->initWithContainerWindow(window);
  return view;
}

ZyCDashboardLayoutView::ZyCDashboardLayoutView() = default;

ZyCDashboardLayoutView::~ZyCDashboardLayoutView() = default;

void ZyCDashboardLayoutView::initWithContainerWindow(
    const std::shared_ptr<ZyCDashboardWindow>& window) {
  container_window_ = window;
  window->setRootViewController(shared_from_this());
  view()->setBackgroundColor(PanelColor());
  createSubviews();
}

void ZyCDashboardLayoutView::runInMainThread(
    std::function<void(ZyCDashboardLayoutView*)> block) {
  if (zy_shim::DispatchIsMainQueueThread()) {
    block(this);
    return;
  }
  std::weak_ptr<zy_shim::UIViewController> weak_self = weak_from_this();
  zy_shim::dispatch_async(
      zy_shim::dispatch_get_main_queue(),
      [weak_self, block = std::move(block)] {
        if (auto self = weak_self.lock())
          block(static_cast<ZyCDashboardLayoutView*>(self.get()));
      });
}

void ZyCDashboardLayoutView::createSubviews() {
  const double w = view()->frame().size.width;
  const double h = view()->frame().size.height;
  dashboard_id_table_view_ =
      createTableView(CGRectMake(25, h / 10, w - 50, 150));
  view()->addSubview(dashboard_id_table_view_);

  content_view_ = std::make_shared<zy_shim::UIView>(CGRectMake(
      25, h / 10 + kHeaderHeight, w - 50, 4 * h / 5 - kHeaderHeight));
  content_view_->setBackgroundColor(PanelColor());
  view()->addSubview(content_view_);

  const double cw = content_view_->frame().size.width;
  const double ch = content_view_->frame().size.height;
  status_view_ = createTextView(CGRectMake(0, 0, cw, (ch - 10) / 3));
  log_view_ = createTextView(CGRectMake(
      0, status_view_->frame().size.height + 10, cw, 2 * (ch - 10) / 3));
  content_view_->addSubview(status_view_);
  content_view_->addSubview(log_view_);
  setCollapseTableView(collapse_table_view_);
}

std::shared_ptr<zy_shim::UITextView> ZyCDashboardLayoutView::createTextView(
    CGRect frame) {
  auto text_view = std::make_shared<zy_shim::UITextView>(frame);
  text_view->setBackgroundColor(UIColor::clearColor());
  text_view->setEditable(false);
  text_view->setFont(zy_shim::UIFont::systemFontOfSize(15));
  text_view->setTextColor(AccentColor());
  text_view->setContentInset(zy_shim::UIEdgeInsets{5, 0, 5, 0});
  return text_view;
}

std::shared_ptr<zy_shim::UITableView> ZyCDashboardLayoutView::createTableView(
    CGRect frame) {
  auto table = std::make_shared<zy_shim::UITableView>(
      frame, zy_shim::UITableViewStyleGrouped);
  auto self =
      std::static_pointer_cast<ZyCDashboardLayoutView>(shared_from_this());
  table->setDataSource(std::weak_ptr<zy_shim::UITableViewDataSource>(self));
  table->setDelegate(std::weak_ptr<zy_shim::UITableViewDelegate>(self));
  table->setBackgroundColor(UIColor::clearColor());
  table->setBounces(false);

  header_label_ = std::make_shared<zy_shim::UILabel>(
      CGRectMake(0, 0, frame.size.width, kHeaderHeight));
  header_label_->setTextAlignment(zy_shim::NSTextAlignmentCenter);
  header_label_->setBackgroundColor(UIColor::whiteColor());
  header_label_->setFont(zy_shim::UIFont::systemFontOfSize(15));
  header_label_->setUserInteractionEnabled(true);
  std::weak_ptr<ZyCDashboardLayoutView> weak_self = self;
  header_label_->addGestureRecognizer(
      std::make_shared<zy_shim::UITapGestureRecognizer>(
          [weak_self](zy_shim::UIGestureRecognizer* tap) {
            if (auto s = weak_self.lock())
              s->collapseList(tap);
          }));
  table->setTableHeaderView(header_label_);
  table->setTableFooterView(std::make_shared<zy_shim::UIView>());
  return table;
}

void ZyCDashboardLayoutView::show(bool show) {
  container_window_->setHidden(!show);
  reloadAllSubviewsIfNeeded();
}

void ZyCDashboardLayoutView::updateDashboardInfo(
    const DashboardSnapshot& snapshot) {
  runInMainThread([snapshot](ZyCDashboardLayoutView* self) {
    const bool keep = !self->dashboard_info_.empty() &&
                      self->current_show_dashboard_id_ &&
                      snapshot.count(*self->current_show_dashboard_id_) != 0;
    if (!keep) {
      if (snapshot.empty())
        self->current_show_dashboard_id_.reset();
      else
        self->current_show_dashboard_id_ = snapshot.begin()->first;
    }
    self->dashboard_info_ = snapshot;
    self->reloadAllSubviewsIfNeeded();
  });
}

void ZyCDashboardLayoutView::reloadAllSubviewsIfNeeded() {
  if (!container_window_ || container_window_->isHidden())
    return;
  runInMainThread(
      [](ZyCDashboardLayoutView* self) { self->reloadDashboardTableView(); });
  runInMainThread(
      [](ZyCDashboardLayoutView* self) { self->reloadStatusTextView(); });
  runInMainThread(
      [](ZyCDashboardLayoutView* self) { self->reloadLogTextView(); });
}

const ZyCDashboardInfo* ZyCDashboardLayoutView::CurrentInfo() const {
  if (!current_show_dashboard_id_)
    return nullptr;
  auto it = dashboard_info_.find(*current_show_dashboard_id_);
  return it == dashboard_info_.end() ? nullptr : it->second.get();
}

void ZyCDashboardLayoutView::reloadStatusTextView() {
  const ZyCDashboardInfo* info = CurrentInfo();
  const std::string status =
      info && info->status() ? *info->status() : std::string();
  if (status_view_->text() != status)
    status_view_->setText(status);
}

void ZyCDashboardLayoutView::reloadLogTextView() {
  const ZyCDashboardInfo* info = CurrentInfo();
  const std::string log = info && info->log() ? *info->log() : std::string();
  if (log_view_->text() != log)
    log_view_->setText(log);
}

void ZyCDashboardLayoutView::reloadDashboardTableView() {
  header_label_->setText(current_show_dashboard_id_.value_or(std::string()));
  dashboard_id_table_view_->reloadData();
}

void ZyCDashboardLayoutView::collapseList(zy_shim::UIGestureRecognizer* tap) {
  setCollapseTableView(!collapse_table_view_);
  runInMainThread(
      [](ZyCDashboardLayoutView* self) { self->reloadDashboardTableView(); });
}

void ZyCDashboardLayoutView::setCollapseTableView(bool collapse) {
  collapse_table_view_ = collapse;
  if (collapse) {
    view()->insertSubviewBelowSubview(dashboard_id_table_view_, content_view_);
  } else {
    view()->insertSubviewAboveSubview(dashboard_id_table_view_, content_view_);
  }
}

std::string ZyCDashboardLayoutView::IdAtRow(long row) const {
  if (row < 0 || static_cast<size_t>(row) >= dashboard_info_.size())
    return std::string();
  return std::next(dashboard_info_.begin(), row)->first;
}

long ZyCDashboardLayoutView::tableViewNumberOfRowsInSection(
    zy_shim::UITableView* table,
    long section) {
  return static_cast<long>(dashboard_info_.size());
}

std::shared_ptr<zy_shim::UITableViewCell>
ZyCDashboardLayoutView::tableViewCellForRowAtIndexPath(
    zy_shim::UITableView* table,
    zy_shim::NSIndexPath index_path) {
  std::shared_ptr<zy_shim::UITableViewCell> cell =
      table->dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell)
    cell = std::make_shared<zy_shim::UITableViewCell>(kCellIdentifier);
  const std::string id = IdAtRow(index_path.row);
  cell->textLabel()->setText(id);
  const bool current =
      current_show_dashboard_id_ && *current_show_dashboard_id_ == id;
  cell->textLabel()->setTextColor(current ? AccentColor()
                                          : UIColor::blackColor());
  cell->setBackgroundColor(UIColor::whiteColor());
  return cell;
}

zy_shim::CGFloat ZyCDashboardLayoutView::tableViewHeightForRowAtIndexPath(
    zy_shim::UITableView* table,
    zy_shim::NSIndexPath index_path) {
  return collapse_table_view_ ? 0 : kRowHeight;
}

void ZyCDashboardLayoutView::tableViewDidSelectRowAtIndexPath(
    zy_shim::UITableView* table,
    zy_shim::NSIndexPath index_path) {
  current_show_dashboard_id_ = IdAtRow(index_path.row);
  setCollapseTableView(!collapse_table_view_);
  reloadAllSubviewsIfNeeded();
}

}  // namespace dashboard
}  // namespace mavel
