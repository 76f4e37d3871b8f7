#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/location.h"
#include "mavel_base/core/thread_manager.h"

extern "C" void MavSettleVideoBeforeExit();

namespace mavel {
namespace zyc_dispatch_queue_test {
namespace {

// A one-shot gate with a bound, so that a fault fails instead of hanging.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10),
                        [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(ZyCDispatchQueueTest, RunOnQueueOrAsyncRunsInlineOnlyOnItsQueue) {
  ZyCDispatchQueue queue("test.inline");
  // Called on the queue: done before it returns.
  bool ran_before_return = false;
  queue.runSync([&] {
    bool ran = false;
    queue.runOnQueueOrAsync([&] { ran = true; });
    ran_before_return = ran;
  });
  EXPECT_TRUE(ran_before_return);

  // Called elsewhere while the queue is busy: returns first.
  Gate busy;
  queue.forceAsync([&] { busy.Wait(); });
  std::atomic<bool> ran{false};
  queue.runOnQueueOrAsync([&] { ran = true; });
  EXPECT_FALSE(ran.load());
  busy.Open();
  queue.runSync([] {});
  EXPECT_TRUE(ran.load());
}

TEST(ZyCDispatchQueueTest, RunSyncOnItsOwnQueueRunsInlineElsewhereWaits) {
  ZyCDispatchQueue queue("test.sync");
  Gate done;
  bool inline_ran = false;
  queue.forceAsync([&] {
    bool ran = false;
    queue.runSync([&] { ran = true; });  // Would wait for itself otherwise.
    inline_ran = ran;
    done.Open();
  });
  ASSERT_TRUE(done.Wait());
  EXPECT_TRUE(inline_ran);

  bool on_queue = false;
  queue.runSync([&] { on_queue = queue.isInQueue(); });
  EXPECT_TRUE(on_queue);
}

TEST(ZyCDispatchQueueTest, IsInQueueOnlyOnItsOwnQueue) {
  ZyCDispatchQueue queue("test.mine");
  ZyCDispatchQueue other("test.other");
  EXPECT_FALSE(queue.isInQueue());
  bool mine_on_other = true;
  bool other_on_other = false;
  other.runSync([&] {
    mine_on_other = queue.isInQueue();
    other_on_other = other.isInQueue();
  });
  EXPECT_FALSE(mine_on_other);
  EXPECT_TRUE(other_on_other);
}

TEST(ZyCDispatchQueueTest, SharedQueuesAreMadeOnceNewOnesPerCall) {
  struct Case {
    std::shared_ptr<ZyCDispatchQueue> (*get)();
    const char* label;
    bool shared;
  };
  const Case kCases[] = {
      {&ZyCDispatchQueue::producerQueue, "com.mavel.videoProducer", true},
      {&ZyCDispatchQueue::captureQueue, "com.mavel.videoCapture", true},
      {&ZyCDispatchQueue::consumerQueue, "com.mavel.videoConsumer", true},
      {&ZyCDispatchQueue::pipelineQueue, "com.mavel.pipeline", true},
      {&ZyCDispatchQueue::createEncodeQueue, "com.mavel.encode", false},
      {&ZyCDispatchQueue::createDecodeQueue, "com.mavel.decode", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::shared_ptr<ZyCDispatchQueue> first = c.get();
    std::shared_ptr<ZyCDispatchQueue> second = c.get();
    ASSERT_TRUE(first);
    EXPECT_EQ(first == second, c.shared);
    EXPECT_EQ(std::string(zy_shim::dispatch_queue_get_label(first->queue())),
              c.label);
  }
  EXPECT_EQ(ZyCDispatchQueue::mainQueue(), ZyCDispatchQueue::mainQueue());
  EXPECT_EQ(ZyCDispatchQueue::mainQueue()->queue(),
            zy_shim::dispatch_get_main_queue());
}

TEST(ZyCDispatchQueueTest, MainQueueWrapperKnowsTheDrainingThread) {
  std::shared_ptr<ZyCDispatchQueue> main = ZyCDispatchQueue::mainQueue();
  // Work other tests left on the process's main queue (the app-state
  // monitor's first check, made by any pixel conversion) goes first.
  while (zy_shim::DispatchMainQueueDrain() > 0) {
  }
  bool in_queue = false;
  main->forceAsync([&] { in_queue = main->isInQueue(); });
  EXPECT_FALSE(main->isInQueue());
  EXPECT_GE(zy_shim::DispatchMainQueueDrain(), 1u);
  EXPECT_TRUE(in_queue);
}

TEST(ZyCDispatchQueueTest, RunAsyncAfterWaitsAtLeastTheDelay) {
  ZyCDispatchQueue queue("test.after");
  Gate ran;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  queue.runAsync(
      [&] {
        waited = std::chrono::steady_clock::now() - start;
        ran.Open();
      },
      30);
  ASSERT_TRUE(ran.Wait());
  EXPECT_GE(waited, std::chrono::milliseconds(30));
}

// A room pipeline makes its producer on the engine's main queue, which then
// posts the producer's GL set-up to the producer queue: the settling before
// exit waits for that queue before the video queues, or the set-up runs
// while the process ends (Mesa's and the heap's data going beneath it).
TEST(ZyCDispatchQueueTest, SettlingBeforeExitWaitsForWhatTheMainQueuePosts) {
  auto set_up = std::make_shared<std::atomic<bool>>(false);
  core::GetMainQueue()->ForceAsync(
      FROM_HERE, std::function<void()>([set_up] {
        // Still busy with an earlier task when the process starts to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ZyCDispatchQueue::producerQueue()->runOnQueueOrAsync(
            [set_up] { set_up->store(true); });
      }));
  MavSettleVideoBeforeExit();
  EXPECT_TRUE(set_up->load());
}

}  // namespace
}  // namespace zyc_dispatch_queue_test
}  // namespace mavel
