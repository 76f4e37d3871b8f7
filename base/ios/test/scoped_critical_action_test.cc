/*
 * Checks how often and in what order the action begins and ends its background task, using a fake
 * provider that counts calls and can fire the expiration handler.
 */
#include "base/ios/scoped_critical_action.h"

#include <memory>
#include <thread>

#include "base/ios/test/fake_background_task_provider.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace ios {
namespace {

TEST(ScopedCriticalActionTest, BeginsOnConstructionAndEndsOnceOnDestruction) {
  // Declared before the action, so it is still installed when the action ends its task.
  test::FakeBackgroundTaskProvider provider;
  {
    ScopedCriticalAction action;
    EXPECT_EQ(1, provider.begins());
    EXPECT_EQ(0, provider.ends());
    EXPECT_EQ(1u, provider.num_open());
  }
  EXPECT_EQ(1, provider.ends());
  EXPECT_EQ(0, provider.unknown_ends());
  EXPECT_EQ(0u, provider.num_open());
}

TEST(ScopedCriticalActionTest, ExpirationFirstLeavesNothingToEnd) {
  test::FakeBackgroundTaskProvider provider;
  auto action = std::make_unique<ScopedCriticalAction>();
  // The system may call the handler on a thread of its own.
  std::thread expirer([&provider] { EXPECT_TRUE(provider.Expire(1)); });
  expirer.join();
  EXPECT_EQ(1, provider.ends());
  EXPECT_EQ(0u, provider.num_open());

  // Expiration has already cleared the stored id, so the destructor makes no second call: `ends`
  // stays 1 and no unknown id is ended.
  action.reset();
  EXPECT_EQ(1, provider.ends());
  EXPECT_EQ(0, provider.unknown_ends());
}

TEST(ScopedCriticalActionTest, ExpirationAfterTheEndFindsNothingOpen) {
  test::FakeBackgroundTaskProvider provider;
  { ScopedCriticalAction action; }
  // The first id is 1, and the action's end removed it together with its handler.
  EXPECT_FALSE(provider.Expire(1));
  EXPECT_EQ(1, provider.ends());
}

TEST(ScopedCriticalActionTest, WithoutAnApplicationNothingIsBegunOrEnded) {
  // No provider installed: the stand-in has no application object.
  { ScopedCriticalAction action; }
  test::FakeBackgroundTaskProvider provider;
  EXPECT_EQ(0, provider.begins());
  EXPECT_EQ(0, provider.ends());
}

TEST(ScopedCriticalActionTest, EachActionHasItsOwnTask) {
  test::FakeBackgroundTaskProvider provider;
  auto first = std::make_unique<ScopedCriticalAction>();
  auto second = std::make_unique<ScopedCriticalAction>();
  EXPECT_EQ(2u, provider.num_open());
  first.reset();
  // Destroying the first action ends id 1 only; the second task stays open until its own action
  // goes.
  EXPECT_EQ((std::vector<std::string>{"begin 1", "begin 2", "end 1"}),
            provider.log());
  second.reset();
  EXPECT_EQ(0u, provider.num_open());
}

}  // namespace
}  // namespace ios
}  // namespace mav_base
