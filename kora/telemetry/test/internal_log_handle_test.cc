#include "kora/telemetry/internal_log_handle.h"

#include "gtest/gtest.h"

namespace kora {
namespace {

TEST(InternalLogHandleTest, LevelsPickPrefixAndStream) {
  struct Case {
    int level;
    const char* line;
    FILE* stream;
  };
  const Case kCases[] = {
      {InternalLogHandle::kError, "[Log Error][f.cc:7]: m\n", stderr},
      {InternalLogHandle::kWarning, "[Log Warning][f.cc:7]: m\n", stderr},
      {InternalLogHandle::kInfo, "[Log Info][f.cc:7]: m\n", stdout},
      {InternalLogHandle::kDebug, "[Log Debug][f.cc:7]: m\n", stdout},
      {9, "[Log Unknown][f.cc:7]: m\n", stdout},
  };
  for (const Case& c : kCases) {
    FILE* stream = nullptr;
    EXPECT_EQ(InternalLogHandle::Format(c.level, "f.cc", 7, "m", &stream),
              c.line);
    EXPECT_EQ(stream, c.stream);
  }
  // A null message writes nothing and does not crash.
  InternalLogHandle::Get().Handle(InternalLogHandle::kError, "f.cc", 1,
                                  nullptr);
}

}  // namespace
}  // namespace kora
