/*
 * Drives ZyCAppStateMonitor through simulated platform transitions and compares the names it
 * posts, its two flags and the presence of its polling timer. The fixture owns a notification
 * centre on which the platform's transitions are injected and the monitor's own names are
 * recorded. Work queued on the main queue, namely the first check and the timer's firings, runs
 * when a test drains that queue, so the tests decide when it happens. The simulated application
 * state and scenes are global and are reset around each test.
 */
#include "mavel_base/system/zyc_app_state_monitor.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "shims/dispatch/dispatch.h"
#include "shims/foundation/ns_notification_center.h"
#include "shims/uikit/ui_application_state.h"

namespace mavel {
namespace {

using Names = std::vector<std::string>;

constexpr char kDidEnterBackground[] = "ZyCApplicationDidEnterBackground";
constexpr char kWillEnterForeground[] = "ZyCApplicationWillEnterForeground";
constexpr char kWillResignActive[] = "ZyCApplicationWillResignActive";
constexpr char kDidBecomeActive[] = "ZyCApplicationDidBecomeActive";

// Short enough that the inactive polling is seen within a test.
constexpr uint64_t kTestCheckIntervalNs = 20 * zy_shim::NSEC_PER_MSEC;

// The test thread stands in for the main thread: it drains the main queue
// and injects the platform's transitions, on a centre of the test's own.
class ZyCAppStateMonitorTest : public ::testing::Test {
 protected:
  // The reset and the drain come before the recorder is added, so blocks left on the main queue by
  // earlier work run before this test starts recording.
  void SetUp() override {
    zy_shim::UIApplicationResetStateForTesting();
    zy_shim::DispatchMainQueueDrain();
    center_.AddObserverForName(nullptr, nullptr,
                               [this](const zy_shim::NSNotification& n) {
                                 // The observer is registered without a name, so it also sees the
                                 // platform's notifications injected on the same centre. rfind
                                 // with position 0 is a prefix test: it keeps names that begin
                                 // with "ZyC".
                                 if (n.name.rfind("ZyC", 0) == 0)
                                   posted_.push_back(n.name);
                               });
  }

  // The monitor goes first, which removes its observers and timer; the drain then runs what it had
  // queued, whose weak pointer no longer finds it.
  void TearDown() override {
    monitor_.reset();
    zy_shim::DispatchMainQueueDrain();
    zy_shim::UIApplicationResetStateForTesting();
  }

  void Start() {
    monitor_ =
        ZyCAppStateMonitor::CreateForTesting(&center_, kTestCheckIntervalNs);
  }

  // Drains the main queue until `count` names were posted or a second
  // passes.
  void DrainUntilPosted(size_t count) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // A timeout is not reported here: the loop just ends, and the caller's comparison of the
    // posted names fails.
    while (posted_.size() < count &&
           std::chrono::steady_clock::now() < deadline) {
      zy_shim::DispatchMainQueueDrainWait(10 * zy_shim::NSEC_PER_MSEC);
    }
  }

  // Swapping leaves posted_ empty, so each comparison covers only what was posted since the
  // previous call.
  Names TakePosted() {
    Names names;
    names.swap(posted_);
    return names;
  }

  // The monitor keeps a plain pointer to this centre and uses it in its destructor, so center_ is
  // declared before monitor_ and is destroyed after it.
  zy_shim::NSNotificationCenter center_;
  Names posted_;
  std::shared_ptr<ZyCAppStateMonitor> monitor_;
};

TEST_F(ZyCAppStateMonitorTest, FirstCheckOnTheMainQueuePostsDidBecomeActive) {
  Start();
  // Until the main queue runs the first check: in the foreground, inactive.
  EXPECT_TRUE(monitor_->isInForeground());
  EXPECT_FALSE(monitor_->isActive());
  EXPECT_TRUE(posted_.empty());

  // Runs the check that init() queued. It finds the app active, so it posts the name and leaves no
  // timer behind.
  zy_shim::DispatchMainQueueDrain();
  EXPECT_TRUE(monitor_->isActive());
  EXPECT_EQ(Names{kDidBecomeActive}, TakePosted());
  EXPECT_EQ(nullptr, monitor_->activationCheckTimer());
}

// The steps form one sequence, each starting from the state the previous one left. For example
// "background" follows "resign", so it posts one name only, and "foreground" leaves the app
// inactive with the timer still present until "active" removes it.
TEST_F(ZyCAppStateMonitorTest, TransitionsPostOnlyWhenAFlagChanges) {
  Start();
  zy_shim::DispatchMainQueueDrain();
  TakePosted();

  using Inject = void (*)(zy_shim::NSNotificationCenter*);
  struct Step {
    const char* what;
    Inject inject;
    Names posted;
    bool in_foreground;
    bool active;
    bool polling;
  } const kSteps[] = {
      {"already active",
       &zy_shim::UIApplicationInjectDidBecomeActive,
       {},
       true,
       true,
       false},
      {"resign",
       &zy_shim::UIApplicationInjectWillResignActive,
       {kWillResignActive},
       true,
       false,
       true},
      {"background",
       &zy_shim::UIApplicationInjectDidEnterBackground,
       {kDidEnterBackground},
       false,
       false,
       true},
      {"background again",
       &zy_shim::UIApplicationInjectDidEnterBackground,
       {},
       false,
       false,
       true},
      {"resign again",
       &zy_shim::UIApplicationInjectWillResignActive,
       {},
       false,
       false,
       true},
      {"foreground",
       &zy_shim::UIApplicationInjectWillEnterForeground,
       {kWillEnterForeground},
       true,
       false,
       true},
      {"active",
       &zy_shim::UIApplicationInjectDidBecomeActive,
       {kDidBecomeActive},
       true,
       true,
       false},
  };
  // The loop does not drain the main queue itself; the expected names come from the injected
  // notifications, not from a firing of the timer.
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    step.inject(&center_);
    EXPECT_EQ(step.posted, TakePosted());
    EXPECT_EQ(step.in_foreground, monitor_->isInForeground());
    EXPECT_EQ(step.active, monitor_->isActive());
    EXPECT_EQ(step.polling, monitor_->activationCheckTimer() != nullptr);
  }
}

TEST_F(ZyCAppStateMonitorTest, BackgroundFromActivePostsResignThenBackground) {
  Start();
  zy_shim::DispatchMainQueueDrain();
  TakePosted();
  zy_shim::UIApplicationInjectWillResignActive(&center_);
  zy_shim::UIApplicationInjectDidEnterBackground(&center_);
  EXPECT_EQ((Names{kWillResignActive, kDidEnterBackground}), TakePosted());
}

TEST_F(ZyCAppStateMonitorTest, SceneNotificationsReachTheSameHandlers) {
  zy_shim::UIApplicationSetConnectedScenes(
      {zy_shim::UISceneActivationStateForegroundActive});
  Start();
  zy_shim::DispatchMainQueueDrain();
  TakePosted();
  // Index 0 is the only scene set above. One change of its state yields two names here, resign
  // before background, and the way back yields foreground before active.
  zy_shim::UISceneInjectActivationState(
      0, zy_shim::UISceneActivationStateBackground, &center_);
  EXPECT_EQ((Names{kWillResignActive, kDidEnterBackground}), TakePosted());
  zy_shim::UISceneInjectActivationState(
      0, zy_shim::UISceneActivationStateForegroundActive, &center_);
  EXPECT_EQ((Names{kWillEnterForeground, kDidBecomeActive}), TakePosted());
}

// Covers the timer as a fallback for lost notifications, starting with a first check that finds
// the app inactive and so posts nothing.
TEST_F(ZyCAppStateMonitorTest, InactiveStartPollsUntilTheAppBecomesActive) {
  zy_shim::UIApplicationSetApplicationState(
      zy_shim::UIApplicationStateInactive);
  Start();
  zy_shim::DispatchMainQueueDrain();
  EXPECT_FALSE(monitor_->isActive());
  EXPECT_NE(nullptr, monitor_->activationCheckTimer());
  EXPECT_TRUE(posted_.empty());

  // The monitor learns of the background; then the app comes back without
  // a single notification, which only the polling sees.
  zy_shim::UIApplicationInjectDidEnterBackground(&center_);
  EXPECT_EQ(Names{kDidEnterBackground}, TakePosted());
  // A few firings while still in the background change nothing.
  for (int i = 0; i < 3; ++i)
    zy_shim::DispatchMainQueueDrainWait(kTestCheckIntervalNs);
  EXPECT_TRUE(posted_.empty());

  // Changes only the state that checkAppActiveState() reads and injects no notification. The next
  // firing sees it, calls both handlers and so posts two names.
  zy_shim::UIApplicationSetApplicationState(zy_shim::UIApplicationStateActive);
  DrainUntilPosted(2);
  EXPECT_EQ((Names{kWillEnterForeground, kDidBecomeActive}), TakePosted());
  EXPECT_TRUE(monitor_->isInForeground());
  EXPECT_TRUE(monitor_->isActive());
  EXPECT_EQ(nullptr, monitor_->activationCheckTimer());

  // The timer is gone: nothing more arrives.
  zy_shim::DispatchMainQueueDrainWait(3 * kTestCheckIntervalNs);
  EXPECT_TRUE(posted_.empty());
}

// The monitor starts with its foreground flag set, so when polling finds the app active, the
// foreground handler returns early and a single name is posted.
TEST_F(ZyCAppStateMonitorTest,
       PollingWhileInForegroundPostsOnlyDidBecomeActive) {
  zy_shim::UIApplicationSetApplicationState(
      zy_shim::UIApplicationStateInactive);
  Start();
  zy_shim::DispatchMainQueueDrain();
  zy_shim::UIApplicationSetApplicationState(zy_shim::UIApplicationStateActive);
  DrainUntilPosted(1);
  // DrainUntilPosted returns as soon as one name is there; two more intervals, 40 ms, give a
  // surplus name time to appear before the comparison.
  zy_shim::DispatchMainQueueDrainWait(2 * kTestCheckIntervalNs);
  EXPECT_EQ(Names{kDidBecomeActive}, TakePosted());
}

// Exercises the static queries, which read the platform's state directly and need no monitor. An
// inactive app with one background and one active scene counts as active, while a scene that is in
// the foreground but inactive counts for isAnySceneInForeground() alone.
TEST_F(ZyCAppStateMonitorTest, ActiveSceneCountsAsActiveApp) {
  struct Case {
    zy_shim::UIApplicationState app;
    std::vector<zy_shim::UISceneActivationState> scenes;
    bool active;
    bool any_scene_active;
    bool any_scene_in_foreground;
  } const kCases[] = {
      {zy_shim::UIApplicationStateActive, {}, true, false, false},
      {zy_shim::UIApplicationStateInactive, {}, false, false, false},
      {zy_shim::UIApplicationStateInactive,
       {zy_shim::UISceneActivationStateBackground,
        zy_shim::UISceneActivationStateForegroundActive},
       true,
       true,
       true},
      {zy_shim::UIApplicationStateBackground,
       {zy_shim::UISceneActivationStateForegroundInactive},
       false,
       false,
       true},
      {zy_shim::UIApplicationStateBackground,
       {zy_shim::UISceneActivationStateUnattached,
        zy_shim::UISceneActivationStateBackground},
       false,
       false,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.app << " " << c.scenes.size());
    zy_shim::UIApplicationSetApplicationState(c.app);
    zy_shim::UIApplicationSetConnectedScenes(c.scenes);
    EXPECT_EQ(c.active, ZyCAppStateMonitor::checkAppActiveState());
    EXPECT_EQ(c.any_scene_active, ZyCAppStateMonitor::isAnySceneActive());
    EXPECT_EQ(c.any_scene_in_foreground,
              ZyCAppStateMonitor::isAnySceneInForeground());
  }
}

// The first monitor is destroyed while its timer exists, the second while its first check is still
// queued.
TEST_F(ZyCAppStateMonitorTest, DestroyedMonitorIgnoresLateWork) {
  zy_shim::UIApplicationSetApplicationState(
      zy_shim::UIApplicationStateInactive);
  Start();
  zy_shim::DispatchMainQueueDrain();
  ASSERT_NE(nullptr, monitor_->activationCheckTimer());
  monitor_.reset();
  // Gone: no observer, no timer, and a first check still queued by another
  // monitor finds nobody.
  Start();
  monitor_.reset();
  // With the app active, a first check or a timer firing that still reached a monitor would post a
  // name, so the empty list at the end is a real test.
  zy_shim::UIApplicationSetApplicationState(zy_shim::UIApplicationStateActive);
  zy_shim::UIApplicationInjectWillResignActive(&center_);
  zy_shim::DispatchMainQueueDrainWait(3 * kTestCheckIntervalNs);
  EXPECT_TRUE(posted_.empty());
}

}  // namespace
}  // namespace mavel
