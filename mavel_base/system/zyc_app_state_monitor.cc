/*
 * Turns the platform's application and scene notifications into two flags, in foreground and
 * active, and posts the monitor's own names on the same centre. Each handler returns early if its
 * flag already has the new value, so an application notification and a scene notification for the
 * same transition give one post. While the app is inactive, a timer on the main queue polls the
 * platform and calls the same handlers if a notification was missed. Creation has two steps: a
 * shared_ptr must own the object before init() takes weak references to it.
 */
#include "mavel_base/system/zyc_app_state_monitor.h"

#include <utility>

#include "base/logging.h"
#include "shims/uikit/ui_application_state.h"

namespace mavel {

const char ZyCApplicationWillResignActive[] = "ZyCApplicationWillResignActive";
const char ZyCApplicationDidBecomeActive[] = "ZyCApplicationDidBecomeActive";

namespace {

constexpr char kDidEnterBackground[] = "ZyCApplicationDidEnterBackground";
constexpr char kWillEnterForeground[] = "ZyCApplicationWillEnterForeground";

}  // namespace

// static
void ZyCAppStateMonitor::start() {
  sharedInstance();
}

// static
ZyCAppStateMonitor* ZyCAppStateMonitor::sharedInstance() {
  // dispatch_once needs a token with static storage that starts at zero. Concurrent first callers
  // wait until the block is done, so none of them gets a monitor whose init() has not run.
  static zy_shim::dispatch_once_t once = 0;
  // Never destroyed: the platform's notifications and the timer may arrive
  // until the process ends.
  static std::shared_ptr<ZyCAppStateMonitor>* instance = nullptr;
  zy_shim::dispatch_once(&once, [] {
    instance = new std::shared_ptr<ZyCAppStateMonitor>(
        new ZyCAppStateMonitor(zy_shim::NSNotificationCenter::DefaultCenter(),
                               kActivationCheckIntervalNs));
    (*instance)->init();
  });
  return instance->get();
}

// static
bool ZyCAppStateMonitor::isAppActive() {
  return sharedInstance()->isActive();
}

// static
bool ZyCAppStateMonitor::isAppInForeground() {
  return sharedInstance()->isInForeground();
}

// static
bool ZyCAppStateMonitor::checkAppActiveState() {
  // The application's own state is asked first; the scenes matter only when it is not active. An
  // inactive app with one active scene therefore still counts as active.
  if (zy_shim::UIApplicationSharedApplicationState() ==
      zy_shim::UIApplicationStateActive) {
    return true;
  }
  return isAnySceneActive();
}

// The platform has scenes from OS 13 on; this one always has them.
// static
bool ZyCAppStateMonitor::isAnySceneActive() {
  for (zy_shim::UISceneActivationState state :
       zy_shim::UIApplicationConnectedSceneActivationStates()) {
    if (state == zy_shim::UISceneActivationStateForegroundActive)
      return true;
  }
  return false;
}

// static
bool ZyCAppStateMonitor::isAnySceneInForeground() {
  for (zy_shim::UISceneActivationState state :
       zy_shim::UIApplicationConnectedSceneActivationStates()) {
    if (state == zy_shim::UISceneActivationStateForegroundActive ||
        state == zy_shim::UISceneActivationStateForegroundInactive) {
      return true;
    }
  }
  return false;
}

// static
std::shared_ptr<ZyCAppStateMonitor> ZyCAppStateMonitor::CreateForTesting(
    zy_shim::NSNotificationCenter* center,
    uint64_t check_interval_ns) {
  // The caller owns the monitor, and the centre must outlive it because the destructor still calls
  // the centre.
  std::shared_ptr<ZyCAppStateMonitor> monitor(
      new ZyCAppStateMonitor(center, check_interval_ns));
  monitor->init();
  return monitor;
}

ZyCAppStateMonitor::ZyCAppStateMonitor(zy_shim::NSNotificationCenter* center,
                                       uint64_t check_interval_ns)
    : center_(center), check_interval_ns_(check_interval_ns) {}

ZyCAppStateMonitor::~ZyCAppStateMonitor() {
  for (zy_shim::NSNotificationObserver observer : observers_)
    center_->RemoveObserver(observer);
  stopActivationCheckTimer();
}

// Subscribes first, then assumes the foreground, and leaves the active state to a check queued on
// the main queue. Until that check or a notification arrives, the monitor reports foreground and
// inactive.
void ZyCAppStateMonitor::init() {
  using Handler =
      void (ZyCAppStateMonitor::*)(const zy_shim::NSNotification* notification);
  // The application's notifications, then the scenes' in the same handler
  // order.
  const struct {
    const char* name;
    Handler handler;
  } kSubscriptions[] = {
      {zy_shim::UIApplicationDidEnterBackgroundNotification,
       &ZyCAppStateMonitor::onAppEnterBackground},
      {zy_shim::UIApplicationWillEnterForegroundNotification,
       &ZyCAppStateMonitor::onAppEnterForeground},
      {zy_shim::UIApplicationWillResignActiveNotification,
       &ZyCAppStateMonitor::onAppResignActive},
      {zy_shim::UIApplicationDidBecomeActiveNotification,
       &ZyCAppStateMonitor::onAppBecomeActive},
      {zy_shim::UISceneDidEnterBackgroundNotification,
       &ZyCAppStateMonitor::onAppEnterBackground},
      {zy_shim::UISceneWillEnterForegroundNotification,
       &ZyCAppStateMonitor::onAppEnterForeground},
      {zy_shim::UISceneWillDeactivateNotification,
       &ZyCAppStateMonitor::onAppResignActive},
      {zy_shim::UISceneDidActivateNotification,
       &ZyCAppStateMonitor::onAppBecomeActive},
  };
  // A strong reference in the callbacks would let the centre keep the monitor alive, and the
  // destructor that removes the observers would never run. Locking the weak one also keeps the
  // monitor alive for the length of a callback.
  const std::weak_ptr<ZyCAppStateMonitor> weak_self = weak_from_this();
  for (const auto& subscription : kSubscriptions) {
    const Handler handler = subscription.handler;
    observers_.push_back(center_->AddObserverForName(
        subscription.name, nullptr,
        [weak_self, handler](const zy_shim::NSNotification& notification) {
          if (std::shared_ptr<ZyCAppStateMonitor> self = weak_self.lock())
            ((*self).*handler)(&notification);
        }));
  }

  setIsInForeground(true);

  // Queued rather than called, so on the main thread the code that creates the monitor can still
  // add its own observers before the first post.
  zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(), [weak_self] {
    std::shared_ptr<ZyCAppStateMonitor> self = weak_self.lock();
    if (!self)
      return;
    self->setIsActive(checkAppActiveState());
    if (!self->isActive()) {
      self->startActivationCheckTimer();
    } else {
      self->stopActivationCheckTimer();
      self->post(ZyCApplicationDidBecomeActive);
    }
  });
}

void ZyCAppStateMonitor::onAppEnterBackground(
    const zy_shim::NSNotification* notification) {
  if (!isInForeground())
    return;
  // The flag changes before the post, here and in the other handlers, so an observer that queries
  // the monitor from its callback sees the new state. The active flag is not touched here.
  setIsInForeground(false);
  LOG(INFO) << "AppState: Background";
  post(kDidEnterBackground);
}

void ZyCAppStateMonitor::onAppEnterForeground(
    const zy_shim::NSNotification* notification) {
  if (isInForeground())
    return;
  setIsInForeground(true);
  LOG(INFO) << "AppState: Foreground";
  post(kWillEnterForeground);
}

void ZyCAppStateMonitor::onAppResignActive(
    const zy_shim::NSNotification* notification) {
  if (!isActive())
    return;
  setIsActive(false);
  // Polling lasts as long as the app is inactive, in the background too, until onAppBecomeActive
  // stops it.
  startActivationCheckTimer();
  LOG(INFO) << "AppState: Inactive";
  post(ZyCApplicationWillResignActive);
}

// Reached from a notification or from the timer, which passes null; the handlers do not read the
// argument.
void ZyCAppStateMonitor::onAppBecomeActive(
    const zy_shim::NSNotification* notification) {
  if (isActive())
    return;
  setIsActive(true);
  stopActivationCheckTimer();
  LOG(INFO) << "AppState: Active";
  post(ZyCApplicationDidBecomeActive);
}

void ZyCAppStateMonitor::startActivationCheckTimer() {
  // At most one timer exists, so a second start keeps the running one.
  if (activation_check_timer_)
    return;
  zy_shim::dispatch_source_t timer =
      zy_shim::dispatch_source_create(zy_shim::DISPATCH_SOURCE_TYPE_TIMER, 0, 0,
                                      zy_shim::dispatch_get_main_queue());
  // The first firing is due at once, later ones every check_interval_ns_, with no leeway asked
  // for.
  zy_shim::dispatch_source_set_timer(timer, zy_shim::DISPATCH_TIME_NOW,
                                     check_interval_ns_, 0);
  const std::weak_ptr<ZyCAppStateMonitor> weak_self = weak_from_this();
  zy_shim::dispatch_source_set_event_handler(timer, [weak_self] {
    std::shared_ptr<ZyCAppStateMonitor> self = weak_self.lock();
    if (!self || !checkAppActiveState())
      return;
    // Foreground goes before active, so observers get the names in the platform's order. If the
    // app never left the foreground, this call returns early and only the active name is posted.
    self->onAppEnterForeground(nullptr);
    // Stops the timer.
    self->onAppBecomeActive(nullptr);
  });
  activation_check_timer_ = timer;
  // A dispatch source is created suspended, so nothing fires until the handler is set and the
  // pointer is stored.
  zy_shim::dispatch_resume(timer);
}

// May run inside the timer's own handler: cancelling prevents further firings but does not
// interrupt the current one. The release gives back the reference from dispatch_source_create, and
// the null lets a later start create a new timer.
void ZyCAppStateMonitor::stopActivationCheckTimer() {
  if (!activation_check_timer_)
    return;
  zy_shim::dispatch_source_cancel(activation_check_timer_);
  zy_shim::dispatch_release(activation_check_timer_);
  activation_check_timer_ = nullptr;
}

bool ZyCAppStateMonitor::isInForeground() const {
  // The flags are atomic, so they can be read on any thread without a lock. Relaxed order means
  // that a read says nothing about other data written around the change.
  return is_in_foreground_.load(std::memory_order_relaxed);
}

void ZyCAppStateMonitor::setIsInForeground(bool in_foreground) {
  is_in_foreground_.store(in_foreground, std::memory_order_relaxed);
}

bool ZyCAppStateMonitor::isActive() const {
  return is_active_.load(std::memory_order_relaxed);
}

void ZyCAppStateMonitor::setIsActive(bool active) {
  is_active_.store(active, std::memory_order_relaxed);
}

zy_shim::dispatch_source_t ZyCAppStateMonitor::activationCheckTimer() const {
  return activation_check_timer_;
}

void ZyCAppStateMonitor::post(const char* name) {
  center_->PostNotificationName(name, nullptr);
}

}  // namespace mavel
