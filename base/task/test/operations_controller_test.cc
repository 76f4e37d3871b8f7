#include "base/task/common/operations_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/threading/platform_thread.h"

namespace mav_base {
namespace internal {
namespace {

TEST(OperationsControllerTest, GrantsOnlyWhileAccepting) {
  OperationsController controller;
  EXPECT_FALSE(controller.TryBeginOperation());
  // The refused early attempt is reported.
  EXPECT_TRUE(controller.StartAcceptingOperations());
  {
    auto first = controller.TryBeginOperation();
    auto second = controller.TryBeginOperation();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
  }
  controller.ShutdownAndWaitForZeroOperations();
  EXPECT_FALSE(controller.TryBeginOperation());
  // A second shutdown returns at once.
  controller.ShutdownAndWaitForZeroOperations();
}

TEST(OperationsControllerTest, StartWithoutEarlyAttemptsReportsNone) {
  OperationsController controller;
  EXPECT_FALSE(controller.StartAcceptingOperations());
  EXPECT_TRUE(controller.TryBeginOperation());
}

// Early attempts must not count as operations in flight: each of these
// shutdowns would block for ever if they did.
TEST(OperationsControllerTest, EarlyAttemptsDoNotBlockShutdown) {
  struct Case {
    const char* name;
    int early_attempts;
    bool start_accepting;
  } const kCases[] = {
      {"never accepted", 3, false},
      {"accepted afterwards", 3, true},
      {"nothing attempted, never accepted", 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    OperationsController controller;
    for (int i = 0; i < c.early_attempts; ++i)
      EXPECT_FALSE(controller.TryBeginOperation());
    if (c.start_accepting)
      controller.StartAcceptingOperations();
    controller.ShutdownAndWaitForZeroOperations();
    EXPECT_FALSE(controller.TryBeginOperation());
  }
}

TEST(OperationsControllerTest, ShutdownWaitsForOperationInFlight) {
  OperationsController controller;
  controller.StartAcceptingOperations();
  auto granted = controller.TryBeginOperation();
  ASSERT_TRUE(granted);

  std::atomic<bool> shutdown_returned{false};
  std::thread shutdown([&] {
    controller.ShutdownAndWaitForZeroOperations();
    shutdown_returned = true;
  });
  // Once new operations are refused, shutdown has begun; it cannot finish
  // while `granted` lives.
  while (true) {
    auto probe = controller.TryBeginOperation();
    if (!probe)
      break;
    PlatformThread::YieldCurrentThread();
  }
  EXPECT_FALSE(shutdown_returned);

  { auto ended = std::move(granted); }
  shutdown.join();
  EXPECT_TRUE(shutdown_returned);
}

TEST(OperationsControllerTest, NoOperationRunsAfterShutdownReturns) {
  OperationsController controller;
  controller.StartAcceptingOperations();
  std::atomic<int> in_flight{0};
  std::atomic<bool> stop{false};
  std::atomic<int> granted_after_shutdown{0};
  std::atomic<bool> shutdown_done{false};

  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      while (!stop) {
        auto token = controller.TryBeginOperation();
        if (!token)
          continue;
        if (shutdown_done)
          ++granted_after_shutdown;
        ++in_flight;
        PlatformThread::YieldCurrentThread();
        --in_flight;
      }
    });
  }
  // Let the workers get going before shutting down.
  for (int i = 0; i < 1000; ++i)
    PlatformThread::YieldCurrentThread();
  controller.ShutdownAndWaitForZeroOperations();
  shutdown_done = true;
  EXPECT_EQ(0, in_flight.load());
  for (int i = 0; i < 1000; ++i)
    PlatformThread::YieldCurrentThread();
  stop = true;
  for (auto& worker : workers)
    worker.join();
  EXPECT_EQ(0, granted_after_shutdown.load());
  EXPECT_EQ(0, in_flight.load());
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
