#include "base/task/thread_pool/environment_config.h"

#include <string>

#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace {

TEST(EnvironmentConfigTest, TraitsPickTheWorkerKind) {
  ASSERT_TRUE(CanUseBackgroundPriorityForWorkerThread());
  struct Case {
    TaskTraits traits;
    EnvironmentType expected;
    const char* suffix;
  };
  const Case kCases[] = {
      {{ThreadPool()}, FOREGROUND, "Foreground"},
      {{ThreadPool(), MayBlock()}, FOREGROUND_BLOCKING, "ForegroundBlocking"},
      {{ThreadPool(), TaskPriority::BEST_EFFORT}, BACKGROUND, "Background"},
      {{ThreadPool(), TaskPriority::BEST_EFFORT, WithBaseSyncPrimitives()},
       BACKGROUND_BLOCKING,
       "BackgroundBlocking"},
      // Best effort that must stay in the foreground.
      {{ThreadPool(), TaskPriority::BEST_EFFORT,
        ThreadPolicy::MUST_USE_FOREGROUND},
       FOREGROUND,
       "Foreground"},
      {{ThreadPool(), TaskPriority::USER_VISIBLE, MayBlock()},
       FOREGROUND_BLOCKING,
       "ForegroundBlocking"},
  };
  for (const Case& c : kCases) {
    const EnvironmentType type = GetEnvironmentIndexForTraits(c.traits);
    EXPECT_EQ(c.expected, type);
    EXPECT_EQ(std::string(c.suffix), kEnvironmentParams[type].name_suffix);
  }
  EXPECT_EQ(ThreadPriority::BACKGROUND,
            kEnvironmentParams[BACKGROUND].priority_hint);
  EXPECT_EQ(ThreadPriority::NORMAL,
            kEnvironmentParams[FOREGROUND_BLOCKING].priority_hint);
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
