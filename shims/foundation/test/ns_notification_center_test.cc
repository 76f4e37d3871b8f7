#include "shims/foundation/ns_notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zy_shim {
namespace {

TEST(NSNotificationCenterTest, DeliversByNameAndSenderInOrderOfAdding) {
  NSNotificationCenter center;
  const int sender_a = 0;
  const int sender_b = 0;
  std::vector<std::string> seen;
  auto record = [&seen](const char* who) {
    return [&seen, who](const NSNotification& n) {
      seen.push_back(std::string(who) + ":" + n.name);
    };
  };
  center.AddObserverForName("ping", nullptr, record("any-sender"));
  center.AddObserverForName("ping", &sender_a, record("only-a"));
  center.AddObserverForName(nullptr, nullptr, record("all"));
  center.AddObserverForName("pong", nullptr, record("pong"));

  struct Case {
    const char* name;
    const void* sender;
    std::vector<std::string> expected;
  } const kCases[] = {
      {"ping", &sender_a, {"any-sender:ping", "only-a:ping", "all:ping"}},
      {"ping", &sender_b, {"any-sender:ping", "all:ping"}},
      {"ping", nullptr, {"any-sender:ping", "all:ping"}},
      {"pong", nullptr, {"all:pong", "pong:pong"}},
      {"other", nullptr, {"all:other"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    center.PostNotificationName(c.name, c.sender);
    EXPECT_EQ(c.expected, seen);
  }
}

TEST(NSNotificationCenterTest, RemovedObserversAreNotCalled) {
  NSNotificationCenter center;
  int calls = 0;
  const NSNotificationObserver observer = center.AddObserverForName(
      "x", nullptr, [&calls](const NSNotification&) { ++calls; });
  EXPECT_NE(0u, observer);
  center.PostNotificationName("x", nullptr);
  center.RemoveObserver(observer);
  center.RemoveObserver(observer);  // twice: ignored
  center.RemoveObserver(0);
  center.PostNotificationName("x", nullptr);
  EXPECT_EQ(1, calls);
  EXPECT_EQ(0u, center.AddObserverForName("x", nullptr, nullptr));
}

TEST(NSNotificationCenterTest, BlocksMayRemoveAddAndPostDuringAPost) {
  NSNotificationCenter center;
  std::vector<std::string> seen;
  NSNotificationObserver second = 0;
  // The first observer removes the second before its turn and adds a third,
  // which this post does not reach; then it posts a nested notification.
  center.AddObserverForName("go", nullptr, [&](const NSNotification&) {
    seen.push_back("first");
    center.RemoveObserver(second);
    center.AddObserverForName(
        "go", nullptr, [&](const NSNotification&) { seen.push_back("third"); });
    center.PostNotificationName("nested", nullptr);
  });
  second = center.AddObserverForName(
      "go", nullptr, [&](const NSNotification&) { seen.push_back("second"); });
  center.AddObserverForName("nested", nullptr, [&](const NSNotification&) {
    seen.push_back("nested");
  });

  center.PostNotificationName("go", nullptr);
  EXPECT_EQ((std::vector<std::string>{"first", "nested"}), seen);
}

TEST(NSNotificationCenterTest, BlocksRunOnThePostingThread) {
  NSNotificationCenter center;
  std::atomic<int> calls{0};
  std::thread::id ran_on;
  center.AddObserverForName("t", nullptr, [&](const NSNotification&) {
    ran_on = std::this_thread::get_id();
    ++calls;
  });
  std::thread::id poster;
  std::thread thread([&] {
    poster = std::this_thread::get_id();
    center.PostNotificationName("t", nullptr);
  });
  thread.join();
  EXPECT_EQ(1, calls.load());
  EXPECT_EQ(poster, ran_on);
}

TEST(NSNotificationCenterTest, ConcurrentPostsAndRemovalsAreSafe) {
  NSNotificationCenter center;
  std::atomic<int> calls{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int i = 0; i < 3; ++i) {
    posters.emplace_back([&] {
      while (!stop.load())
        center.PostNotificationName("n", nullptr);
    });
  }
  for (int i = 0; i < 200; ++i) {
    const NSNotificationObserver observer = center.AddObserverForName(
        "n", nullptr, [&calls](const NSNotification&) { ++calls; });
    center.RemoveObserver(observer);
  }
  stop.store(true);
  for (auto& thread : posters)
    thread.join();
  // Every observer is gone: a last post reaches nobody.
  const int before = calls.load();
  center.PostNotificationName("n", nullptr);
  EXPECT_EQ(before, calls.load());
}

}  // namespace
}  // namespace zy_shim
