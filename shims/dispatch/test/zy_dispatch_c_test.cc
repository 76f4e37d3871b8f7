/*
 * Checks the C entry point of the main queue's drain: it must run a block posted by another
 * thread, and wait and return 0 when nothing is queued.
 */
#include "shims/dispatch/zy_dispatch_c.h"

#include <chrono>
#include <thread>

#include "gtest/gtest.h"
#include "shims/dispatch/dispatch.h"

namespace zy_shim {
namespace {

TEST(ZyDispatchCTest, DrainWaitServesBlocksFromOtherThreadsAndTimesOut) {
  while (DispatchMainQueueDrain() > 0) {
  }
  int ran = 0;
  std::thread poster(
      [&ran] { dispatch_async(dispatch_get_main_queue(), [&ran] { ++ran; }); });
  size_t count = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Short waits of 100 ms repeat until a block has run or five seconds pass.
  while (count == 0 && std::chrono::steady_clock::now() < deadline)
    count = ZyDispatchMainQueueDrainWait(100 * 1000 * 1000);
  poster.join();
  EXPECT_EQ(1u, count);
  EXPECT_EQ(1, ran);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, ZyDispatchMainQueueDrainWait(20 * 1000 * 1000));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(15));
}

}  // namespace
}  // namespace zy_shim
