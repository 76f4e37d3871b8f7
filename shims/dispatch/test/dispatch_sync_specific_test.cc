/*
 * Checks that dispatch_sync returns only after its block has run, and that queue-specific values
 * follow the queue whose block is running. Blocks run on other threads and write to locals
 * captured by reference, which is sound because dispatch_sync holds the test's frame until they
 * finish. The main-queue test needs two threads, one to submit and one to drain. Destructor calls
 * are collected in a mutex-guarded list, since the last one may come from a pool thread.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shims/dispatch/dispatch.h"

namespace zy_shim {
namespace dispatch_sync_specific_test {
namespace {

// Bounds the polling loop on destroyed values: at 1 ms a step, 10 s allows 10,000 sleeps. A
// hundredth of it, 100 ms, is one main-queue wait.
constexpr int64_t kHangNs = 10 * static_cast<int64_t>(NSEC_PER_SEC);

TEST(DispatchSyncTest, WaitsForItsBlockBehindTheQueuedOnes) {
  dispatch_queue_t queue = dispatch_queue_create("sync", DISPATCH_QUEUE_SERIAL);
  std::vector<int> order;
  std::atomic<bool> release{false};
  dispatch_async(queue, [&] {
    while (!release.load())
      std::this_thread::yield();
    // The vector needs no lock: the serial queue runs one block at a time, and the test reads it
    // only after dispatch_sync returns.
    order.push_back(1);
  });
  std::string label;
  // May open the gate before or after dispatch_sync queues its block; the expected order is the
  // same either way.
  std::thread opener([&] { release = true; });
  dispatch_sync(queue, [&] {
    order.push_back(2);
    label = dispatch_queue_get_label(nullptr);
  });
  opener.join();
  // The serial queue ran the earlier block first; the caller saw both done.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(label, "sync");

  // Onto a concurrent queue, and from a block of another queue.
  dispatch_queue_t concurrent =
      dispatch_queue_create("sync.concurrent", DISPATCH_QUEUE_CONCURRENT);
  std::atomic<int> ran{0};
  dispatch_sync(queue, [&] {
    dispatch_sync(concurrent, [&] { ran++; });
    ran++;
  });
  EXPECT_EQ(ran.load(), 2);
  dispatch_release(concurrent);
  dispatch_release(queue);
}

TEST(DispatchSyncTest, OntoTheMainQueueWaitsForADrain) {
  std::atomic<bool> done{false};
  bool on_main = false;
  std::thread caller([&] {
    dispatch_sync(dispatch_get_main_queue(),
                  [&] { on_main = DispatchIsMainQueueThread(); });
    done = true;
  });
  // The 100 ms limit makes the loop look at done again even if the block ran in an earlier drain
  // and nothing more is queued.
  while (!done.load())
    DispatchMainQueueDrainWait(kHangNs / 100);
  caller.join();
  EXPECT_TRUE(on_main);
}

TEST(DispatchSyncDeathTest, OntoTheSerialQueueRunningTheCallerIsFatal) {
  // This style re-executes the test binary for the child instead of only forking a process that
  // may already have pool threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        dispatch_queue_t queue =
            dispatch_queue_create("self", DISPATCH_QUEUE_SERIAL);
        dispatch_sync(queue, [queue] { dispatch_sync(queue, [] {}); });
      },
      "dispatch_sync onto the queue that runs the caller");
}

// The queue may go on a pool thread, after its last block.
std::mutex g_destroyed_mu;
std::vector<std::string> g_destroyed;
void RecordDestroyed(void* context) {
  std::lock_guard<std::mutex> lock(g_destroyed_mu);
  g_destroyed.push_back(static_cast<const char*>(context));
}
std::vector<std::string> Destroyed() {
  std::lock_guard<std::mutex> lock(g_destroyed_mu);
  return g_destroyed;
}

TEST(DispatchSpecificTest, ValuesBelongToTheirQueueAndAreDestroyedWithIt) {
  // Both keys hold 0, so only their addresses tell them apart.
  static const char kKey = 0;
  static const char kOtherKey = 0;
  static char first[] = "first";
  static char second[] = "second";
  static char other[] = "other";
  dispatch_queue_t marked =
      dispatch_queue_create("marked", DISPATCH_QUEUE_SERIAL);
  dispatch_queue_t plain =
      dispatch_queue_create("plain", DISPATCH_QUEUE_SERIAL);
  dispatch_queue_set_specific(marked, &kKey, first, RecordDestroyed);
  dispatch_queue_set_specific(marked, &kOtherKey, other, RecordDestroyed);

  void* on_marked = nullptr;
  void* other_on_marked = nullptr;
  // Starts non-null, so a null result later proves that the lookup ran and found nothing.
  void* on_plain = &on_plain;
  void* nested_on_plain = &on_plain;
  dispatch_sync(marked, [&] {
    on_marked = dispatch_get_specific(&kKey);
    other_on_marked = dispatch_get_specific(&kOtherKey);
    // A block of another queue sees that queue's values only.
    dispatch_sync(plain,
                  [&] { nested_on_plain = dispatch_get_specific(&kKey); });
  });
  dispatch_sync(plain, [&] { on_plain = dispatch_get_specific(&kKey); });
  EXPECT_EQ(on_marked, first);
  EXPECT_EQ(other_on_marked, other);
  EXPECT_EQ(on_plain, nullptr);
  EXPECT_EQ(nested_on_plain, nullptr);
  EXPECT_EQ(dispatch_get_specific(&kKey), nullptr);  // No queue runs here.
  EXPECT_EQ(dispatch_queue_get_specific(marked, &kKey), first);

  // Replacing destroys the old value; a null context removes the key.
  dispatch_queue_set_specific(marked, &kKey, second, RecordDestroyed);
  EXPECT_EQ(Destroyed(), (std::vector<std::string>{"first"}));
  EXPECT_EQ(dispatch_queue_get_specific(marked, &kKey), second);
  // "second" is still recorded, through the destructor given when it was set, not the null one
  // passed here.
  dispatch_queue_set_specific(marked, &kKey, nullptr, nullptr);
  EXPECT_EQ(Destroyed(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(dispatch_queue_get_specific(marked, &kKey), nullptr);

  // The queue's last release destroys what is left.
  dispatch_release(marked);
  const std::vector<std::string> all = {"first", "second", "other"};
  // Polls because the queue may outlive the release briefly, until its last block is finished with
  // on a pool thread.
  for (int64_t waited = 0; Destroyed() != all && waited < kHangNs;
       waited += 1000000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(Destroyed(), all);
  dispatch_release(plain);
}

}  // namespace
}  // namespace dispatch_sync_specific_test
}  // namespace zy_shim
