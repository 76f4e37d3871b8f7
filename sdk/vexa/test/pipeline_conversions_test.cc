/*
 * Checks the conversions between the enums of the engine, the API and the video code, and the
 * event reports that CreateEventReport builds. The one-argument conversions run as data: each is
 * wrapped to take and return int64_t, so one loop can try its listed inputs and then values beyond
 * them. The status change reason depends on two inputs, so it has its own list of cases. The
 * report test swaps the network time source for a fake that reads a global, and its fixture clears
 * both afterwards.
 */
#include "sdk/vexa/pipeline_conversions.h"

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "vexa/internal/ntp_reliability.h"

namespace mavel {
namespace vexa {
namespace {

// One table: what it gives for each listed input and for everything else.
struct Table {
  const char* name;
  std::function<int64_t(int64_t)> convert;
  // Pairs of input and expected output, in that order.
  std::vector<std::pair<int64_t, int64_t>> entries;
  int64_t fallback;
};

std::vector<Table> Tables() {
  return {
      {"ToVideoStreamType/engine",
       [](int64_t v) {
         // The cast also picks the overload: the same function name takes the API's enum in a
         // later table.
         return ToVideoStreamType(static_cast<::vexa::StreamType>(v));
       },
       {{1, 0}, {2, 0}, {3, 1}, {4, 3}, {5, 0}, {6, 0}, {7, 2}},
       0},
      {"ToVexaStreamType/video",
       [](int64_t v) {
         // Video type 3 has no counterpart here and becomes 0, so engine type 4, which the table
         // above turns into 3, can't be carried on to the API through the video type.
         return ToVexaStreamType(static_cast<video::VideoStreamType>(v));
       },
       {{0, 0}, {1, 1}, {2, 2}, {3, 0}},
       0},
      {"ToVideoStreamType/api",
       [](int64_t v) {
         return ToVideoStreamType(
             static_cast<internal::VexaVideoStreamType>(v));
       },
       {{0, 0}, {1, 1}, {2, 2}, {3, 0}},
       0},
      {"ToVexaStreamType/engine",
       [](int64_t v) {
         return ToVexaStreamType(static_cast<::vexa::StreamType>(v));
       },
       {{1, 0}, {2, 0}, {3, 1}, {4, 3}, {5, 0}, {6, 0}, {7, 2}},
       0},
      {"TransferVexaVideoStreamType",
       [](int64_t v) {
         // ToVexaStreamType undoes this mapping for the listed values: 2 becomes 7 here, and the
         // table above turns 7 back into 2.
         return TransferVexaVideoStreamType(
             static_cast<internal::VexaVideoStreamType>(v));
       },
       {{0, 2}, {1, 3}, {2, 7}, {3, 4}},
       0},
      {"VexaAudioQualityToAudioQuality",
       [](int64_t v) {
         return VexaAudioQualityToAudioQuality(
             static_cast<internal::VexaAudioQuality>(v));
       },
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
       0},
      {"VexaAppSceneToAppScene",
       [](int64_t v) {
         return VexaAppSceneToAppScene(static_cast<internal::VexaAppScene>(v));
       },
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
       0},
      {"TransferVexaLogLevel",
       [](int64_t v) {
         // The fallback differs from the result for 0: an unknown level such as 100 gives 1, as
         // inputs 1 and 2 do.
         return TransferVexaLogLevel(static_cast<internal::VexaLogLevel>(v));
       },
       {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}},
       1},
      {"TransferVexaVideoQosPreference",
       [](int64_t v) {
         return TransferVexaVideoQosPreference(
             static_cast<internal::VexaVideoQosPreference>(v));
       },
       {{0, 1}, {1, 1}, {2, 2}},
       1},
      {"ToVexaAVStatusType",
       [](int64_t v) {
         // Statuses 1 and 2 swap numbers (1 gives 2, 2 gives 1), so a plain cast between the enums
         // would fail here.
         return ToVexaAVStatusType(
             static_cast<::vexa::StreamOutputStatus::Status>(v));
       },
       {{0, 0}, {1, 2}, {2, 1}, {3, 0}},
       0},
  };
}

TEST(PipelineConversionsTest, EachTableGivesItsDefaultOutsideIt) {
  // Signed tables see negative numbers; the engine's unsigned ones see the
  // same bits as large numbers.
  const int64_t kOutside[] = {-1, -2, 8, 100, 255, 65536, INT32_MAX, INT32_MIN};
  for (const Table& table : Tables()) {
    SCOPED_TRACE(table.name);
    for (const auto& [in, out] : table.entries)
      EXPECT_EQ(out, table.convert(in)) << "in=" << in;
    for (int64_t in : kOutside) {
      // A value that a table lists is held to its entry alone, so a table may grow to cover one of
      // these probes without a conflict.
      bool listed = false;
      for (const auto& entry : table.entries)
        listed = listed || entry.first == in;
      if (!listed) {
        EXPECT_EQ(table.fallback, table.convert(in)) << "in=" << in;
      }
    }
  }
}

TEST(PipelineConversionsTest, StatusChangeReasonsFollowStatusAndCause) {
  const struct {
    uint32_t status;
    uint32_t reason;
    int32_t expected;
  } kCases[] = {
      // No cause: always the internal reason.
      {0, 0, 0},
      {1, 0, 0},
      {2, 0, 0},
      {3, 0, 0},
      // Stopped locally or by the remote user.
      {3, 1, 0},
      {3, 2, 4},
      {3, 3, 6},
      // Playing again: after buffering, locally or remotely started.
      {2, 1, 2},
      {2, 2, 3},
      {2, 3, 5},
      // Loading: buffering began.
      {1, 1, 1},
      {1, 2, 0},
      {1, 3, 0},
      // Outside both tables.
      {0, 1, 0},
      {4, 1, 0},
      {2, 4, 0},
      {0xFFFFFFFF, 3, 0},
      {3, 0xFFFFFFFF, 0},
  };
  // Neither input decides alone: reason 1 gives 1, 2 or 0 for status 1, 2 or 3.
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected,
              ToVexaAVStatusChangeReason(
                  static_cast<::vexa::StreamOutputStatus::Status>(c.status),
                  static_cast<::vexa::StreamOutputStatus::StatusChangeReason>(
                      c.reason)))
        << "status=" << c.status << " reason=" << c.reason;
  }
}

// Microseconds that FakeNtp returns; 0 stands for no network time.
int64_t g_ntp_us = 0;
int64_t FakeNtp() {
  return g_ntp_us;
}

class CreateEventReportTest : public ::testing::Test {
 protected:
  CreateEventReportTest() {
    ::vexa::internal::SetNtpTimestampFunction(&FakeNtp);
  }
  // The time function is set outside the fixture object and would outlive it, so it is cleared
  // here for the tests that follow.
  ~CreateEventReportTest() override {
    ::vexa::internal::SetNtpTimestampFunction(nullptr);
    g_ntp_us = 0;
  }
};

TEST_F(CreateEventReportTest, StampsNetworkTimeOrTheWallClock) {
  g_ntp_us = 1700000000123456;
  ::vexa::EventReport report = CreateEventReport(
      5010, "mic", 7u, mav_base::nullopt, ::vexa::kStreamTypeSubVideo);
  EXPECT_EQ(5010u, report.event_id);
  // Microseconds become milliseconds: 1700000000123456 / 1000 leaves 1700000000123, and the last
  // 456 are dropped.
  EXPECT_EQ(1700000000123u, report.time_ms);
  EXPECT_EQ("mic", report.message);
  ASSERT_TRUE(report.param1.has_value());
  EXPECT_EQ(7u, report.param1.value());
  EXPECT_FALSE(report.param2.has_value());
  // The stream type as a number, not a copy of param1: the second report has no param1 and still
  // gets 1 for audio.
  EXPECT_EQ(7, report.value);

  // Without network time: the local clock, in ms since 1970.
  g_ntp_us = 0;
  // Read before and after the call, so the report's own reading of the clock must fall between the
  // two.
  const int64_t before = mav_base::Time::Now().ToJavaTime();
  report =
      CreateEventReport(1, "", mav_base::nullopt, 9u, ::vexa::kStreamTypeAudio);
  const int64_t after = mav_base::Time::Now().ToJavaTime();
  EXPECT_GE(static_cast<int64_t>(report.time_ms), before);
  EXPECT_LE(static_cast<int64_t>(report.time_ms), after);
  EXPECT_FALSE(report.param1.has_value());
  ASSERT_TRUE(report.param2.has_value());
  EXPECT_EQ(9u, report.param2.value());
  EXPECT_EQ(1, report.value);
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
