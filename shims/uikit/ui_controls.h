// Headless stand-ins for the UIKit controls the SDK's overlays use: label,
// button, text view and the tap and pan gesture recognisers, with
// injectors (Linux only) that play the user's touches. Same rules as
// ui_view.h: main thread only, nothing drawn, every property kept.
#ifndef SHIMS_UIKIT_UI_CONTROLS_H_
#define SHIMS_UIKIT_UI_CONTROLS_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shims/uikit/ui_view.h"

namespace zy_shim {

enum NSTextAlignment : int {
  NSTextAlignmentLeft = 0,
  NSTextAlignmentCenter = 1,
  NSTextAlignmentRight = 2,
};

class UILabel : public UIView {
 public:
  explicit UILabel(CGRect frame = CGRect()) : UIView(frame) {
    setUserInteractionEnabled(false);
  }
  const char* ClassName() const override { return "UILabel"; }

  const std::string& text() const { return text_; }
  void setText(const std::string& text) { text_ = text; }
  NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment a) { alignment_ = a; }
  const UIFont& font() const { return font_; }
  void setFont(const UIFont& font) { font_ = font; }
  const UIColor& textColor() const { return text_color_; }
  void setTextColor(const UIColor& color) { text_color_ = color; }
  std::string DescribeSelf() const override;

 private:
  std::string text_;
  NSTextAlignment alignment_ = NSTextAlignmentLeft;
  UIFont font_;
  UIColor text_color_ = UIColor::blackColor();
};

enum UIControlState : unsigned { UIControlStateNormal = 0 };
enum UIControlEvents : unsigned { UIControlEventTouchUpInside = 1 << 6 };

class UIButton : public UIView {
 public:
  explicit UIButton(CGRect frame = CGRect());
  const char* ClassName() const override { return "UIButton"; }

  void setTitleForState(const std::string& title, UIControlState state);
  std::string titleForState(UIControlState state) const;
  // The title label (its font is what callers set).
  const std::shared_ptr<UILabel>& titleLabel() const { return title_label_; }
  // addTarget:action:forControlEvents:.
  void addTarget(std::function<void()> action, UIControlEvents events);
  // sendActionsForControlEvents: the injector of a touch.
  void sendActionsForControlEvents(UIControlEvents events);
  std::string DescribeSelf() const override;

 private:
  std::map<unsigned, std::string> titles_;
  std::shared_ptr<UILabel> title_label_;
  std::vector<std::pair<UIControlEvents, std::function<void()>>> actions_;
};

class UITextView : public UIView {
 public:
  explicit UITextView(CGRect frame = CGRect()) : UIView(frame) {}
  const char* ClassName() const override { return "UITextView"; }

  const std::string& text() const { return text_; }
  void setText(const std::string& text) { text_ = text; }
  const UIFont& font() const { return font_; }
  void setFont(const UIFont& font) { font_ = font; }
  const UIColor& textColor() const { return text_color_; }
  void setTextColor(const UIColor& color) { text_color_ = color; }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  const UIEdgeInsets& contentInset() const { return inset_; }
  void setContentInset(const UIEdgeInsets& inset) { inset_ = inset; }
  std::string DescribeSelf() const override;

 private:
  std::string text_;
  UIFont font_{12};
  UIColor text_color_ = UIColor::blackColor();
  bool editable_ = true;
  UIEdgeInsets inset_;
};

enum UIGestureRecognizerState : int {
  UIGestureRecognizerStatePossible = 0,
  UIGestureRecognizerStateBegan = 1,
  UIGestureRecognizerStateChanged = 2,
  UIGestureRecognizerStateEnded = 3,
  UIGestureRecognizerStateCancelled = 4,
};

class UIGestureRecognizer {
 public:
  // initWithTarget:action: — the action gets the recogniser.
  explicit UIGestureRecognizer(
      std::function<void(UIGestureRecognizer*)> action);
  virtual ~UIGestureRecognizer();
  virtual const char* ClassName() const = 0;

  UIGestureRecognizerState state() const { return state_; }
  std::shared_ptr<UIView> view() const { return view_.lock(); }
  bool delaysTouchesBegan() const { return delays_touches_began_; }
  void setDelaysTouchesBegan(bool on) { delays_touches_began_ = on; }
  bool cancelsTouchesInView() const { return cancels_touches_in_view_; }
  void setCancelsTouchesInView(bool on) { cancels_touches_in_view_ = on; }
  // The delegate's gestureRecognizer:shouldRecognizeSimultaneously...:
  // answer; no delegate answers no.
  std::function<bool()> shouldRecognizeSimultaneously;
  // The touch point in `view`'s coordinates. Injected points are in the
  // screen's, which here are the app window's too: the point is given
  // back as injected.
  CGPoint locationInView(const std::shared_ptr<UIView>& view) const {
    return location_;
  }

  // Linux only: one touch step at `location`, then the action.
  void InjectState(UIGestureRecognizerState state, CGPoint location);

 private:
  friend class UIView;
  void SetView(std::weak_ptr<UIView> view) { view_ = std::move(view); }

  std::function<void(UIGestureRecognizer*)> action_;
  UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
  std::weak_ptr<UIView> view_;
  bool delays_touches_began_ = false;
  bool cancels_touches_in_view_ = true;
  CGPoint location_;
};

class UITapGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  const char* ClassName() const override { return "UITapGestureRecognizer"; }
  // Linux only: a tap (the recogniser ends at once).
  void InjectTap() { InjectState(UIGestureRecognizerStateEnded, CGPoint()); }
};

class UIPinchGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  const char* ClassName() const override { return "UIPinchGestureRecognizer"; }
  // The scale since the pinch began, or since the action last set it.
  CGFloat scale() const { return scale_; }
  void setScale(CGFloat scale) { scale_ = scale; }
  // Linux only: the fingers now `factor` times as far apart as when the
  // scale was last set (1 at the start), then the action.
  void InjectPinch(UIGestureRecognizerState state, CGFloat factor) {
    scale_ *= factor;
    InjectState(state, CGPoint());
  }

 private:
  CGFloat scale_ = 1;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  const char* ClassName() const override { return "UIPanGestureRecognizer"; }
};

}  // namespace zy_shim

#endif  // SHIMS_UIKIT_UI_CONTROLS_H_
