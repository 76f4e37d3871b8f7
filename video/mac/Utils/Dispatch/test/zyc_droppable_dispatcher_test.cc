/*
 * Exercises the dispatcher against a real serial queue whose first task blocks on a gate, so that
 * the backlog builds up in a known way. Each such test queues its frames, opens the gate, then
 * waits with an empty runSync, which returns only after the earlier tasks ran. Results are plain
 * variables written on the queue and read after that wait.
 */
#include "video/mac/Utils/Dispatch/zyc_droppable_dispatcher.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace mavel {
namespace zyc_droppable_dispatcher_test {
namespace {

class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate makes an Open that came before Wait count, and sends spurious wake-ups back to
    // waiting. After 10 seconds the result is false.
    return cv_.wait_for(lock, std::chrono::seconds(10),
                        [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

struct Frame {
  int number;
};

// Five frames reach a busy queue from another thread; the operation records
// which were processed.
TEST(ZyCDroppableDispatcherTest, DropsTheBacklogByTheCallersRule) {
  struct Case {
    const char* name;
    ZyCDroppableDispatcher::DropRule rule;
    bool keep_first_frame;  // The test holds frame 1 as well.
    std::vector<int> processed;
    size_t pending_after_five;
  };
  // The rule sees the count before the new frame is added. For n > 3, frames 1 to 5 see 0, 1, 2, 3
  // and 4 pending: only frame 5 triggers a drop, which removes 1 to 4 and leaves itself. For n >=
  // 1, each of frames 2 to 5 drops the one before it, which also ends with only frame 5.
  const Case kCases[] = {
      // The view renderer: more than 3 pending.
      {"renderer", [](size_t n) { return n > 3; }, false, {5}, 1},
      // A renderer whose first frame someone else still holds: dropped from
      // the list, still alive, so still processed.
      {"renderer, frame held", [](size_t n) { return n > 3; }, true, {1, 5}, 1},
      // The encoders: any pending frame.
      {"encoder", [](size_t n) { return n >= 1; }, false, {5}, 1},
      // The decoder supervisor: never.
      {"decoder", [](size_t) { return false; }, false, {1, 2, 3, 4, 5}, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto dispatcher = std::make_shared<ZyCDroppableDispatcher>();
    ZyCDispatchQueue queue("test.droppable");
    Gate busy;
    // Holds the queue until all five frames are in; otherwise early frames could finish and change
    // the counts the rule sees.
    queue.forceAsync([&] { busy.Wait(); });
    std::vector<int> processed;  // Touched on the queue only.
    std::shared_ptr<Frame> held;
    for (int i = 1; i <= 5; ++i) {
      auto frame = std::make_shared<Frame>(Frame{i});
      if (i == 1 && c.keep_first_frame)
        held = frame;
      // The move leaves the dispatcher as the frame's only owner unless `held` has it, so a drop
      // really destroys the frame.
      dispatcher->dispatchObject<Frame>(
          std::move(frame), c.rule,
          [&processed](const std::shared_ptr<Frame>& f) {
            processed.push_back(f->number);
          },
          &queue);
    }
    EXPECT_EQ(dispatcher->cacheCount(), c.pending_after_five);
    busy.Open();
    queue.runSync([] {});
    EXPECT_EQ(processed, c.processed);
    EXPECT_EQ(dispatcher->cacheCount(), 0u);
  }
}

TEST(ZyCDroppableDispatcherTest, OnTheTargetQueueRunsAtOnceUncounted) {
  auto dispatcher = std::make_shared<ZyCDroppableDispatcher>();
  ZyCDispatchQueue queue("test.inline");
  // Starts at 1 so that the 0 expected below can only come from the operation having run.
  size_t counted = 1;
  bool ran_before_return = false;
  queue.runSync([&] {
    bool ran = false;
    dispatcher->dispatchObject<Frame>(
        std::make_shared<Frame>(Frame{1}),
        [](size_t) {
          ADD_FAILURE() << "the rule is not asked on the target queue";
          return true;
        },
        [&](const std::shared_ptr<Frame>& f) {
          ran = true;
          counted = dispatcher->cacheCount();
        },
        &queue);
    ran_before_return = ran;
  });
  EXPECT_TRUE(ran_before_return);
  EXPECT_EQ(counted, 0u);

  // An empty object does nothing.
  dispatcher->dispatchObject<Frame>(
      nullptr, [](size_t) { return false; },
      [](const std::shared_ptr<Frame>&) { ADD_FAILURE(); }, &queue);
  queue.runSync([] {});
  EXPECT_EQ(dispatcher->cacheCount(), 0u);
}

TEST(ZyCDroppableDispatcherTest, QueuedTasksKeepTheDispatcherAlive) {
  ZyCDispatchQueue queue("test.alive");
  Gate busy;
  queue.forceAsync([&] { busy.Wait(); });
  bool processed = false;
  {
    // The test's only reference ends with this block while the task is still queued, so the task's
    // own reference must carry the dispatcher.
    auto dispatcher = std::make_shared<ZyCDroppableDispatcher>();
    dispatcher->dispatchObject<Frame>(
        std::make_shared<Frame>(Frame{1}), [](size_t) { return false; },
        [&](const std::shared_ptr<Frame>&) { processed = true; }, &queue);
  }
  busy.Open();
  queue.runSync([] {});
  EXPECT_TRUE(processed);
}

}  // namespace
}  // namespace zyc_droppable_dispatcher_test
}  // namespace mavel
