#include "shims/uikit/ui_application_state.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace zy_shim {

const char UIApplicationDidEnterBackgroundNotification[] =
    "UIApplicationDidEnterBackgroundNotification";
const char UIApplicationWillEnterForegroundNotification[] =
    "UIApplicationWillEnterForegroundNotification";
const char UIApplicationWillResignActiveNotification[] =
    "UIApplicationWillResignActiveNotification";
const char UIApplicationDidBecomeActiveNotification[] =
    "UIApplicationDidBecomeActiveNotification";
const char UIApplicationWillTerminateNotification[] =
    "UIApplicationWillTerminateNotification";
const char UISceneDidEnterBackgroundNotification[] =
    "UISceneDidEnterBackgroundNotification";
const char UISceneWillEnterForegroundNotification[] =
    "UISceneWillEnterForegroundNotification";
const char UISceneWillDeactivateNotification[] =
    "UISceneWillDeactivateNotification";
const char UISceneDidActivateNotification[] = "UISceneDidActivateNotification";

namespace {

struct Scene {
  UISceneActivationState state;
};

struct AppState {
  std::mutex mutex;
  UIApplicationState state = UIApplicationStateActive;
  // Scenes are kept by pointer: a scene's address is its sender identity.
  std::vector<std::unique_ptr<Scene>> scenes;
};

AppState& State() {
  static AppState* state = new AppState;
  return *state;
}

// Stands for the application object; only its address is used.
const char kSharedApplication = 0;

void Transition(UIApplicationState state,
                const char* name,
                NSNotificationCenter* center) {
  UIApplicationSetApplicationState(state);
  if (center)
    center->PostNotificationName(name, UIApplicationSharedApplication());
}

// The notification for one step between neighbouring activation states.
const char* SceneStepName(UISceneActivationState from,
                          UISceneActivationState to) {
  if (from == UISceneActivationStateBackground)
    return UISceneWillEnterForegroundNotification;
  if (from == UISceneActivationStateForegroundInactive) {
    return to == UISceneActivationStateForegroundActive
               ? UISceneDidActivateNotification
               : UISceneDidEnterBackgroundNotification;
  }
  return UISceneWillDeactivateNotification;
}

}  // namespace

const void* UIApplicationSharedApplication() {
  return &kSharedApplication;
}

UIApplicationState UIApplicationSharedApplicationState() {
  AppState& app = State();
  std::lock_guard<std::mutex> hold(app.mutex);
  return app.state;
}

std::vector<UISceneActivationState>
UIApplicationConnectedSceneActivationStates() {
  AppState& app = State();
  std::lock_guard<std::mutex> hold(app.mutex);
  std::vector<UISceneActivationState> states;
  for (const auto& scene : app.scenes)
    states.push_back(scene->state);
  return states;
}

void UIApplicationInjectWillResignActive(NSNotificationCenter* center) {
  Transition(UIApplicationStateInactive,
             UIApplicationWillResignActiveNotification, center);
}

void UIApplicationInjectDidEnterBackground(NSNotificationCenter* center) {
  Transition(UIApplicationStateBackground,
             UIApplicationDidEnterBackgroundNotification, center);
}

void UIApplicationInjectWillEnterForeground(NSNotificationCenter* center) {
  Transition(UIApplicationStateInactive,
             UIApplicationWillEnterForegroundNotification, center);
}

void UIApplicationInjectDidBecomeActive(NSNotificationCenter* center) {
  Transition(UIApplicationStateActive, UIApplicationDidBecomeActiveNotification,
             center);
}

void UIApplicationInjectWillTerminate(NSNotificationCenter* center) {
  if (center) {
    center->PostNotificationName(UIApplicationWillTerminateNotification,
                                 UIApplicationSharedApplication());
  }
}

void UIApplicationSetApplicationState(UIApplicationState state) {
  AppState& app = State();
  std::lock_guard<std::mutex> hold(app.mutex);
  app.state = state;
}

void UIApplicationSetConnectedScenes(
    const std::vector<UISceneActivationState>& states) {
  std::vector<std::unique_ptr<Scene>> scenes;
  for (UISceneActivationState state : states)
    scenes.push_back(std::make_unique<Scene>(Scene{state}));
  AppState& app = State();
  std::lock_guard<std::mutex> hold(app.mutex);
  app.scenes.swap(scenes);
}

void UISceneInjectActivationState(size_t index,
                                  UISceneActivationState state,
                                  NSNotificationCenter* center) {
  if (state < UISceneActivationStateForegroundActive ||
      state > UISceneActivationStateBackground) {
    return;
  }
  AppState& app = State();
  for (;;) {
    const void* sender;
    const char* name;
    {
      std::lock_guard<std::mutex> hold(app.mutex);
      if (index >= app.scenes.size())
        return;
      Scene* scene = app.scenes[index].get();
      if (scene->state == UISceneActivationStateUnattached)
        scene->state = UISceneActivationStateBackground;
      if (scene->state == state)
        return;
      // Lower numbers are further in front.
      const UISceneActivationState next = static_cast<UISceneActivationState>(
          scene->state + (state < scene->state ? -1 : 1));
      name = SceneStepName(scene->state, next);
      scene->state = next;
      sender = scene;
    }
    // Posted outside the lock: observers read the states.
    if (center)
      center->PostNotificationName(name, sender);
  }
}

void UIApplicationResetStateForTesting() {
  UIApplicationSetConnectedScenes({});
  UIApplicationSetApplicationState(UIApplicationStateActive);
}

}  // namespace zy_shim
