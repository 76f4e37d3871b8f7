#include "video/mac/Utils/Operation/zyc_retrier.h"

#include <string>

#include <gtest/gtest.h>

namespace mavel {
namespace {

TEST(ZyCRetrierTest, RetriesUpToTheLimitThenReportsIt) {
  struct Case {
    int64_t limit;
    int calls;
    std::string ran;  // r: retry block, l: limit block
  };
  const Case kCases[] = {
      {2, 4, "rrll"},
      {3, 4, "rrrl"},
      {0, 2, "ll"},
      {-1, 1, "l"},
  };
  for (const Case& c : kCases) {
    auto retrier = ZyCRetrier::retrierWithLimitCount(c.limit);
    std::string ran;
    for (int i = 0; i < c.calls; ++i)
      retrier->retry([&] { ran += 'r'; }, [&] { ran += 'l'; });
    EXPECT_EQ(c.ran, ran) << c.limit;
    EXPECT_EQ(c.limit, retrier->limitCount());
  }
}

TEST(ZyCRetrierTest, AbsentBlocksStillCount) {
  auto retrier = ZyCRetrier::retrierWithLimitCount(2);
  retrier->retry(nullptr, nullptr);
  EXPECT_EQ(1, retrier->retryCount());
  retrier->retry(nullptr, nullptr);
  retrier->retry(nullptr, nullptr);
  EXPECT_EQ(2, retrier->retryCount());
}

}  // namespace
}  // namespace mavel
