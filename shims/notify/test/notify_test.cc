#include "shims/notify/notify.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/files/test/temp_tree.h"
#include "gtest/gtest.h"
#include "testing/child_run.h"

namespace zy_shim {
namespace {

// Another process posting: the name comes from its environment, the
// directory from KORA_NOTIFY_DIR.
MAV_TEST_CHILD(NotifyChildPosts) {
  return notify_post(getenv("NOTIFY_CHILD_NAME")) == NOTIFY_STATUS_OK ? 0 : 1;
}

class Received {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock_);
    seen_.push_back(what);
    changed_.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(5),
                             [&] { return seen_.size() >= count; });
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
};

class NotifyTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = tree_.root().value() + "/notify";
    NotifySetDirectory(dir_);
    queue_ = dispatch_queue_create("notify-test", DISPATCH_QUEUE_SERIAL);
  }
  void TearDown() override {
    for (int token : tokens_)
      notify_cancel(token);
    NotifySetDirectory(std::string());
    dispatch_sync(queue_, [] {});
    dispatch_release(queue_);
  }
  void Register(const std::string& name, Received* received) {
    int token = 0;
    ASSERT_EQ(NOTIFY_STATUS_OK,
              notify_register_dispatch(
                  name.c_str(), &token, queue_,
                  [received, name](int) { received->Add(name); }));
    tokens_.push_back(token);
  }

  mav_base::test::TempTree tree_;
  std::string dir_;
  dispatch_queue_t queue_ = nullptr;
  std::vector<int> tokens_;
};

TEST_F(NotifyTest, PostReachesTheHandlersOfThatNameOnly) {
  Received received;
  Register("app_one", &received);
  Register("app_two", &received);
  ASSERT_EQ(NOTIFY_STATUS_OK, notify_post("app_two"));
  ASSERT_EQ(NOTIFY_STATUS_OK, notify_post("app_one"));
  ASSERT_TRUE(received.WaitFor(2));
  EXPECT_EQ((std::vector<std::string>{"app_two", "app_one"}), received.seen());
  struct stat info;
  ASSERT_EQ(0, stat(dir_.c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777);
}

TEST_F(NotifyTest, CancelledTokenHearsNothing) {
  Received received;
  Register("app_gone", &received);
  ASSERT_EQ(NOTIFY_STATUS_OK, notify_cancel(tokens_.back()));
  tokens_.pop_back();
  Register("app_kept", &received);
  notify_post("app_gone");
  notify_post("app_kept");
  ASSERT_TRUE(received.WaitFor(1));
  EXPECT_EQ((std::vector<std::string>{"app_kept"}), received.seen());
  EXPECT_EQ(NOTIFY_STATUS_INVALID_TOKEN, notify_cancel(12345678));
}

TEST_F(NotifyTest, AnotherProcessPostReachesThisOne) {
  Received received;
  Register("app_from_child", &received);
  const pid_t child = mav_testing::SpawnChildRun(
      "NotifyChildPosts",
      {"KORA_NOTIFY_DIR=" + dir_, "NOTIFY_CHILD_NAME=app_from_child"});
  ASSERT_GT(child, 0);
  EXPECT_EQ(0, mav_testing::WaitForChildRun(child));
  ASSERT_TRUE(received.WaitFor(1));
}

TEST_F(NotifyTest, BadNamesAreRefused) {
  int token = 0;
  EXPECT_EQ(NOTIFY_STATUS_INVALID_NAME, notify_post(""));
  EXPECT_EQ(NOTIFY_STATUS_INVALID_NAME, notify_post(nullptr));
  EXPECT_EQ(NOTIFY_STATUS_INVALID_NAME,
            notify_post(std::string(kNotifyMaxNameLength + 1, 'x').c_str()));
  EXPECT_EQ(NOTIFY_STATUS_INVALID_NAME,
            notify_register_dispatch("", &token, queue_, [](int) {}));
}

}  // namespace
}  // namespace zy_shim
