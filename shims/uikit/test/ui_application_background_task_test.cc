/*
 * Checks that background task calls do nothing without a provider and are forwarded while one is
 * installed. A recording provider keeps what it receives, which lets the test fire the expiration
 * handler itself. The installed provider is process-wide, so the test that sets it also resets it.
 */
#include "shims/uikit/ui_application_background_task.h"

#include <functional>
#include <utility>

#include "gtest/gtest.h"

namespace zy_shim {
namespace {

class RecordingProvider : public UIApplicationBackgroundTaskProvider {
 public:
  UIBackgroundTaskIdentifier Begin(std::function<void()> handler) override {
    handler_ = std::move(handler);
    // A fixed identifier the test can recognise when it comes back from begin and again in End.
    return 7;
  }
  void End(UIBackgroundTaskIdentifier identifier) override {
    ended_ = identifier;
  }

  std::function<void()> handler_;
  UIBackgroundTaskIdentifier ended_ = UIBackgroundTaskInvalid;
};

TEST(UIApplicationBackgroundTaskTest, DefaultBeginsNothing) {
  bool called = false;
  EXPECT_EQ(UIBackgroundTaskInvalid,
            UIApplicationBeginBackgroundTaskWithExpirationHandler(
                [&called] { called = true; }));
  UIApplicationEndBackgroundTask(UIBackgroundTaskInvalid);
  EXPECT_FALSE(called);
}

TEST(UIApplicationBackgroundTaskTest, InstalledProviderGetsTheCallsUntilReset) {
  RecordingProvider provider;
  SetUIApplicationBackgroundTaskProvider(&provider);
  bool expired = false;
  EXPECT_EQ(7u, UIApplicationBeginBackgroundTaskWithExpirationHandler(
                    [&expired] { expired = true; }));
  ASSERT_TRUE(provider.handler_);
  provider.handler_();
  EXPECT_TRUE(expired);
  UIApplicationEndBackgroundTask(7);
  EXPECT_EQ(7u, provider.ended_);

  // Resetting before the local `provider` is destroyed leaves no pointer to it behind. Ending 9
  // afterwards must not reach it, so `ended_` stays 7.
  SetUIApplicationBackgroundTaskProvider(nullptr);
  EXPECT_EQ(UIBackgroundTaskInvalid,
            UIApplicationBeginBackgroundTaskWithExpirationHandler([] {}));
  UIApplicationEndBackgroundTask(9);
  EXPECT_EQ(7u, provider.ended_);
}

}  // namespace
}  // namespace zy_shim
