// Headless stand-in for the UIKit views the SDK's overlays build: geometry,
// colours, views with their subview order, windows, view controllers, the
// main screen's bounds, the app window and animations. Nothing is drawn;
// every property set is kept, so tests and tools can read what a screen
// would show, and UIViewDescribeTree gives it as text.
//
// Views are shared objects (std::shared_ptr), held strongly by their
// superview and weakly upward, as on the platform. Like UIKit, use them on
// the main thread only (the thread that drains the main queue); nothing
// here locks.
#ifndef SHIMS_UIKIT_UI_VIEW_H_
#define SHIMS_UIKIT_UI_VIEW_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shims/uikit/cg_geometry.h"

namespace zy_shim {

struct UIEdgeInsets {
  CGFloat top = 0;
  CGFloat left = 0;
  CGFloat bottom = 0;
  CGFloat right = 0;
};

// Components 0 to 1.
struct UIColor {
  CGFloat red = 0;
  CGFloat green = 0;
  CGFloat blue = 0;
  CGFloat alpha = 1;

  static UIColor colorWithRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    return UIColor{r, g, b, a};
  }
  static UIColor blackColor() { return UIColor{0, 0, 0, 1}; }
  static UIColor whiteColor() { return UIColor{1, 1, 1, 1}; }
  static UIColor greenColor() { return UIColor{0, 1, 0, 1}; }
  static UIColor clearColor() { return UIColor{0, 0, 0, 0}; }
  UIColor colorWithAlphaComponent(CGFloat a) const {
    return UIColor{red, green, blue, a};
  }
  bool operator==(const UIColor&) const = default;
};

struct UIFont {
  CGFloat pointSize = 17;
  static UIFont systemFontOfSize(CGFloat size) { return UIFont{size}; }
};

// The parts of CALayer the overlays set.
struct CALayer {
  CGFloat cornerRadius = 0;
  CGFloat borderWidth = 0;
  UIColor borderColor = UIColor::blackColor();
};

class UIGestureRecognizer;

// UIViewAutoresizing bits of the platform.
enum UIViewAutoresizing : unsigned {
  UIViewAutoresizingNone = 0,
  UIViewAutoresizingFlexibleWidth = 1 << 1,
  UIViewAutoresizingFlexibleHeight = 1 << 4,
};

// UIViewContentMode values of the platform (the first three).
enum UIViewContentMode : int {
  UIViewContentModeScaleToFill = 0,
  UIViewContentModeScaleAspectFit = 1,
  UIViewContentModeScaleAspectFill = 2,
};

class UIView : public std::enable_shared_from_this<UIView> {
 public:
  explicit UIView(CGRect frame = CGRect());
  UIView(const UIView&) = delete;
  UIView& operator=(const UIView&) = delete;
  virtual ~UIView();

  virtual const char* ClassName() const { return "UIView"; }

  CGRect frame() const { return frame_; }
  // A new size resizes the subviews with flexible width or height by the
  // change, then lays this view out at once (there is no run loop whose
  // next turn would do it).
  virtual void setFrame(CGRect frame);
  // Called after a size change; the default does nothing.
  virtual void layoutSubviews() {}
  // Called after `subview` was added or moved among the subviews; the
  // default does nothing.
  virtual void didAddSubview(const std::shared_ptr<UIView>& subview) {}
  UIViewContentMode contentMode() const { return content_mode_; }
  void setContentMode(UIViewContentMode mode) { content_mode_ = mode; }
  unsigned autoresizingMask() const { return autoresizing_mask_; }
  void setAutoresizingMask(unsigned mask) { autoresizing_mask_ = mask; }
  CGRect bounds() const { return CGRect{{0, 0}, frame_.size}; }
  CGPoint center() const;
  void setCenter(CGPoint center);

  const std::optional<UIColor>& backgroundColor() const {
    return background_color_;
  }
  void setBackgroundColor(std::optional<UIColor> color) {
    background_color_ = color;
  }
  CGFloat alpha() const { return alpha_; }
  void setAlpha(CGFloat alpha) { alpha_ = alpha; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool clipsToBounds() const { return clips_to_bounds_; }
  void setClipsToBounds(bool clips) { clips_to_bounds_ = clips; }
  bool isUserInteractionEnabled() const { return user_interaction_; }
  void setUserInteractionEnabled(bool on) { user_interaction_ = on; }
  CALayer& layer() { return layer_; }
  const CALayer& layer() const { return layer_; }

  // Subviews back to front.
  const std::vector<std::shared_ptr<UIView>>& subviews() const {
    return subviews_;
  }
  std::shared_ptr<UIView> superview() const { return superview_.lock(); }
  // Takes the view from its old superview and puts it in front.
  void addSubview(const std::shared_ptr<UIView>& view);
  void insertSubviewBelowSubview(const std::shared_ptr<UIView>& view,
                                 const std::shared_ptr<UIView>& sibling);
  void insertSubviewAboveSubview(const std::shared_ptr<UIView>& view,
                                 const std::shared_ptr<UIView>& sibling);
  void bringSubviewToFront(const std::shared_ptr<UIView>& view);
  void sendSubviewToBack(const std::shared_ptr<UIView>& view);
  void removeFromSuperview();

  void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& g);
  const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers()
      const {
    return gestures_;
  }

  // The properties of this view for UIViewDescribeTree, one line, no
  // newline; subclasses append theirs.
  virtual std::string DescribeSelf() const;

 private:
  void RemoveSubview(const UIView* view);
  void InsertAt(const std::shared_ptr<UIView>& view, size_t index);

  CGRect frame_;
  std::optional<UIColor> background_color_;
  CGFloat alpha_ = 1;
  bool hidden_ = false;
  bool clips_to_bounds_ = false;
  bool user_interaction_ = true;
  unsigned autoresizing_mask_ = UIViewAutoresizingNone;
  UIViewContentMode content_mode_ = UIViewContentModeScaleToFill;
  CALayer layer_;
  std::vector<std::shared_ptr<UIView>> subviews_;
  std::weak_ptr<UIView> superview_;
  std::vector<std::shared_ptr<UIGestureRecognizer>> gestures_;
};

class UIViewController : public std::enable_shared_from_this<UIViewController> {
 public:
  UIViewController();
  UIViewController(const UIViewController&) = delete;
  UIViewController& operator=(const UIViewController&) = delete;
  virtual ~UIViewController();

  const std::shared_ptr<UIView>& view() const { return view_; }
  const std::shared_ptr<UIViewController>& presentedViewController() const {
    return presented_;
  }
  void presentViewController(const std::shared_ptr<UIViewController>& vc,
                             bool animated);
  void dismissViewControllerAnimated(bool animated);

 private:
  std::shared_ptr<UIView> view_;
  std::shared_ptr<UIViewController> presented_;
};

// UIWindowLevel values of the platform.
using UIWindowLevel = CGFloat;
inline constexpr UIWindowLevel UIWindowLevelNormal = 0;
inline constexpr UIWindowLevel UIWindowLevelStatusBar = 1000;
inline constexpr UIWindowLevel UIWindowLevelAlert = 2000;

// A window starts hidden, as on the platform. Setting a root view
// controller puts its view in the window, filling it.
class UIWindow : public UIView {
 public:
  explicit UIWindow(CGRect frame = CGRect());
  ~UIWindow() override;

  const char* ClassName() const override { return "UIWindow"; }
  UIWindowLevel windowLevel() const { return level_; }
  void setWindowLevel(UIWindowLevel level) { level_ = level; }
  const std::shared_ptr<UIViewController>& rootViewController() const {
    return root_;
  }
  void setRootViewController(const std::shared_ptr<UIViewController>& root);
  std::string DescribeSelf() const override;

 private:
  UIWindowLevel level_ = UIWindowLevelNormal;
  std::shared_ptr<UIViewController> root_;
};

// [UIScreen mainScreen].bounds; 390 x 844 until the host sets it.
CGRect UIScreenMainScreenBounds();
// Linux only: the screen's size.
void UIScreenSetMainScreenBounds(CGRect bounds);
// [UIScreen mainScreen].scale: 1 until the host sets another (Linux only).
CGFloat UIScreenMainScreenScale();
void UIScreenSetMainScreenScale(CGFloat scale);

// [UIApplication sharedApplication].delegate.window: null until the host
// sets one (Linux only).
std::shared_ptr<UIWindow> UIApplicationDelegateWindow();
void UIApplicationSetDelegateWindow(const std::shared_ptr<UIWindow>& window);

// +[UIView animateWithDuration:animations:]: the animations run at once
// (their end state is what a test can see); the duration is kept.
void UIViewAnimateWithDuration(double duration,
                               const std::function<void()>& animations);
// The duration of the last animation; -1 before any.
double UIViewLastAnimationDuration();

// The view and its subviews, one line each, indented two spaces a level:
// "<Class> frame=x,y,w,h" and the properties that differ from a fresh
// view's; numbers as %g.
std::string UIViewDescribeTree(const UIView& view);

// %g of a number, for descriptions.
std::string UIFormatNumber(CGFloat value);

}  // namespace zy_shim

#endif  // SHIMS_UIKIT_UI_VIEW_H_
