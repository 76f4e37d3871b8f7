#include "vexa/stats/completion_report.h"

#include <gtest/gtest.h>
#include <math.h>

#include <limits>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/strings/string_number_conversions.h"
#include "mavel_base/core/pb_encoder.h"

namespace vexa {
namespace {

template <typename Record>
std::string EncodeHex(const Record& record) {
  scoped_refptr<mavel::pb::PbEncoder> encoder =
      mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  Serialize(record, encoder);
  std::string bytes(encoder->BytesSize(), '\0');
  EXPECT_TRUE(
      encoder->Encode(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
  return mav_base::HexEncode(bytes.data(), bytes.size());
}

TEST(CompletionReportTest, EmptyRecordsAndAlwaysWrittenFields) {
  EXPECT_EQ(EncodeHex(CompletionReport()), "");
  CompletionReport report;
  report.enter_room.emplace();
  EXPECT_EQ(EncodeHex(report), "4A00");
  // A present 0 is written.
  report.app_id = 0;
  EXPECT_EQ(EncodeHex(report), "08004A00");

  PathRecvVideo video;
  EXPECT_EQ(EncodeHex(video), "0A00");
  video.stream_type = 2;
  EXPECT_EQ(EncodeHex(video), "0A004002");

  PathRecvAudio audio;
  EXPECT_EQ(EncodeHex(audio), "");
  EXPECT_EQ(EncodeHex(FunctionUsingMonitor::FunctionInfo()),
            "08FFFFFFFF0F1000");

  CompletionReportRequest request;
  EXPECT_EQ(EncodeHex(request), "0800100018002000320408001200");
}

TEST(CompletionReportTest, BasicInfoField22IsTheSpread) {
  struct Case {
    mav_base::Optional<uint32_t> high, low;
    const char* hex;
  } const kCases[] = {
      {30u, 10u, "B00114"},         {10u, 30u, ""},
      {30u, mav_base::nullopt, ""}, {mav_base::nullopt, 10u, ""},
      {7u, 7u, "B00100"},
  };
  for (const Case& c : kCases) {
    CompletionBasicInfo info;
    info.basic_3_highest = c.high;
    info.basic_3_lowest = c.low;
    info.device_play_delay = 5;
    EXPECT_EQ(EncodeHex(info), c.hex);
  }
}

TEST(CompletionReportTest, ConversionsAtWritingTime) {
  CompletionRemoteStatistics remote;
  remote.field_59 = 0.5;
  remote.field_28 = 2047;
  remote.field_33 = static_cast<uint32_t>(-2047);
  remote.after_44 = 9;
  // 59: 500000; 28: 1; 33: -1 as uint32.
  EXPECT_EQ(EncodeHex(remote),
            "E00101"
            "8802FFFFFFFF0F"
            "D803A0C21E");

  struct Case {
    double value;
    const char* hex;
  } const kDoubles[] = {
      {0.5, "38A0C21E"},
      {-0.0000015, "38FFFFFFFF0F"},  // -1, truncated toward zero
      {std::numeric_limits<double>::quiet_NaN(), "3800"},
      {std::numeric_limits<double>::infinity(), "38FFFFFFFF0F"},
      {-std::numeric_limits<double>::infinity(), "3800"},
      {1e12, "38808090BB0A"},  // 10^18: its low 32 bits
  };
  for (const Case& c : kDoubles) {
    CompletionLocalVideoExtra extra;
    extra.field_7 = c.value;
    EXPECT_EQ(EncodeHex(extra), c.hex) << c.value;
  }
}

TEST(CompletionReportTest, FunctionRequestStatsErrorMap) {
  FunctionRequestStats stats(static_cast<FunctionRequestStatsEvent>(204));
  EXPECT_EQ(EncodeHex(stats), "08CC011000180020002800");
  stats.error_codes = {{5, 1}, {1, 3}};
  EXPECT_EQ(EncodeHex(stats),
            "08CC011000180020002800"
            "3208"
            "0801080510031001");
}

TEST(CompletionReportTest, SignedAndUnsignedPatterns) {
  PathReenterRoom reenter;
  reenter.access_ip = 0x8001A8C0u;  // 192.168.1.128, top bit set
  EXPECT_EQ(EncodeHex(reenter), "60C0D18680F8FFFFFFFF01");
  CompletionLocalStatistics local;
  local.field_34 = -1;
  local.field_35 = -1;
  local.field_6 = 0;
  local.field_10 = 0;
  local.field_2 = 0;
  EXPECT_EQ(EncodeHex(local),
            "1000"
            "9002FFFFFFFF0F"
            "9802FFFFFFFFFFFFFFFFFF01");
}

TEST(CompletionReportTest, ListsKeepOrderAndSetsAscend) {
  CompletionReport report;
  report.remote_stats.resize(2);
  report.remote_stats[0].field_2 = 1;
  report.remote_stats[1].field_2 = 2;
  report.remote_stats[1].bad_net_events = {3, 1};
  report.error_codes = {9, -1};
  report.function_request_stats.emplace_back(
      static_cast<FunctionRequestStatsEvent>(902),
      FunctionRequestStats(static_cast<FunctionRequestStatsEvent>(902)));
  report.function_request_stats.emplace_back(
      static_cast<FunctionRequestStatsEvent>(1202),
      FunctionRequestStats(static_cast<FunctionRequestStatsEvent>(1202)));
  EXPECT_EQ(EncodeHex(report),
            "62021001"
            "62081002880401880403"
            "8801098801FFFFFFFFFFFFFFFFFF01"
            "AA010B0886071000180020002800"
            "AA010B08B2091000180020002800");
}

}  // namespace
}  // namespace vexa
