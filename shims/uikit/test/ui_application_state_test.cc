/*
 * Checks that injected application and scene transitions change the stored state and post the
 * matching notifications. The fixture listens on its own notification center and records names and
 * senders in order. Each case injects one transition, then compares both the recorded posts and
 * the state read back. State is process-wide and carries over from case to case, so the order of
 * the rows matters.
 */
#include "shims/uikit/ui_application_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zy_shim {
namespace {

class UIApplicationStateTest : public testing::Test {
 protected:
  void SetUp() override {
    // Reset before as well as after, so a test starts from the same state whatever ran earlier in
    // the process.
    UIApplicationResetStateForTesting();
    // Null name and null object filter nothing out, so an unexpected extra post shows up in the
    // lists too.
    center_.AddObserverForName(nullptr, nullptr,
                               [this](const NSNotification& n) {
                                 names_.push_back(n.name);
                                 senders_.push_back(n.object);
                               });
  }
  void TearDown() override { UIApplicationResetStateForTesting(); }

  NSNotificationCenter center_;
  std::vector<std::string> names_;
  std::vector<const void*> senders_;
};

TEST_F(UIApplicationStateTest, InjectorsMoveTheStateAndPostFromTheApp) {
  EXPECT_EQ(UIApplicationStateActive, UIApplicationSharedApplicationState());
  // The rows form one cycle: active, inactive, background, inactive, active. The terminate row
  // expects active only because the row before it left the application there.
  struct Case {
    void (*inject)(NSNotificationCenter*);
    UIApplicationState state;
    const char* name;
  } const kCases[] = {
      {&UIApplicationInjectWillResignActive, UIApplicationStateInactive,
       UIApplicationWillResignActiveNotification},
      {&UIApplicationInjectDidEnterBackground, UIApplicationStateBackground,
       UIApplicationDidEnterBackgroundNotification},
      {&UIApplicationInjectWillEnterForeground, UIApplicationStateInactive,
       UIApplicationWillEnterForegroundNotification},
      {&UIApplicationInjectDidBecomeActive, UIApplicationStateActive,
       UIApplicationDidBecomeActiveNotification},
      // The end of the application leaves its state as it was.
      {&UIApplicationInjectWillTerminate, UIApplicationStateActive,
       UIApplicationWillTerminateNotification},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the lists compare exactly with what one injection posted.
    names_.clear();
    senders_.clear();
    c.inject(&center_);
    EXPECT_EQ(c.state, UIApplicationSharedApplicationState());
    EXPECT_EQ(std::vector<std::string>{c.name}, names_);
    EXPECT_EQ(std::vector<const void*>{UIApplicationSharedApplication()},
              senders_);
  }
  // Setting the state directly posts nothing: the count is still the single terminate notification
  // from the last case.
  UIApplicationSetApplicationState(UIApplicationStateBackground);
  EXPECT_EQ(UIApplicationStateBackground,
            UIApplicationSharedApplicationState());
  EXPECT_EQ(1u, names_.size());
}

TEST_F(UIApplicationStateTest, SceneTransitionsPostEachStep) {
  // Index 0 starts in the background and index 1 unattached; the cases refer to scenes by these
  // positions.
  UIApplicationSetConnectedScenes(
      {UISceneActivationStateBackground, UISceneActivationStateUnattached});
  // `states` lists both scenes after the step, so a change to the wrong scene is caught. Going
  // from background to active passes through the foreground and expects two posts in order, while
  // entering the foreground inactive expects just the first. Moving to the state already held
  // expects none.
  struct Case {
    size_t index;
    UISceneActivationState to;
    std::vector<std::string> names;
    std::vector<UISceneActivationState> states;
  } const kCases[] = {
      {0,
       UISceneActivationStateForegroundActive,
       {UISceneWillEnterForegroundNotification, UISceneDidActivateNotification},
       {UISceneActivationStateForegroundActive,
        UISceneActivationStateUnattached}},
      {1,
       UISceneActivationStateForegroundInactive,
       {UISceneWillEnterForegroundNotification},
       {UISceneActivationStateForegroundActive,
        UISceneActivationStateForegroundInactive}},
      {0,
       UISceneActivationStateBackground,
       {UISceneWillDeactivateNotification,
        UISceneDidEnterBackgroundNotification},
       {UISceneActivationStateBackground,
        UISceneActivationStateForegroundInactive}},
      {0,
       UISceneActivationStateBackground,
       {},
       {UISceneActivationStateBackground,
        UISceneActivationStateForegroundInactive}},
      // Unknown scene and a target that is not a state to move to.
      {5,
       UISceneActivationStateForegroundActive,
       {},
       {UISceneActivationStateBackground,
        UISceneActivationStateForegroundInactive}},
      {1,
       UISceneActivationStateUnattached,
       {},
       {UISceneActivationStateBackground,
        UISceneActivationStateForegroundInactive}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.index << " -> " << c.to);
    names_.clear();
    senders_.clear();
    // Index 5 has no scene and must leave both states alone.
    UISceneInjectActivationState(c.index, c.to, &center_);
    EXPECT_EQ(c.names, names_);
    EXPECT_EQ(c.states, UIApplicationConnectedSceneActivationStates());
    // Scene posts must carry some sender other than the application, so observers can tell the two
    // apart.
    for (const void* sender : senders_)
      EXPECT_NE(UIApplicationSharedApplication(), sender);
  }
  // The application's own state is not the scenes'.
  EXPECT_EQ(UIApplicationStateActive, UIApplicationSharedApplicationState());
}

}  // namespace
}  // namespace zy_shim
