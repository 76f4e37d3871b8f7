/*
 * Tests that a dispatcher delivers callbacks on whichever queue is attached, in order, and drops
 * them while delivery is stopped. The fixture attaches a serial queue, and tests dispatch to it
 * and then call Flush, whose marker block runs after the blocks queued earlier, before reading
 * results. Gate provides the bounded waits, and Token reports when a callback has been destroyed,
 * which is how a dropped callback can be observed. Other tests cover the default main queue, the
 * run-once callback holder and switching queues during dispatch.
 */
#include "mavel_base/core/platform_dispatcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/sanitizer_flags.h"
#include "mavel_base/core/platform_dispatcher_apple.h"
#include "shims/dispatch/dispatch.h"

namespace mavel {
namespace {

using zy_shim::dispatch_queue_t;

// Bounds every wait so that a fault fails the test instead of hanging it.
constexpr auto kHang = std::chrono::seconds(10);

// A one-way latch: once open it stays open, so a Wait that starts after Open returns at once.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    // Notifying under the lock keeps the waiter from returning, and destroying a Gate on its
    // stack, while notify_all is still using cv_.
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate guards against spurious wakeups; the result is false only if the gate is still
    // closed after kHang.
    return cv_.wait_for(lock, kHang, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Waits until every block submitted to the serial `queue` so far has run.
bool Flush(dispatch_queue_t queue) {
  // This works only for a serial queue: on a concurrent one the marker could overtake earlier
  // blocks.
  Gate done;
  zy_shim::dispatch_async(queue, [&done] { done.Open(); });
  return done.Wait();
}

// Tells by its destruction that a callback holding it was dropped or ran.
struct Token {
  explicit Token(std::atomic<int>* destroyed) : destroyed(destroyed) {}
  // Held through a unique_ptr bound into a callback, so it counts once per callback, whether that
  // ran or was dropped.
  ~Token() { ++*destroyed; }
  std::atomic<int>* destroyed;
};

mav_base::OnceClosure Count(std::atomic<int>* runs) {
  return mav_base::BindOnce([](std::atomic<int>* r) { ++*r; }, runs);
}

class PlatformDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = zy_shim::dispatch_queue_create("dispatcher.test", nullptr);
    dispatcher_ = PlatformDispatcher::Create();
    dispatcher_->AttachThread(queue_);
  }
  void TearDown() override {
    // The dispatcher goes first, while the fixture's own reference still keeps the queue alive.
    dispatcher_ = nullptr;
    zy_shim::dispatch_release(queue_);
  }

  dispatch_queue_t queue_ = nullptr;
  scoped_refptr<PlatformDispatcher> dispatcher_;
};

TEST_F(PlatformDispatcherTest, DeliversInOrderOnTheAttachedSerialQueue) {
#if MAV_TSAN_IS_ON()
  constexpr int kCallbacks = 50;
#else
  constexpr int kCallbacks = 300;
#endif
  // Plain vectors suffice: only blocks on the serial queue write them, and the test reads them
  // after Flush.
  std::vector<int> order;
  std::vector<std::string> labels;
  for (int i = 0; i < kCallbacks; ++i) {
    dispatcher_->DispatchAsync(
        FROM_HERE,
        mav_base::BindOnce(
            [](std::vector<int>* order, std::vector<std::string>* labels,
               int i) {
              order->push_back(i);
              // A null argument asks for the label of the queue the block is running on.
              labels->push_back(zy_shim::dispatch_queue_get_label(nullptr));
            },
            &order, &labels, i));
  }
  ASSERT_TRUE(Flush(queue_));
  ASSERT_EQ(static_cast<size_t>(kCallbacks), order.size());
  for (int i = 0; i < kCallbacks; ++i) {
    EXPECT_EQ(i, order[i]);
    EXPECT_EQ("dispatcher.test", labels[i]);
  }
}

TEST_F(PlatformDispatcherTest, StoppedDeliveryDropsAndAttachRestores) {
  struct Case {
    const char* name;
    void (*stop)(PlatformDispatcher*);
  };
  const Case kCases[] = {
      {"Quit", [](PlatformDispatcher* d) { d->Quit(); }},
      {"QuitAndWaitDone", [](PlatformDispatcher* d) { d->QuitAndWaitDone(); }},
      {"attach null", [](PlatformDispatcher* d) { d->AttachThread(nullptr); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.stop(dispatcher_.get());
    std::atomic<int> runs{0};
    // Fresh counters for each way of stopping, declared inside the loop, so the totals start from
    // 0 every time.
    std::atomic<int> destroyed{0};
    dispatcher_->DispatchAsync(
        FROM_HERE,
        mav_base::BindOnce(
            [](std::atomic<int>* r, std::unique_ptr<Token>) { ++*r; }, &runs,
            std::make_unique<Token>(&destroyed)));
    // Dropped at once, on the caller's thread.
    EXPECT_EQ(1, destroyed.load());
    ASSERT_TRUE(Flush(queue_));
    EXPECT_EQ(0, runs.load());

    // Attaching a queue is enough to resume after any of the three stops. The count of 1 then
    // comes from the new callback alone, as the dropped one is not replayed.
    dispatcher_->AttachThread(queue_);
    dispatcher_->DispatchAsync(FROM_HERE, Count(&runs));
    ASSERT_TRUE(Flush(queue_));
    EXPECT_EQ(1, runs.load());
  }
}

TEST_F(PlatformDispatcherTest, CallbackDispatchedBeforeQuitStillRuns) {
  Gate hold;
  // Blocks the serial queue so that the counted callback is surely still pending when Quit is
  // called.
  zy_shim::dispatch_async(queue_, [&hold] { hold.Wait(); });
  std::atomic<int> runs{0};
  dispatcher_->DispatchAsync(FROM_HERE, Count(&runs));
  dispatcher_->Quit();
  dispatcher_ = nullptr;  // Not even the dispatcher needs to stay.
  hold.Open();
  ASSERT_TRUE(Flush(queue_));
  EXPECT_EQ(1, runs.load());
}

TEST_F(PlatformDispatcherTest, HoldsTheAttachedQueueItself) {
  dispatch_queue_t other =
      zy_shim::dispatch_queue_create("dispatcher.other", nullptr);
  dispatcher_->AttachThread(other);
  zy_shim::dispatch_release(other);  // Only the dispatcher holds it now.
  // The second round shows that the first delivery did not use up the dispatcher's own reference
  // to the queue.
  for (int round = 0; round < 2; ++round) {
    std::string label;
    Gate ran;
    dispatcher_->DispatchAsync(
        FROM_HERE, mav_base::BindOnce(
                       [](std::string* label, Gate* ran) {
                         *label = zy_shim::dispatch_queue_get_label(nullptr);
                         ran->Open();
                       },
                       &label, &ran));
    ASSERT_TRUE(ran.Wait());
    EXPECT_EQ("dispatcher.other", label);
  }
  // Switching back releases the other queue (for good).
  dispatcher_->AttachThread(queue_);
  std::atomic<int> runs{0};
  dispatcher_->DispatchAsync(FROM_HERE, Count(&runs));
  ASSERT_TRUE(Flush(queue_));
  EXPECT_EQ(1, runs.load());
}

TEST(PlatformDispatcherMainQueueTest, DefaultsToTheMainQueue) {
  // Empties the main queue of blocks left by earlier tests; otherwise the count of 1 expected
  // below could be wrong.
  while (zy_shim::DispatchMainQueueDrain() > 0) {
  }
  scoped_refptr<PlatformDispatcher> dispatcher = PlatformDispatcher::Create();
  bool on_main = false;
  dispatcher->DispatchAsync(
      FROM_HERE, mav_base::BindOnce(
                     [](bool* on_main) {
                       *on_main = zy_shim::DispatchIsMainQueueThread();
                     },
                     &on_main));
  // Dispatching only queues the callback, even when the caller is on the main thread; it runs
  // during the drain.
  EXPECT_FALSE(on_main);
  EXPECT_EQ(1u, zy_shim::DispatchMainQueueDrain());
  EXPECT_TRUE(on_main);
}

TEST(PlatformDispatcherAppleParamHolderTest, RunsItsCallbackOnce) {
  std::atomic<int> runs{0};
  PlatformDispatcherAppleParamHolder holder(Count(&runs));
  holder.Run();
  // The first Run consumes the callback, so the second must do nothing.
  holder.Run();
  EXPECT_EQ(1, runs.load());
}

// Callers on several threads while another thread keeps switching the
// queue: every callback is either run once or dropped, none is lost.
TEST_F(PlatformDispatcherTest, ConcurrentDispatchAndAttach) {
#if MAV_TSAN_IS_ON()
  constexpr int kPerThread = 100;
#else
  constexpr int kPerThread = 500;
#endif
  constexpr int kThreads = 4;
  dispatch_queue_t other =
      zy_shim::dispatch_queue_create("dispatcher.other", nullptr);
  std::atomic<int> runs{0};
  std::atomic<int> destroyed{0};
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Cycles through three states: i = 0 attaches the fixture's queue, 1 the other queue, 2
      // none, so that some dispatches meet a stopped dispatcher.
      dispatcher_->AttachThread(i % 3 == 0   ? queue_
                                : i % 3 == 1 ? other
                                             : nullptr);
    }
  });
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        dispatcher_->DispatchAsync(
            FROM_HERE,
            mav_base::BindOnce(
                [](std::atomic<int>* r, std::unique_ptr<Token>) { ++*r; },
                &runs, std::make_unique<Token>(&destroyed)));
      }
    });
  }
  for (auto& t : callers)
    t.join();
  // The switcher stops only after the callers have finished, so switching overlaps all of their
  // dispatches.
  stop = true;
  switcher.join();
  // Callbacks may be waiting on either queue, so both are flushed before counting.
  ASSERT_TRUE(Flush(queue_));
  ASSERT_TRUE(Flush(other));
  // With 4 threads of 500 callbacks, exactly 2000 tokens must be gone: fewer means a callback
  // leaked or is still held. The number of runs has only an upper bound, since how many are
  // dropped depends on timing.
  EXPECT_EQ(kThreads * kPerThread, destroyed.load());
  EXPECT_LE(runs.load(), kThreads * kPerThread);
  zy_shim::dispatch_release(other);
}

}  // namespace
}  // namespace mavel
