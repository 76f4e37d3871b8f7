// Stand-in for UIKit's background tasks on Linux.
//
// An app asks for background time with a begin call that returns a task id
// and ends the time with that id; the system calls the expiration handler
// when the time runs out. Linux suspends no process, so the default
// provider begins nothing: it returns UIBackgroundTaskInvalid and drops the
// handler, as the platform does when there is no application object. A
// host or a test installs its own provider to see the calls.
//
// Every call is thread-safe; the installed provider must be too, and must
// outlive its installation.
#ifndef SHIMS_UIKIT_UI_APPLICATION_BACKGROUND_TASK_H_
#define SHIMS_UIKIT_UI_APPLICATION_BACKGROUND_TASK_H_

#include <functional>

namespace zy_shim {

// The platform's NSUInteger id; 0 is the invalid one.
using UIBackgroundTaskIdentifier = unsigned long;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

class UIApplicationBackgroundTaskProvider {
 public:
  virtual ~UIApplicationBackgroundTaskProvider() = default;

  // Opens a background task; UIBackgroundTaskInvalid when none is opened.
  // The provider keeps `expiration_handler` until the task ends.
  virtual UIBackgroundTaskIdentifier Begin(
      std::function<void()> expiration_handler) = 0;
  virtual void End(UIBackgroundTaskIdentifier identifier) = 0;
};

// -[UIApplication beginBackgroundTaskWithExpirationHandler:] on the shared
// application.
UIBackgroundTaskIdentifier
UIApplicationBeginBackgroundTaskWithExpirationHandler(
    std::function<void()> handler);
// -[UIApplication endBackgroundTask:].
void UIApplicationEndBackgroundTask(UIBackgroundTaskIdentifier identifier);

// Linux only: the provider the two calls use (not owned); null restores the
// default.
void SetUIApplicationBackgroundTaskProvider(
    UIApplicationBackgroundTaskProvider* provider);

}  // namespace zy_shim

#endif  // SHIMS_UIKIT_UI_APPLICATION_BACKGROUND_TASK_H_
