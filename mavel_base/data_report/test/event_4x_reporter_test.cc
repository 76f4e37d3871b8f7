#include "mavel_base/data_report/event_4x_reporter.h"

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "base/json/json_reader.h"
#include "base/values.h"
#include "gtest/gtest.h"
#include "mavel_base/data_report/test/recording_report_channel.h"

namespace mavel {
namespace {

const char* const kDeviceKeys[] = {"dev_type",    "net_type", "dev_id",
                                   "dev_uuid",    "app_name", "app_version",
                                   "sys_version", "sdk_id"};

// The one object of a report's "data".
mav_base::Value DataOf(const std::string& json) {
  mav_base::Optional<mav_base::Value> report = mav_base::JSONReader::Read(json);
  EXPECT_TRUE(report && report->is_dict()) << json;
  if (!report || !report->is_dict())
    return mav_base::Value(mav_base::Value::Type::DICTIONARY);
  const mav_base::Value* data = report->FindListKey("data");
  EXPECT_TRUE(data && data->GetList().size() == 1) << json;
  if (!data || data->GetList().size() != 1)
    return mav_base::Value(mav_base::Value::Type::DICTIONARY);
  return data->GetList()[0].Clone();
}

TEST(Event4XReporterTest, TopFieldsAndCommonBlock) {
  Event4XReporter reporter(40003, 1004, "rtmp://host/live/abc.flv?x=1", false,
                           1);
  std::string json;
  ASSERT_TRUE(reporter.BuildReport(&json));
  mav_base::Optional<mav_base::Value> report = mav_base::JSONReader::Read(json);
  ASSERT_TRUE(report);
  EXPECT_EQ(0, report->FindIntKey("app_id"));
  EXPECT_EQ("abc", *report->FindStringKey("stream_id"));
  EXPECT_EQ(1004, report->FindIntKey("module_id"));
  EXPECT_EQ(40003, report->FindIntKey("command"));
  const mav_base::Value data = DataOf(json);
  EXPECT_EQ(1, data.FindIntKey("uint32_platform"));
  EXPECT_EQ("5000", *data.FindStringKey("bytes_bizid"));
  EXPECT_EQ("abc", *data.FindStringKey("bytes_stream_id"));
  EXPECT_EQ(1004, data.FindIntKey("uint32_module_id"));
  EXPECT_EQ(40003, data.FindIntKey("uint32_command"));
  EXPECT_EQ(1, data.FindIntKey("uint32_data_type"));
  EXPECT_EQ(1, data.FindIntKey("uint32_service"));
  EXPECT_EQ(36u, data.FindStringKey("bytes_token")->size());
  const mav_base::Optional<double> time =
      data.FindDoubleKey("uint64_data_time");
  ASSERT_TRUE(time);
  EXPECT_NEAR(mav_base::Time::Now().ToJavaTime() / 1000, *time, 5);
}

TEST(Event4XReporterTest, DeviceBlockOrStreamUrl) {
  for (bool device : {false, true}) {
    SCOPED_TRACE(device);
    Event4XReporter reporter(1, 2, "stream", device, 0);
    std::string json;
    ASSERT_TRUE(reporter.BuildReport(&json));
    const mav_base::Value data = DataOf(json);
    for (const char* key : kDeviceKeys)
      EXPECT_EQ(device, data.FindKey(key) != nullptr) << key;
    EXPECT_EQ(!device, data.FindKey("str_stream_url") != nullptr);
    if (device) {
      EXPECT_EQ(*data.FindStringKey("dev_id"), *data.FindStringKey("dev_uuid"));
      EXPECT_EQ("1", *data.FindStringKey("sdk_id"));
    }
  }
}

TEST(Event4XReporterTest, EventFieldsLastOneReportAndOverrideCommonOnes) {
  test::ScopedRecordingEventChannel scope;
  Event4XReporter reporter(1, 2, "s", false, 0);
  reporter.SetEventStringValue("first", "1");
  reporter.SetEventIntValue("uint64_data_time", 7);
  reporter.SendReport(true);
  reporter.SetCommonStringValue("later", "kept");
  reporter.SendReport(false);
  const auto packets = scope.channel()->Packets();
  ASSERT_EQ(2u, packets.size());
  EXPECT_TRUE(packets[0].persist);
  EXPECT_TRUE(packets[0].send_now);
  EXPECT_FALSE(packets[1].send_now);
  const mav_base::Value first = DataOf(packets[0].data);
  EXPECT_EQ("1", *first.FindStringKey("first"));
  EXPECT_EQ(7, first.FindIntKey("uint64_data_time"));
  EXPECT_EQ(nullptr, first.FindKey("later"));
  const mav_base::Value second = DataOf(packets[1].data);
  EXPECT_EQ(nullptr, second.FindKey("first"));
  EXPECT_EQ("kept", *second.FindStringKey("later"));
  EXPECT_NE(7, second.FindIntKey("uint64_data_time"));
  // One token per reporter.
  EXPECT_EQ(*first.FindStringKey("bytes_token"),
            *second.FindStringKey("bytes_token"));
}

TEST(GetStreamIdFromUrlTest, Cases) {
  const std::string room = kRTMPRoomPrefix;
  struct Case {
    std::string url;
    std::string id;
  } const kCases[] = {
      {room + "/?sdkappid=7&roomid=12&userid=u", "7_12_u"},
      {room + "/?sdkappid=7&roomid=12", "7_12_"},
      // The prefix in any case; a later duplicate wins.
      {"ROOM://LIVE.MAVEL.LOCALHOST/?sdkappid=1&sdkappid=2&roomid=r&userid=x",
       "2_r_x"},
      {"rtmp://host/live/abc.flv?token=1", "abc"},
      {"https://host/live/?streamname=s.flv", "s"},
      {"https://host/live/", ""},
      {"no-slash.flv", "no-slash.flv"},
      {"https://host/a.b.c", "a"},
      // Decoding: "%2F" is a slash, "+" a space, a bad escape goes whole.
      {"https://host/live%2Fname%20x.flv", "name x"},
      {"https://host/a+b", "a b"},
      {"https://host/x%zzy", "xy"},
      {"abc%4", "abc4"},
      {"%", ""},
      {"", ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.id, GetStreamIdFromUrl(c.url)) << c.url;
}

TEST(GetStreamIdFromUrlTest, AnyBytesAreReadSafely) {
  std::mt19937 rng(19);
  for (int i = 0; i < 2000; ++i) {
    std::string url;
    const size_t size = rng() % 64;
    for (size_t j = 0; j < size; ++j)
      url.push_back(static_cast<char>("%+/?.=&aZ\0\xff"[rng() % 12]));
    if (i % 2)
      url = kRTMPRoomPrefix + url;
    const std::string id = GetStreamIdFromUrl(url);
    // A room id has its two separators; any other id is a piece of the
    // decoded URL, never longer than it.
    if (i % 2)
      EXPECT_GE(std::count(id.begin(), id.end(), '_'), 2) << url;
    else
      EXPECT_LE(id.size(), url.size()) << url;
  }
}

TEST(GenerateUuidV4Test, VersionFourLayout) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string uuid = GenerateUuidV4();
    ASSERT_EQ(36u, uuid.size());
    for (size_t p = 0; p < uuid.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        ASSERT_EQ('-', uuid[p]) << uuid;
      } else {
        ASSERT_TRUE(isdigit(uuid[p]) || (uuid[p] >= 'a' && uuid[p] <= 'f'))
            << uuid;
      }
    }
    EXPECT_EQ('4', uuid[14]);
    EXPECT_NE(std::string::npos, std::string("89ab").find(uuid[19])) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(2000u, seen.size());
}

TEST(GetFormattedTimeTest, LocalCalendarWithAFixedSuffix) {
  const mav_base::Time time = mav_base::Time::FromJavaTime(1773489600123);
  mav_base::Time::Exploded e;
  time.LocalExplode(&e);
  char expected[64];
  snprintf(expected, sizeof(expected), "%04d-%02d-%02dT%02d:%02d:%02d.123+0800",
           e.year, e.month, e.day_of_month, e.hour, e.minute, e.second);
  EXPECT_EQ(expected, GetFormattedTime(time));
}

}  // namespace
}  // namespace mavel
