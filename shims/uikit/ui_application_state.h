// Stand-in for UIKit's application life cycle on Linux: the shared
// application's state, the activation states of its connected scenes, and
// the platform's application and scene notifications.
//
// A Linux process has no system that moves it between foreground and
// background, so the host (or a test) does: each injector changes the state
// the way the platform would and posts the matching notification on the
// given centre (the default centre unless one is passed), on the calling
// thread. The host calls them on the thread that serves the main queue, where
// the platform delivers these notifications. The application starts active,
// with no connected scenes.
//
// Process-wide state; every call may be made from any thread.
#ifndef SHIMS_UIKIT_UI_APPLICATION_STATE_H_
#define SHIMS_UIKIT_UI_APPLICATION_STATE_H_

#include <stddef.h>

#include <vector>

#include "shims/foundation/ns_notification_center.h"

namespace zy_shim {

// The platform's numbers.
enum UIApplicationState : long {
  UIApplicationStateActive = 0,
  UIApplicationStateInactive = 1,
  UIApplicationStateBackground = 2,
};

enum UISceneActivationState : long {
  UISceneActivationStateUnattached = -1,
  UISceneActivationStateForegroundActive = 0,
  UISceneActivationStateForegroundInactive = 1,
  UISceneActivationStateBackground = 2,
};

// The notification names, with the platform's texts.
extern const char UIApplicationDidEnterBackgroundNotification[];
extern const char UIApplicationWillEnterForegroundNotification[];
extern const char UIApplicationWillResignActiveNotification[];
extern const char UIApplicationDidBecomeActiveNotification[];
extern const char UIApplicationWillTerminateNotification[];
extern const char UISceneDidEnterBackgroundNotification[];
extern const char UISceneWillEnterForegroundNotification[];
extern const char UISceneWillDeactivateNotification[];
extern const char UISceneDidActivateNotification[];

// [UIApplication sharedApplication]: the sender of the application
// notifications.
const void* UIApplicationSharedApplication();
// [UIApplication sharedApplication].applicationState.
UIApplicationState UIApplicationSharedApplicationState();
// The activationState of each of [UIApplication
// sharedApplication].connectedScenes.
std::vector<UISceneActivationState>
UIApplicationConnectedSceneActivationStates();

// ---- Linux only: what the platform's system would do. ----

// Active -> inactive; posts UIApplicationWillResignActiveNotification.
void UIApplicationInjectWillResignActive(
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());
// -> background; posts UIApplicationDidEnterBackgroundNotification.
void UIApplicationInjectDidEnterBackground(
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());
// Background -> inactive; posts UIApplicationWillEnterForegroundNotification.
void UIApplicationInjectWillEnterForeground(
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());
// -> active; posts UIApplicationDidBecomeActiveNotification.
void UIApplicationInjectDidBecomeActive(
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());
// The application is about to end; posts
// UIApplicationWillTerminateNotification (the state is left as it is). The
// host calls it as it ends, on the thread that serves the main queue.
void UIApplicationInjectWillTerminate(
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());
// Changes the state without any notification.
void UIApplicationSetApplicationState(UIApplicationState state);

// Replaces the connected scenes (no notification).
void UIApplicationSetConnectedScenes(
    const std::vector<UISceneActivationState>& states);
// Moves connected scene `index` to `state` one step at a time (background,
// foreground inactive, foreground active), posting for each step, with the
// scene as sender: UISceneWillEnterForegroundNotification,
// UISceneDidActivateNotification, UISceneWillDeactivateNotification or
// UISceneDidEnterBackgroundNotification. An unattached scene first becomes
// a background one without a notification. Unknown indexes and an
// unattached target are ignored.
void UISceneInjectActivationState(
    size_t index,
    UISceneActivationState state,
    NSNotificationCenter* center = NSNotificationCenter::DefaultCenter());

// Back to an active application without scenes.
void UIApplicationResetStateForTesting();

}  // namespace zy_shim

#endif  // SHIMS_UIKIT_UI_APPLICATION_STATE_H_
