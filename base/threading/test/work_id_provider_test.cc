#include "base/threading/work_id_provider.h"

#include <gtest/gtest.h>

#include <thread>

namespace mav_base {
namespace {

TEST(WorkIdProviderTest, EachThreadHasItsOwnProviderStartingAtZero) {
  WorkIdProvider* main_provider = WorkIdProvider::GetForCurrentThread();
  ASSERT_NE(main_provider, nullptr);
  EXPECT_EQ(WorkIdProvider::GetForCurrentThread(), main_provider);
  main_provider->IncrementWorkId();
  const uint32_t main_id = main_provider->GetWorkId();

  WorkIdProvider* other_provider = nullptr;
  uint32_t other_start = 1;
  std::thread([&] {
    other_provider = WorkIdProvider::GetForCurrentThread();
    other_start = other_provider->GetWorkId();
    other_provider->IncrementWorkId();
  }).join();
  EXPECT_NE(other_provider, main_provider);
  EXPECT_EQ(other_start, 0u);
  EXPECT_EQ(main_provider->GetWorkId(), main_id);
}

TEST(WorkIdProviderTest, IncrementSkipsZeroWhenWrapping) {
  struct Case {
    uint32_t from;
    uint32_t to;
  };
  constexpr Case kCases[] = {
      {0u, 1u},
      {41u, 42u},
      {0xFFFFFFFEu, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 1u},
  };
  // On a thread of its own, so that the main thread's id is left alone.
  std::thread([&] {
    WorkIdProvider* provider = WorkIdProvider::GetForCurrentThread();
    for (const Case& c : kCases) {
      provider->SetCurrentWorkIdForTesting(c.from);
      provider->IncrementWorkId();
      EXPECT_EQ(provider->GetWorkId(), c.to) << "from " << c.from;
    }
  }).join();
}

}  // namespace
}  // namespace mav_base
