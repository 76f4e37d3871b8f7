/*
 * Checks how a request statistics collector maps command numbers to events, times a request and
 * reports the result as JSON. A begin call with the request's command starts the timing and a
 * track call with the answer's command ends it, so both commands must map to the same event. The
 * fixture runs the collector on a clock moved by hand, which makes the costs exact, and a
 * recording client keeps the reports in order for comparison.
 */
#include "vexa/stats/function_request_stats_util.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace function_request_stats_util_test {
namespace {

class RecordingClient : public FunctionRequestStatsUtil::Client {
 public:
  void OnTrackFunctionRequestStats(int32_t event,
                                   const std::string& json) override {
    reports.emplace_back(event, json);
  }
  std::vector<std::pair<int32_t, std::string>> reports;
};

class FunctionRequestStatsUtilTest : public testing::Test {
 protected:
  FunctionRequestStatsUtilTest() {
    clock_.Advance(mav_base::TimeDelta::FromSeconds(10));
    util_.SetTickClockForTesting(&clock_);
  }
  void Run(int32_t request, int32_t answer, int64_t ms, bool success) {
    util_.BeginCompletionFunctionRequestStats(request);
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(ms));
    util_.TrackCompletionFunctionRequestStats(answer, success);
  }

  // util_ takes pointers to the clock and the client, so both are declared before it: they are
  // built first and destroyed last.
  mav_base::SimpleTestTickClock clock_;
  RecordingClient client_;
  FunctionRequestStatsUtil util_{&client_};
};

TEST_F(FunctionRequestStatsUtilTest, RequestAndAnswerShareOneEvent) {
  struct Case {
    std::vector<int32_t> cmds;
    int32_t event;
  };
  // Commands in one row must yield the same event. The last row holds commands that map to 0,
  // among them the stop 0x2027 and its answer 0x2028.
  const Case cases[] = {
      {{0x2005, 0x2006}, 902},
      {{0x2017, 0x2018}, 206},
      {{0x201D, 0x201E, 0x203D, 0x203E}, 204},
      {{0x2021, 0x2022}, 502},
      {{0x2025, 0x2026}, 504},
      {{0x2029, 0x202A}, 500},
      {{0x2033, 0x2034}, 505},
      {{0x2035, 0x2036}, 506},
      {{0x2027, 0x2028, 0x202B, 0x2023, 0x2037, 0x2038, 0x2001, 0x2019}, 0},
  };
  for (const Case& c : cases) {
    for (int32_t cmd : c.cmds) {
      EXPECT_EQ(c.event, FunctionRequestStatsUtil::GetRequestStatsEvent(cmd))
          << std::hex << cmd;
    }
  }
}

TEST_F(FunctionRequestStatsUtilTest, FinishedRequestsAreReported) {
  Run(0x2025, 0x2026, 40, true);
  // A stop is neither timed nor reported.
  Run(0x2027, 0x2028, 10, true);
  // A time-out ends the request as a failure.
  Run(0x203D, 0x203D, 30, false);
  // Three runs leave two reports. The assertion ends the test here on a mismatch, so the indexing
  // below stays in range.
  ASSERT_EQ(2u, client_.reports.size());
  EXPECT_EQ(504, client_.reports[0].first);
  EXPECT_EQ(
      "{\"avg_cost_ms\":40,\"event\":504,\"max_cost_ms\":40,"
      "\"request_count\":1,\"success_count\":1}",
      client_.reports[0].second);
  EXPECT_EQ(204, client_.reports[1].first);
  EXPECT_EQ(
      "{\"avg_cost_ms\":30,\"event\":204,\"max_cost_ms\":30,"
      "\"request_count\":1,\"success_count\":0}",
      client_.reports[1].second);

  // An end without a start counts nothing but still reports the record.
  util_.TrackCompletionFunctionRequestStats(0x2026, true);
  ASSERT_EQ(3u, client_.reports.size());
  EXPECT_EQ(client_.reports[0].second, client_.reports[2].second);

  // A second start restarts the timing.
  util_.BeginCompletionFunctionRequestStats(0x2033);
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(100));
  // Run() begins 0x2033 again 100 ms after the first start. Had the first start been kept, the
  // largest cost would be 120 ms and not 20.
  Run(0x2033, 0x2034, 20, true);
  EXPECT_EQ(
      20u,
      util_.GetReportStats(kFunctionRequestStatsEventStartPublishMediaStream)
          .max_cost_ms);

  util_.Clear();
  EXPECT_EQ(
      0u, util_.GetReportStats(kFunctionRequestStatsEventStartMixedTranscoding)
              .request_count);
}

TEST_F(FunctionRequestStatsUtilTest, NothingIsReportedWithoutAClient) {
  FunctionRequestStatsUtil quiet(nullptr);
  quiet.SetTickClockForTesting(&clock_);
  quiet.BeginCompletionFunctionRequestStats(0x2029);
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(5));
  // The request is counted even though there is no client to tell.
  quiet.TrackCompletionFunctionRequestStats(0x202A, true);
  EXPECT_EQ(1u,
            quiet.GetReportStats(kFunctionRequestStatsEventStartCdnPublishing)
                .request_count);
  EXPECT_TRUE(client_.reports.empty());
}

}  // namespace
}  // namespace function_request_stats_util_test
}  // namespace vexa
