#include "shims/uikit/ui_controls.h"

namespace zy_shim {

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

std::string Rgb(const UIColor& c) {
  return UIFormatNumber(c.red * 255) + "," + UIFormatNumber(c.green * 255) +
         "," + UIFormatNumber(c.blue * 255);
}

}  // namespace

std::string UILabel::DescribeSelf() const {
  return UIView::DescribeSelf() + " text=" + Quoted(text_) +
         " font=" + UIFormatNumber(font_.pointSize) +
         " color=" + Rgb(text_color_) +
         (alignment_ == NSTextAlignmentCenter ? " centred" : "") +
         (isUserInteractionEnabled() ? " interactive" : "");
}

UIButton::UIButton(CGRect frame)
    : UIView(frame), title_label_(std::make_shared<UILabel>()) {}

void UIButton::setTitleForState(const std::string& title,
                                UIControlState state) {
  titles_[state] = title;
  if (state == UIControlStateNormal)
    title_label_->setText(title);
}

std::string UIButton::titleForState(UIControlState state) const {
  auto it = titles_.find(state);
  return it == titles_.end() ? std::string() : it->second;
}

void UIButton::addTarget(std::function<void()> action, UIControlEvents events) {
  actions_.emplace_back(events, std::move(action));
}

void UIButton::sendActionsForControlEvents(UIControlEvents events) {
  // A copy: an action may add others.
  const auto actions = actions_;
  for (const auto& entry : actions) {
    if ((entry.first & events) && entry.second)
      entry.second();
  }
}

std::string UIButton::DescribeSelf() const {
  return UIView::DescribeSelf() +
         " title=" + Quoted(titleForState(UIControlStateNormal)) +
         " font=" + UIFormatNumber(title_label_->font().pointSize);
}

std::string UITextView::DescribeSelf() const {
  return UIView::DescribeSelf() + " bytes=" + std::to_string(text_.size()) +
         " font=" + UIFormatNumber(font_.pointSize) +
         " color=" + Rgb(text_color_) + (editable_ ? " editable" : "") +
         " inset=" + UIFormatNumber(inset_.top) + "," +
         UIFormatNumber(inset_.bottom);
}

UIGestureRecognizer::UIGestureRecognizer(
    std::function<void(UIGestureRecognizer*)> action)
    : action_(std::move(action)) {}

UIGestureRecognizer::~UIGestureRecognizer() = default;

void UIGestureRecognizer::InjectState(UIGestureRecognizerState state,
                                      CGPoint location) {
  state_ = state;
  location_ = location;
  if (action_)
    action_(this);
}

}  // namespace zy_shim
