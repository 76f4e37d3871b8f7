/*
 * Drives the thread base class through a subclass that counts its loop rounds, checking the start,
 * stop and join sequence and both outcomes of the timed wait.
 */
#include "kora/sip/sipx/thread_if.h"

#include <atomic>
#include <thread>

#include "gtest/gtest.h"

namespace kora {
namespace sipx {
namespace {

// Counts loop rounds until shut down.
class CountingThread : public ThreadIf {
 public:
  ~CountingThread() override {
    // The base destructor checks that the thread was joined, so both calls belong here, while
    // `rounds` still exists.
    shutdown();
    join();
  }
  std::atomic<int> rounds{0};

 protected:
  void thread() override {
    while (!isShutdown()) {
      ++rounds;
      waitForShutdown(1);
    }
  }
};

TEST(ThreadIfTest, RunsUntilShutdownAndJoins) {
  CountingThread t;
  EXPECT_FALSE(t.isRunning());
  t.join();  // Never ran: nothing to wait for.
  t.run();
  EXPECT_TRUE(t.isRunning());
  while (t.rounds.load() < 3)
    std::this_thread::yield();
  t.shutdown();
  t.join();
  EXPECT_FALSE(t.isRunning());
  EXPECT_TRUE(t.isShutdown());
}

TEST(ThreadIfTest, WaitForShutdownTimesOutOrSeesTheFlag) {
  CountingThread t;
  EXPECT_FALSE(t.waitForShutdown(5));
  t.shutdown();
  EXPECT_TRUE(t.waitForShutdown(100000));
}

}  // namespace
}  // namespace sipx
}  // namespace kora
