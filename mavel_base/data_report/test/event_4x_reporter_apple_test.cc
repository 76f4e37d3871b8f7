#include "mavel_base/data_report/event_4x_reporter_apple.h"

#include <string>

#include "base/json/json_reader.h"
#include "gtest/gtest.h"
#include "mavel_base/data_report/test/recording_report_channel.h"

namespace mavel {
namespace {

TEST(Event4XReporterAppleTest, NullsAndAMissingReporterDoNothing) {
  test::ScopedRecordingEventChannel scope;
  Event4XReporterApple apple;
  apple.SetEventStringValue("k", "v");
  apple.SendReport();
  apple.ReportDau(1, 2, "x");
  EXPECT_TRUE(scope.channel()->Packets().empty());

  apple.InitWithParams(40003, 1004, nullptr, false, 1);
  apple.SetEventStringValue(nullptr, "v");
  apple.SetEventStringValue("null_value", nullptr);
  apple.SetCommonStringValue(nullptr, "v");
  apple.SetEventIntValue("n", 5);
  apple.SendReport();
  ASSERT_EQ(1u, scope.channel()->Packets().size());
  EXPECT_FALSE(scope.channel()->Packets()[0].send_now);
  const std::string json = scope.channel()->Packets()[0].data;
  EXPECT_EQ(std::string::npos, json.find("null_value"));
  EXPECT_NE(std::string::npos, json.find("\"n\":5"));
  EXPECT_EQ(10000, apple.GetColdDownTime());
}

TEST(Event4XReporterAppleTest, DailyActiveUseEvent) {
  test::ScopedRecordingEventChannel scope;
  Event4XReporterApple apple;
  apple.InitWithParams(1, 2, "s", false, 0);
  apple.ReportDau(7, -3, nullptr);
  ASSERT_EQ(1u, scope.channel()->Packets().size());
  mav_base::Optional<mav_base::Value> report =
      mav_base::JSONReader::Read(scope.channel()->Packets()[0].data);
  ASSERT_TRUE(report);
  const mav_base::Value& data = report->FindListKey("data")->GetList()[0];
  EXPECT_EQ("7", *data.FindStringKey("event_id"));
  EXPECT_EQ("-3", *data.FindStringKey("err_code"));
  EXPECT_EQ("", *data.FindStringKey("err_info"));
}

}  // namespace
}  // namespace mavel
