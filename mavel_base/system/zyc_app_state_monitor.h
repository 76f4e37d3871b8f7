// ZyCAppStateMonitor: the process-wide observer of the app's life cycle. It
// follows the platform's application and scene notifications, keeps two
// flags (in the foreground, active), polls every 2 s while the app is not
// active, and posts the engine's own notifications on the notification
// centre when a flag changes; the video components observe them to stop and
// resume their work.
//
// One shared instance lives from the first start() or sharedInstance()
// until the process ends. Its handlers and its timer run on the main queue
// (the platform delivers the application notifications there), and the
// flags change only there; the class getters may be called on any thread
// and read the flags without a lock (they are atomic).
#ifndef MAVEL_BASE_SYSTEM_ZYC_APP_STATE_MONITOR_H_
#define MAVEL_BASE_SYSTEM_ZYC_APP_STATE_MONITOR_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_notification_center.h"

namespace mavel {

// The engine's notification names that the video components subscribe to.
extern const char ZyCApplicationWillResignActive[];
extern const char ZyCApplicationDidBecomeActive[];

class ZyCAppStateMonitor
    : public std::enable_shared_from_this<ZyCAppStateMonitor> {
 public:
  static constexpr uint64_t kActivationCheckIntervalNs =
      2 * zy_shim::NSEC_PER_SEC;

  // Creates the shared instance, nothing more.
  static void start();
  static ZyCAppStateMonitor* sharedInstance();
  // The shared instance's flags.
  static bool isAppActive();
  static bool isAppInForeground();
  // Whether the platform says the app is active now.
  static bool checkAppActiveState();
  static bool isAnySceneActive();
  static bool isAnySceneInForeground();

  // A monitor of its own that subscribes and posts on `center` and checks
  // every `check_interval_ns` while inactive. It stops observing when
  // destroyed.
  static std::shared_ptr<ZyCAppStateMonitor> CreateForTesting(
      zy_shim::NSNotificationCenter* center,
      uint64_t check_interval_ns);

  ZyCAppStateMonitor(const ZyCAppStateMonitor&) = delete;
  ZyCAppStateMonitor& operator=(const ZyCAppStateMonitor&) = delete;
  ~ZyCAppStateMonitor();

  // The notification handlers; the notification is not read.
  void onAppEnterBackground(const zy_shim::NSNotification* notification);
  void onAppEnterForeground(const zy_shim::NSNotification* notification);
  void onAppResignActive(const zy_shim::NSNotification* notification);
  void onAppBecomeActive(const zy_shim::NSNotification* notification);

  void startActivationCheckTimer();
  void stopActivationCheckTimer();

  bool isInForeground() const;
  void setIsInForeground(bool in_foreground);
  bool isActive() const;
  void setIsActive(bool active);
  // Null while no check runs. On the main queue only.
  zy_shim::dispatch_source_t activationCheckTimer() const;

 private:
  ZyCAppStateMonitor(zy_shim::NSNotificationCenter* center,
                     uint64_t check_interval_ns);

  // Subscribes and queues the first check; needs the owning shared_ptr.
  void init();
  void post(const char* name);

  zy_shim::NSNotificationCenter* const center_;
  const uint64_t check_interval_ns_;
  std::vector<zy_shim::NSNotificationObserver> observers_;

  std::atomic<bool> is_in_foreground_{false};
  std::atomic<bool> is_active_{false};
  zy_shim::dispatch_source_t activation_check_timer_ = nullptr;
};

}  // namespace mavel

#endif  // MAVEL_BASE_SYSTEM_ZYC_APP_STATE_MONITOR_H_
