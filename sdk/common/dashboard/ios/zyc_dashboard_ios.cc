/*
 * Keeps the dashboards' texts by id and shows them through a floating ball and a panel, both made
 * at the first show. Public methods wrap their work in a block for runInMainThread and return 0
 * without reporting its outcome, so the state is touched on the main thread only. Each change to
 * the data pushes a snapshot to the panel if there is one; until then the data waits here. A tap
 * on the ball toggles the panel.
 */
#include "sdk/common/dashboard/ios/zyc_dashboard_ios.h"

#include "mavel_base/log/log_message.h"
#include "shims/dispatch/dispatch.h"

namespace mavel {
namespace dashboard {

namespace {

constexpr char kLogFile[] = "sdk/common/dashboard/ios/ZyCDashboardiOS";

bool IsEmpty(const zy_shim::NSString& text) {
  return !text || text->empty();
}

// Gives nil a printable form, "(null)", so a log line can be built without testing the argument
// first.
std::string D(const zy_shim::NSString& text) {
  return zy_shim::NSStringDescription(text);
}

// Hidden, its presented controller dismissed, its root removed (which also
// lets the views it holds go).
void TakeDown(const std::shared_ptr<ZyCDashboardWindow>& window) {
  if (!window)
    return;
  window->setHidden(true);
  // The presented controller is reached through the root, so it has to be dismissed before the
  // root is cleared.
  if (const auto& root = window->rootViewController()) {
    if (root->presentedViewController())
      root->dismissViewControllerAnimated(false);
  }
  window->setRootViewController(nullptr);
}

}  // namespace

// static
std::shared_ptr<ZyCDashboardiOS> ZyCDashboardiOS::Create() {
  // Shared ownership is required: without it weak_from_this is empty and queued blocks would be
  // skipped.
  return std::make_shared<ZyCDashboardiOS>();
}

ZyCDashboardiOS::ZyCDashboardiOS() = default;

// Weak pointers to this object have expired by now, so runInMainThread could not do this work; the
// static helper needs only the windows.
ZyCDashboardiOS::~ZyCDashboardiOS() {
  if (floating_ball_)
    destoryContainerInMainThread(floating_ball_->containerWindow());
  if (dashboard_layout_view_)
    destoryContainerInMainThread(dashboard_layout_view_->containerWindow());
}

// Runs the block at once on the main thread and queues it from any other, so a main-thread call
// can overtake blocks queued earlier. Calls from one other thread keep their order. A queued block
// is dropped if the controller has gone, and otherwise holds it until the block ends.
void ZyCDashboardiOS::runInMainThread(
    std::function<void(ZyCDashboardiOS*)> block) {
  if (zy_shim::DispatchIsMainQueueThread()) {
    block(this);
    return;
  }
  std::weak_ptr<ZyCDashboardiOS> weak_self = weak_from_this();
  zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(),
                          [weak_self, block = std::move(block)] {
                            if (auto self = weak_self.lock())
                              block(self.get());
                          });
}

void ZyCDashboardiOS::printLog(const std::string& line) {
  // Every line: the dashboard is a developer's tool and its lines are few.
  mav_logging::LogConfig config = LogMessage::DefaultConfig();
  config.enabled = false;
  LogMessage(kLogFile, __LINE__, kLogMessageLevelInfo, nullptr,
             "printLog:", false, this, config)
          .stream()
      << line;
}

int ZyCDashboardiOS::showDashboard(bool show) {
  runInMainThread([show](ZyCDashboardiOS* self) {
    // Hiding what was never shown must not create the views, nor log a line.
    if (!show && !self->floating_ball_)
      return;
    self->printLog(std::string("showDashboard: ") + (show ? "1" : "0"));
    if (!self->floating_ball_)
      self->createFloatingBall();
    if (!self->dashboard_layout_view_)
      self->createDashboardLayoutView();
    self->floating_ball_->show(show);
    // onClickFloatingBall toggles, so it may be called only while the panel is visible; without
    // the test, a hide would open a closed panel.
    if (!show && !self->dashboard_layout_view_->containerWindow()->isHidden())
      self->onClickFloatingBall();
  });
  return 0;
}

int ZyCDashboardiOS::addDashboard(const zy_shim::NSString& id) {
  runInMainThread([id](ZyCDashboardiOS* self) {
    self->printLog("addDashboard: " + D(id));
    if (IsEmpty(id))
      return;
    // Replaces an existing entry, so adding an id again clears its status and log.
    self->dashboard_info_[*id] = std::make_shared<ZyCDashboardInfo>();
    self->PushSnapshot();
  });
  return 0;
}

int ZyCDashboardiOS::removeDashboard(const zy_shim::NSString& id) {
  runInMainThread([id](ZyCDashboardiOS* self) {
    self->printLog("removeDashboard: " + D(id));
    if (IsEmpty(id))
      return;
    // Erasing an unknown id changes nothing; the snapshot is pushed all the same.
    self->dashboard_info_.erase(*id);
    self->PushSnapshot();
  });
  return 0;
}

int ZyCDashboardiOS::removeAllDashboard() {
  runInMainThread([](ZyCDashboardiOS* self) {
    self->printLog("removeAllDashboard");
    self->dashboard_info_.clear();
    self->PushSnapshot();
  });
  return 0;
}

int ZyCDashboardiOS::setDashboard(const zy_shim::NSString& id,
                                  const zy_shim::NSString& status) {
  runInMainThread([id, status](ZyCDashboardiOS* self) {
    self->printLog("setStatus :" + D(id) + ", staus: " + D(status));
    // A nil status is ignored, but an empty one is stored and blanks the text.
    if (IsEmpty(id) || !status)
      return;
    ZyCDashboardInfo* info = self->Find(id);
    if (!info)
      return;
    info->setStatus(status);
    self->PushSnapshot();
  });
  return 0;
}

int ZyCDashboardiOS::appendDashboard(const zy_shim::NSString& id,
                                     const zy_shim::NSString& log) {
  runInMainThread([id, log](ZyCDashboardiOS* self) {
    self->printLog("appendLog: " + D(id) + ", log: " + D(log));
    // An empty log still counts as a line: after "a" the text becomes "a" and a line break.
    if (IsEmpty(id) || !log)
      return;
    ZyCDashboardInfo* info = self->Find(id);
    if (!info)
      return;
    info->setLog(log);
    self->PushSnapshot();
  });
  return 0;
}

// Reads through id unchecked, so callers rule out nil first. The pointer is good only until the
// entry is replaced or removed.
ZyCDashboardInfo* ZyCDashboardiOS::Find(const zy_shim::NSString& id) {
  auto it = dashboard_info_.find(*id);
  return it == dashboard_info_.end() ? nullptr : it->second.get();
}

void ZyCDashboardiOS::PushSnapshot() {
  if (dashboard_layout_view_)
    dashboard_layout_view_->updateDashboardInfo(dashboard_info_);
}

void ZyCDashboardiOS::createFloatingBall() {
  floating_ball_ = ZyCDashboardFloatingBall::defaultFloatingBall();
  // The controller owns the ball and the ball owns this callback, so a strong capture would close
  // a ring.
  std::weak_ptr<ZyCDashboardiOS> weak_self = weak_from_this();
  floating_ball_->setOnClick([weak_self] {
    if (auto self = weak_self.lock())
      self->onClickFloatingBall();
  });
}

void ZyCDashboardiOS::createDashboardLayoutView() {
  dashboard_layout_view_ = ZyCDashboardLayoutView::defaultLayoutView();
}

void ZyCDashboardiOS::onClickFloatingBall() {
  if (!dashboard_layout_view_)
    return;
  const bool hidden = dashboard_layout_view_->containerWindow()->isHidden();
  // Pushed before the panel is shown, so it opens with current data, including what was added
  // before it existed.
  PushSnapshot();
  dashboard_layout_view_->show(hidden);
}

void ZyCDashboardiOS::destoryContainer(
    const std::shared_ptr<ZyCDashboardWindow>& window) {
  TakeDown(window);
}

// static
void ZyCDashboardiOS::destoryContainerInMainThread(
    const std::shared_ptr<ZyCDashboardWindow>& window) {
  // The queued block holds the window by value, which keeps it alive after the controller that
  // owned the views has gone.
  if (zy_shim::DispatchIsMainQueueThread())
    TakeDown(window);
  else
    zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(),
                            [window] { TakeDown(window); });
}

}  // namespace dashboard
}  // namespace mavel
