#include "shims/uikit/ui_view.h"

#include <stdio.h>

#include <algorithm>
#include <atomic>

#include "shims/uikit/ui_controls.h"

namespace zy_shim {

namespace {

CGRect g_screen_bounds = CGRectMake(0, 0, 390, 844);
CGFloat g_screen_scale = 1;
std::weak_ptr<UIWindow> g_delegate_window;
double g_last_animation_duration = -1;

std::string Color(const UIColor& c) {
  return UIFormatNumber(c.red * 255) + "," + UIFormatNumber(c.green * 255) +
         "," + UIFormatNumber(c.blue * 255) + "," + UIFormatNumber(c.alpha);
}

void Describe(const UIView& view, int depth, std::string* out) {
  out->append(static_cast<size_t>(depth) * 2, ' ');
  out->append(view.DescribeSelf());
  out->push_back('\n');
  for (const auto& sub : view.subviews())
    Describe(*sub, depth + 1, out);
}

}  // namespace

std::string UIFormatNumber(CGFloat value) {
  char text[32];
  snprintf(text, sizeof(text), "%g", value);
  return text;
}

UIView::UIView(CGRect frame) : frame_(frame) {}

UIView::~UIView() = default;

CGPoint UIView::center() const {
  return CGPoint{frame_.origin.x + frame_.size.width / 2,
                 frame_.origin.y + frame_.size.height / 2};
}

void UIView::setCenter(CGPoint center) {
  CGRect frame = frame_;
  frame.origin.x = center.x - frame.size.width / 2;
  frame.origin.y = center.y - frame.size.height / 2;
  setFrame(frame);
}

void UIView::RemoveSubview(const UIView* view) {
  subviews_.erase(std::remove_if(subviews_.begin(), subviews_.end(),
                                 [view](const std::shared_ptr<UIView>& v) {
                                   return v.get() == view;
                                 }),
                  subviews_.end());
}

void UIView::InsertAt(const std::shared_ptr<UIView>& view, size_t index) {
  if (!view || view.get() == this)
    return;
  // Kept alive while it moves.
  std::shared_ptr<UIView> keep = view;
  keep->removeFromSuperview();
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(index), keep);
  keep->superview_ = weak_from_this();
  didAddSubview(keep);
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
  InsertAt(view, SIZE_MAX);
}

void UIView::insertSubviewBelowSubview(const std::shared_ptr<UIView>& view,
                                       const std::shared_ptr<UIView>& sibling) {
  if (!view)
    return;
  std::shared_ptr<UIView> keep = view;
  keep->removeFromSuperview();
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  InsertAt(keep, it == subviews_.end()
                     ? subviews_.size()
                     : static_cast<size_t>(it - subviews_.begin()));
}

void UIView::insertSubviewAboveSubview(const std::shared_ptr<UIView>& view,
                                       const std::shared_ptr<UIView>& sibling) {
  if (!view)
    return;
  std::shared_ptr<UIView> keep = view;
  keep->removeFromSuperview();
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  InsertAt(keep, it == subviews_.end()
                     ? subviews_.size()
                     : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
  if (view && view->superview().get() == this)
    InsertAt(view, SIZE_MAX);
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
  if (view && view->superview().get() == this)
    InsertAt(view, 0);
}

void UIView::removeFromSuperview() {
  std::shared_ptr<UIView> parent = superview_.lock();
  superview_.reset();
  if (parent)
    parent->RemoveSubview(this);
}

void UIView::addGestureRecognizer(
    const std::shared_ptr<UIGestureRecognizer>& g) {
  if (!g)
    return;
  gestures_.push_back(g);
  g->SetView(weak_from_this());
}

void UIView::setFrame(CGRect frame) {
  const CGFloat dw = frame.size.width - frame_.size.width;
  const CGFloat dh = frame.size.height - frame_.size.height;
  frame_ = frame;
  if (dw == 0 && dh == 0)
    return;
  for (const auto& view : std::vector<std::shared_ptr<UIView>>(subviews_)) {
    const unsigned mask = view->autoresizingMask();
    if (!(mask & (UIViewAutoresizingFlexibleWidth |
                  UIViewAutoresizingFlexibleHeight))) {
      continue;
    }
    CGRect f = view->frame();
    if (mask & UIViewAutoresizingFlexibleWidth)
      f.size.width += dw;
    if (mask & UIViewAutoresizingFlexibleHeight)
      f.size.height += dh;
    view->setFrame(f);
  }
  layoutSubviews();
}

std::string UIView::DescribeSelf() const {
  std::string out = ClassName();
  out += " frame=" + UIFormatNumber(frame_.origin.x) + "," +
         UIFormatNumber(frame_.origin.y) + "," +
         UIFormatNumber(frame_.size.width) + "," +
         UIFormatNumber(frame_.size.height);
  if (hidden_)
    out += " hidden";
  if (alpha_ != 1)
    out += " alpha=" + UIFormatNumber(alpha_);
  if (background_color_)
    out += " background=" + Color(*background_color_);
  if (clips_to_bounds_)
    out += " clips";
  if (content_mode_ != UIViewContentModeScaleToFill)
    out += " content=" + std::to_string(content_mode_);
  if (autoresizing_mask_ != UIViewAutoresizingNone)
    out += " autoresizing=" + std::to_string(autoresizing_mask_);
  if (layer_.cornerRadius != 0)
    out += " corner=" + UIFormatNumber(layer_.cornerRadius);
  if (layer_.borderWidth != 0) {
    out += " border=" + UIFormatNumber(layer_.borderWidth) + "/" +
           Color(layer_.borderColor);
  }
  for (const auto& g : gestures_)
    out += std::string(" gesture=") + g->ClassName();
  return out;
}

UIViewController::UIViewController()
    : view_(std::make_shared<UIView>(UIScreenMainScreenBounds())) {}

UIViewController::~UIViewController() = default;

void UIViewController::presentViewController(
    const std::shared_ptr<UIViewController>& vc,
    bool animated) {
  presented_ = vc;
}

void UIViewController::dismissViewControllerAnimated(bool animated) {
  presented_.reset();
}

UIWindow::UIWindow(CGRect frame) : UIView(frame) {
  setHidden(true);
}

UIWindow::~UIWindow() = default;

void UIWindow::setRootViewController(
    const std::shared_ptr<UIViewController>& root) {
  if (root_ && root_->view())
    root_->view()->removeFromSuperview();
  root_ = root;
  if (root_) {
    root_->view()->setFrame(bounds());
    addSubview(root_->view());
  }
}

std::string UIWindow::DescribeSelf() const {
  return UIView::DescribeSelf() + " level=" + UIFormatNumber(level_) +
         (root_ ? " root" : "");
}

CGFloat UIScreenMainScreenScale() {
  return g_screen_scale;
}

void UIScreenSetMainScreenScale(CGFloat scale) {
  g_screen_scale = scale;
}

CGRect UIScreenMainScreenBounds() {
  return g_screen_bounds;
}

void UIScreenSetMainScreenBounds(CGRect bounds) {
  g_screen_bounds = bounds;
}

std::shared_ptr<UIWindow> UIApplicationDelegateWindow() {
  return g_delegate_window.lock();
}

void UIApplicationSetDelegateWindow(const std::shared_ptr<UIWindow>& window) {
  g_delegate_window = window;
}

void UIViewAnimateWithDuration(double duration,
                               const std::function<void()>& animations) {
  g_last_animation_duration = duration;
  if (animations)
    animations();
}

double UIViewLastAnimationDuration() {
  return g_last_animation_duration;
}

std::string UIViewDescribeTree(const UIView& view) {
  std::string out;
  Describe(view, 0, &out);
  return out;
}

}  // namespace zy_shim
