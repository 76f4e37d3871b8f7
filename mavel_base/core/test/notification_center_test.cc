/*
 * Checks how NotificationCenter files, calls and removes subscriptions. A subscription is filed
 * under a topic and a name, holds a std::function and is tied to an owner, whose lifetime decides
 * whether it is still called. The fixture's helpers use one callback type and write each call into
 * calls_ as text, so a test can compare who was called, in what order and with which argument. The
 * owners are shared_ptr<int> whose number is irrelevant; what counts is which object it is and
 * whether it is alive.
 */
#include "mavel_base/core/notification_center.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace core {
namespace {

using Callback = std::function<void(const std::string&)>;

const NotificationId kTopic = NotificationId::kVideoDecoderEvent;

class NotificationCenterTest : public testing::Test {
 protected:
  // Files a callback that appends "<tag>:<argument>" to the calls.
  void Subscribe(const std::shared_ptr<int>& owner,
                 const std::string& tag,
                 const std::string& name = "") {
    center_.SubscribeEvent(kTopic, name, Location(__FILE__, __LINE__), owner,
                           Callback([this, tag](const std::string& argument) {
                             // The tag is captured by copy because the callback outlives the
                             // Subscribe call, whose argument is often a temporary string.
                             calls_.push_back(tag + ":" + argument);
                           }));
  }
  void Broadcast(const std::string& argument, const std::string& name = "") {
    // The callback type can't be deduced from the argument, so it is named here; it has to match
    // the type used in Subscribe or nothing is called.
    center_.BroadcastEvent<Callback>(kTopic, name, argument);
  }

  NotificationCenter center_;
  std::vector<std::string> calls_;
};

TEST_F(NotificationCenterTest, EventKeyIsIdUnderscoreName) {
  // The underscore stays even when the name is empty.
  EXPECT_EQ("56_", NotificationCenter::GenerateEventId(
                       NotificationId::kQueueAbnormal, ""));
  EXPECT_EQ("53_remote", NotificationCenter::GenerateEventId(
                             NotificationId::kVideoDecoderError, "remote"));
}

TEST_F(NotificationCenterTest, BroadcastReachesOnlyLiveOwners) {
  Broadcast("nobody");
  EXPECT_TRUE(calls_.empty());

  auto dead = std::make_shared<int>(0);
  Subscribe(dead, "dead");
  // The subscription doesn't keep its owner alive, so this reset really ends the owner's life.
  dead.reset();
  Broadcast("gone");
  EXPECT_TRUE(calls_.empty());

  auto live = std::make_shared<int>(0);
  Subscribe(live, "live");
  Broadcast("x");
  EXPECT_EQ((std::vector<std::string>{"live:x"}), calls_);
  // The dead owner's subscription is skipped, not removed.
  EXPECT_EQ(2u, center_.ObserverCountForTesting(kTopic, ""));
}

TEST_F(NotificationCenterTest, OneOwnerTwiceIsCalledTwiceAndRemovedTogether) {
  auto owner = std::make_shared<int>(0);
  auto other = std::make_shared<int>(0);
  Subscribe(owner, "first");
  Subscribe(other, "other");
  Subscribe(owner, "second");
  Broadcast("a");
  // Calls follow the order of subscription and aren't grouped by owner.
  EXPECT_EQ((std::vector<std::string>{"first:a", "other:a", "second:a"}),
            calls_);

  // A single call takes out both of the owner's subscriptions and leaves the one between them.
  center_.UnsubscribeEvent(kTopic, "", owner);
  calls_.clear();
  Broadcast("b");
  EXPECT_EQ((std::vector<std::string>{"other:b"}), calls_);

  center_.UnsubscribeEvent(kTopic, "", other);
  EXPECT_EQ(0u, center_.ObserverCountForTesting(kTopic, ""));
}

TEST_F(NotificationCenterTest, UnsubscribeByDeadOwnerRemovesNothing) {
  auto owner = std::make_shared<int>(0);
  std::weak_ptr<int> weak = owner;
  Subscribe(owner, "a");
  owner.reset();
  // An expired weak pointer can't be turned back into an owner, so there is nothing to match and
  // the entry stays.
  center_.UnsubscribeEvent(kTopic, "", weak);
  EXPECT_EQ(1u, center_.ObserverCountForTesting(kTopic, ""));

  // Any live owner's removal sweeps the dead subscriptions out.
  auto sweeper = std::make_shared<int>(0);
  Subscribe(sweeper, "b");
  // The count goes from 2 to 0: sweeper's own entry and the one left by the dead owner.
  center_.UnsubscribeEvent(kTopic, "", sweeper);
  EXPECT_EQ(0u, center_.ObserverCountForTesting(kTopic, ""));
}

TEST_F(NotificationCenterTest, NamesFileIndependentLists) {
  auto owner = std::make_shared<int>(0);
  Subscribe(owner, "left", "left");
  Subscribe(owner, "right", "right");
  Broadcast("1", "left");
  EXPECT_EQ((std::vector<std::string>{"left:1"}), calls_);
  // Topic and owner are the same for both subscriptions; only the name keeps "right" in place.
  center_.UnsubscribeEvent(kTopic, "left", owner);
  Broadcast("2", "right");
  EXPECT_EQ((std::vector<std::string>{"left:1", "right:2"}), calls_);
}

// The broadcast walks a copy: a subscriber removed during it is still
// called, one added during it is not.
TEST_F(NotificationCenterTest, ChangesDuringBroadcastApplyToTheNextOne) {
  auto self = std::make_shared<int>(0);
  auto later = std::make_shared<int>(0);
  auto victim = std::make_shared<int>(0);
  // Subscribed directly instead of through the helper, because this callback has to change the
  // subscriptions while the broadcast is calling it.
  center_.SubscribeEvent(kTopic, "", Location(__FILE__, __LINE__), self,
                         Callback([&](const std::string& argument) {
                           calls_.push_back("self:" + argument);
                           center_.UnsubscribeEvent(kTopic, "", self);
                           center_.UnsubscribeEvent(kTopic, "", victim);
                           Subscribe(later, "later");
                         }));
  Subscribe(victim, "victim");
  Broadcast("1");
  // The first callback has already removed victim when victim's turn comes, and later is on the
  // list by then but not in the copy.
  EXPECT_EQ((std::vector<std::string>{"self:1", "victim:1"}), calls_);
  calls_.clear();
  Broadcast("2");
  EXPECT_EQ((std::vector<std::string>{"later:2"}), calls_);
}

// A broadcast with another callback type than a subscription's skips that
// subscription instead of calling it through the wrong type.
TEST_F(NotificationCenterTest, MismatchedCallbackTypeIsSkipped) {
  auto owner = std::make_shared<int>(0);
  int ints = 0;
  // Both subscriptions share topic, name and owner, so nothing but the callback type tells them
  // apart.
  center_.SubscribeEvent(kTopic, "", Location(__FILE__, __LINE__), owner,
                         std::function<void(int)>([&](int) { ++ints; }));
  Subscribe(owner, "string");

  Broadcast("s");
  EXPECT_EQ(0, ints);
  EXPECT_EQ((std::vector<std::string>{"string:s"}), calls_);

  center_.BroadcastEvent<std::function<void(int)>>(kTopic, "", 7);
  EXPECT_EQ(1, ints);
  // Still the single entry from the string broadcast, so the int broadcast passed the string
  // subscription by.
  EXPECT_EQ(1u, calls_.size());
}

}  // namespace
}  // namespace core
