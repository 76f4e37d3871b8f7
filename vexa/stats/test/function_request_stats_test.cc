#include "vexa/stats/function_request_stats.h"

#include <gtest/gtest.h>

#include <string>

#include "common_audio/neteq/test/fake_now.h"
#include "vexa/stats/function_using_monitor.h"

namespace vexa {
namespace {

constexpr auto kEnterEvent = static_cast<FunctionRequestStatsEvent>(204);

TEST(FunctionRequestStatsTest, TimesRequestsOnTheClock) {
  mav_webrtc::test::ScopedFakeNow now(1000);
  FunctionRequestStats stats(kEnterEvent);
  for (int cost : {10, 20, 31}) {
    EXPECT_EQ(stats.StartRequest(), stats.start_ms);
    now.AdvanceMs(cost);
    stats.EndRequest(cost != 20);
    EXPECT_EQ(stats.start_ms, 0);
  }
  EXPECT_EQ(stats.avg_cost_ms, 20u);
  EXPECT_EQ(stats.max_cost_ms, 31u);
  EXPECT_EQ(stats.total_cost_ms, 61u);
  EXPECT_EQ(stats.request_count, 3u);
  EXPECT_EQ(stats.success_count, 2u);

  // Without a start, in the same millisecond, or behind a clock step: not
  // counted.
  stats.EndRequest(true);
  stats.StartRequest();
  stats.EndRequest(true);
  stats.StartRequest();
  now.AdvanceMs(-5);
  stats.EndRequest(true);
  EXPECT_EQ(stats.request_count, 3u);
  EXPECT_EQ(stats.start_ms, 0);

  FunctionRequestStats none;
  EXPECT_EQ(none.StartRequest(), 0);
  now.AdvanceMs(50);
  none.EndRequest(true);
  EXPECT_EQ(none.request_count, 0u);
}

TEST(FunctionRequestStatsTest, JsonRoundTripAndCopies) {
  FunctionRequestStats stats(kEnterEvent);
  stats.CalculateResult(3000000000u, true);
  stats.error_codes = {{-7, 2}, {5, 1}};
  const mav_base::Optional<std::string> json = stats.JsonStr();
  ASSERT_TRUE(json);
  EXPECT_EQ(*json,
            "{\"avg_cost_ms\":3000000000,\"error_code_list\":[{\"error_code\":"
            "-7,\"error_code_count\":2},{\"error_code\":5,\"error_code_count\":"
            "1}],\"event\":204,\"max_cost_ms\":3000000000,\"request_count\":1,"
            "\"success_count\":1}");
  const FunctionRequestStats read(*json);
  EXPECT_EQ(read.event, kEnterEvent);
  EXPECT_EQ(read.avg_cost_ms, 3000000000u);
  EXPECT_EQ(read.request_count, 1u);
  EXPECT_EQ(read.error_codes, stats.error_codes);
  EXPECT_EQ(read.total_cost_ms, 0u);

  FunctionRequestStats copy(read);
  FunctionRequestStats assigned;
  assigned = copy;
  EXPECT_EQ(assigned.error_codes, stats.error_codes);
  EXPECT_EQ(assigned.max_cost_ms, 3000000000u);
  EXPECT_EQ(*FunctionRequestStats(kEnterEvent).JsonStr(),
            "{\"avg_cost_ms\":0,\"event\":204,\"max_cost_ms\":0,"
            "\"request_count\":0,\"success_count\":0}");
}

TEST(FunctionRequestStatsTest, ErrorListKeepsCompleteElements) {
  const FunctionRequestStats read(
      "{\"event\":500,\"avg_cost_ms\":4,\"max_cost_ms\":9,\"request_count\":2,"
      "\"success_count\":1,\"error_code_list\":[{\"error_code\":3},"
      "{\"error_code\":1,\"error_code_count\":2},7,{\"error_code\":1,"
      "\"error_code_count\":5},{\"error_code\":\"2\",\"error_code_count\":1}]"
      "}");
  EXPECT_EQ(read.event, 500);
  EXPECT_EQ(read.max_cost_ms, 9u);
  EXPECT_EQ(read.success_count, 1u);
  EXPECT_EQ(read.error_codes, (std::map<int32_t, int32_t>{{1, 5}}));
}

TEST(FunctionRequestStatsTest, AnyOtherTextGivesEventZero) {
  const char* const kTexts[] = {
      "",
      "[1,2]",
      "204",
      "{\"event\":204",
      // No success_count.
      "{\"event\":204,\"avg_cost_ms\":1,\"max_cost_ms\":1,\"request_count\":1}",
      "{\"event\":\"204\",\"avg_cost_ms\":1,\"max_cost_ms\":1,"
      "\"request_count\":1,\"success_count\":1}",
      "{\"event\":204,\"avg_cost_ms\":-1,\"max_cost_ms\":1,"
      "\"request_count\":1,\"success_count\":1}",
      "{\"event\":4294967296,\"avg_cost_ms\":1,\"max_cost_ms\":1,"
      "\"request_count\":1,\"success_count\":1}",
      "{\"event\":204,\"avg_cost_ms\":1e400,\"max_cost_ms\":1,"
      "\"request_count\":1,\"success_count\":1}",
      "{\"event\":204,\"avg_cost_ms\":99999999999999999999999,"
      "\"max_cost_ms\":1,\"request_count\":1,\"success_count\":1}",
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    const FunctionRequestStats read{std::string(text)};
    EXPECT_EQ(read.event, kFunctionRequestStatsEventNone);
    EXPECT_EQ(read.request_count, 0u);
    EXPECT_EQ(read.avg_cost_ms, 0u);
    EXPECT_TRUE(read.error_codes.empty());
  }
  std::string deep(300, '[');
  EXPECT_EQ(FunctionRequestStats(deep).event, kFunctionRequestStatsEventNone);
}

TEST(FunctionUsingMonitorTest, CountsUsesPerCodeWithTheLatestMessage) {
  FunctionUsingMonitor monitor;
  for (const char* m : {"a", "b", "c"})
    monitor.MonitorInvocation(7, m);
  monitor.MonitorInvocation(-2, "");
  std::vector<FunctionUsingMonitor::FunctionInfo> infos =
      monitor.GetFunctionUsingInfos();
  ASSERT_EQ(infos.size(), 2u);
  if (infos[0].code != 7)
    std::swap(infos[0], infos[1]);
  EXPECT_EQ(infos[0].code, 7);
  EXPECT_EQ(infos[0].count, 3u);
  EXPECT_EQ(infos[0].message, "c");
  EXPECT_EQ(infos[1].code, -2);
  EXPECT_EQ(infos[1].count, 1u);
  monitor.Clear();
  EXPECT_TRUE(monitor.GetFunctionUsingInfos().empty());
}

}  // namespace
}  // namespace vexa
