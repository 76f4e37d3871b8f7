// The statistics report against golden text in the manner of
// `protoc --decode_raw` (kbit conversions, the fields sent only when
// present or not 0), and its answer's anchor list from protoc's encoding.
#include "vexa/signal/stats_report_request.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sig_msg_test.pb.h"
#include "vexa/signal/test/sig_test_util.h"

namespace vexa {
namespace stats_report_request_test {
namespace {

using testing_util::DecodeRaw;
using testing_util::SplitFrame;

// Gives the body of the built frame as decode_raw text. The app id is set here, which is why the
// golden texts open with 1: 7.
std::string Body(StatsReportRequest::Builder& builder) {
  builder.sdk_app_id = 7;
  return DecodeRaw(SplitFrame(builder.Build().TakeBuffer()).body);
}

TEST(StatsReportRequestTest, RoomUserAndDevice) {
  StatsReportRequest::Builder builder;
  internal::DeviceInfoReport device;
  device.app_cpu = 5;
  device.system_cpu = 30;
  device.app_memory = 100 << 20;
  device.audio_value = 4;
  device.remote_value = 6;
  // Room index, location id and seq have no counterpart in the expected text. The empty optional,
  // channel list and event list leave out fields 6, 7 and 8 altogether.
  builder.SetRoomIndex(1)
      .SetRoomId(1234)
      .SetLocationId(2)
      .SetTinyId(9)
      .SetSeq(3)
      .SetSdkVersion("1.2.3")
      .SetSamplingTime(1000)
      .SetAccessServerIp("127.0.0.10")
      .SetClientIp("127.0.0.20")
      .SetStrRoomId("room-a")
      .SetUserId("u1")
      .SetLocalChannelStats(mav_base::nullopt)
      .SetRemoteChannelStats({})
      .SetDeviceInfo(device)
      .SetEventMessage({});
  EXPECT_EQ(Body(builder),
            R"(1: 7 16 { 1: "1.2.3" 2: 1234 3: 1000 4 { 1: "u1" 2: 9 } )"
            R"(5 { 1: 12 2: "Mac" 3: "0" 4: 1 5: 5 6: 30 7: 104857600 8: 0 )"
            R"(11: 4 12: 6 } 9: "127.0.0.10" 10: "127.0.0.20" 11: "room-a" })");

  // A fresh builder shows what goes out when little is set: room id 0 and an empty user are still
  // sent, while version, sampling time, addresses and the string room id are not. Device fields 10
  // and 13 appear only now that the two task values are set.
  StatsReportRequest::Builder with_costs;
  device.task_cost_ms = 17;
  device.task_delay_us = 2500;
  with_costs.SetDeviceInfo(device);
  EXPECT_EQ(Body(with_costs),
            R"(1: 7 16 { 2: 0 4 { 1: "" 2: 0 } )"
            R"(5 { 1: 12 2: "Mac" 3: "0" 4: 1 5: 5 6: 30 7: 104857600 8: 0 )"
            R"(10: 17 11: 4 12: 6 13: 2500 } })");
}

TEST(StatsReportRequestTest, LocalChannel) {
  LocalChannelStatsReport local;
  AudioStatsReport audio;
  // The division by 1024 comes first and drops the remainder, then the result is multiplied by
  // 1000: 65536 gives 64 and then 64000, 1023 gives 0, and the 5000 further down gives 4 and then
  // 4000.
  audio.field_3 = 65536;  // 64000 as kbit
  audio.field_4 = 1023;   // below one kbit
  audio.field_6 = 6;
  audio.field_13 = 13;
  audio.field_32 = 0;  // present
  audio.field_36 = 0;  // present but 0: left out
  local.audio = audio;
  VideoStatsReport video;
  video.field_11 = 2048;
  // Negative values are sign-extended to 64 bits on the wire, so -3 prints as 2 to the power 64,
  // less 3. A value this small is sent here but would be dropped from a remote video.
  video.field_34 = -3;
  // Left out of the video record when 0, whereas the audio record sends its own field 33 as 0.
  video.field_33 = 0;
  local.video = {video};
  local.network_field_1 = 5000;
  local.network_field_2 = 40;
  local.network_field_3 = 2;
  local.network_field_7 = 9;
  QosStatsReport qos_audio;
  // The kind of entry decides which fields follow: this one is written with 8 and 9, while the
  // second, which leaves field_10 unset, goes out as 2 with 5 and 6. Both use tag 4 inside the
  // network block, in vector order.
  qos_audio.field_10 = 1;
  qos_audio.field_5 = 99999;  // not sent for audio
  qos_audio.field_8 = 32768;
  qos_audio.field_9 = 3;
  QosStatsReport qos_video;
  qos_video.field_5 = 1024;
  qos_video.field_6 = 4;
  qos_video.field_8 = 99999;  // not sent for video
  local.qos = {qos_audio, qos_video};
  StatsReportRequest::Builder builder;
  builder.SetLocalChannelStats(local);
  EXPECT_EQ(Body(builder),
            R"(1: 7 16 { 2: 0 4 { 1: "" 2: 0 } 6 { )"
            R"(1 { 3: 64000 4: 0 6: 6 7: 0 9: 0 10: 0 11: 0 12: 0 13: 13 )"
            R"(30: 0 32: 0 33: 0 } )"
            R"(2 { 1: 2 2: 15 3: 15 4: 0 5: 640 6: 480 10: 0 11: 2000 12: 0 )"
            R"(13: 0 14: 0 16: 0 17: 0 18: 0 19: 0 20: 0 29: 0 30: 0 )"
            R"(34: 18446744073709551613 } )"
            R"(3 { 1: 4000 2: 40 3: 2 4 { 8: 32000 9: 3 10: 1 } )"
            R"(4 { 5: 1000 6: 4 10: 2 } 7: 9 } } })");
}

TEST(StatsReportRequestTest, RemoteChannelsAndEvents) {
  RemoteChannelStatsReport remote;
  remote.user_id = "u2";
  remote.tinyid = 22;
  AudioStatsReport audio;
  audio.field_1 = 4096;
  audio.field_2 = 2;
  audio.field_5 = 0;
  audio.field_7 = 7;
  remote.audio = audio;
  remote.network.field_3 = 10240;
  remote.network.field_31 = 31;
  // Field 34 of a remote video is sent only when its magnitude exceeds 75, so both 75s vanish and
  // both 76s stay. The nullopt row must stay last and be the only one without a value, because the
  // expected text uses the missing value to place field 36.
  struct Case {
    mav_base::Optional<int32_t> value;
    const char* field_34;
  };
  const Case kCases[] = {{-75, ""},
                         {75, ""},
                         {-76, " 34: 18446744073709551540"},
                         {76, " 34: 76"},
                         {mav_base::nullopt, ""}};
  for (const Case& c : kCases) {
    VideoStatsReport video;
    video.field_34 = c.value;
    remote.video.push_back(video);
  }
  // A present 0 is sent for this field, unlike field 36 of the local audio.
  remote.video.back().field_36 = 0;
  EventReport event(5, 1000);
  // Goes out as 32 unsigned bits, so -1 prints as 4294967295, not as the 64-bit form seen in field
  // 34. The second event leaves it unset and sends 0.
  event.value = -1;
  event.param2 = 8;
  EventReport full(6, 1001);
  full.message = "m";
  full.param1 = 1;
  // Set but empty, so 7: "" must appear; the first event leaves it unset and has no field 7.
  full.extra = "";
  StatsReportRequest::Builder builder;
  builder.SetRemoteChannelStats({remote}).SetEventMessage({event, full});
  std::string videos;
  for (const Case& c : kCases) {
    videos += std::string(
                  " 3 { 1: 2 2: 15 4: 0 5: 640 6: 480 11: 0 12: 0 13: 0 "
                  "14: 0 16: 0 17: 0 18: 0 19: 0 20: 0 21: 0 22: 0 "
                  "24: 0 25: 0 29: 0 30: 0") +
              c.field_34 + (c.value ? "" : " 36: 0") + " }";
  }
  EXPECT_EQ(Body(builder),
            std::string(R"(1: 7 16 { 2: 0 4 { 1: "" 2: 0 } 7 { )"
                        R"(1 { 1: "u2" 2: 22 } )"
                        R"(2 { 3: 10000 4: 0 6: 0 7: 0 9: 0 10: 0 11: 0 12: 0 )"
                        R"(13: 0 14: 0 22: 0 25: 0 26: 0 31: 31 })") +
                videos +
                R"( 4 { 1: 4000 2: 2 3: 0 6: 0 7: 7 } } )"
                R"(8 { 1: 5 2: 1000 4: 4294967295 6: 8 } )"
                R"(8 { 1: 6 2: 1001 3: "m" 4: 0 5: 1 7: "" } })");
}

// protoc's typed reader of the tables' .proto reads the report.
TEST(StatsReportRequestTest, TypedReaderReadsTheReport) {
  internal::DeviceInfoReport device;
  device.task_delay_us = 12;
  EventReport event(3, 4);
  event.extra = "x";
  RemoteChannelStatsReport remote;
  remote.user_id = "u2";
  remote.tinyid = 22;
  StatsReportRequest::Builder builder;
  builder.SetRoomId(99).SetTinyId(9).SetUserId("u1").SetSdkVersion("1.0");
  builder.SetDeviceInfo(device)
      .SetRemoteChannelStats({remote, remote})
      .SetEventMessage({event});
  builder.sdk_app_id = 7;
  sigmsg_test::RequestBody body;
  ASSERT_TRUE(
      body.ParseFromString(SplitFrame(builder.Build().TakeBuffer()).body));
  const sigmsg_test::StatsReport& report = body.stats_report();
  EXPECT_EQ(report.room_id(), 99u);
  EXPECT_EQ(report.user().user_id(), "u1");
  EXPECT_EQ(report.user().tinyid(), 9u);
  EXPECT_EQ(report.device().platform_type(), 12u);
  EXPECT_EQ(report.device().device_name(), "Mac");
  // The has_ accessors tell an absent field from one sent as 0, which comparing values alone could
  // not.
  EXPECT_FALSE(report.device().has_task_cost_ms());
  EXPECT_EQ(report.device().task_delay_us(), 12u);
  ASSERT_EQ(report.remote_size(), 2);
  // The same channel was added twice, so reading index 1 shows that each entry is written as a
  // complete record.
  EXPECT_EQ(report.remote(1).user().tinyid(), 22u);
  ASSERT_EQ(report.events_size(), 1);
  EXPECT_FALSE(report.events(0).has_message());
  EXPECT_FALSE(report.events(0).has_param1());
  EXPECT_EQ(report.events(0).extra(), "x");
  EXPECT_FALSE(report.has_access_ip());
}

TEST(StatsReportRequestTest, AnswerAnchors) {
  sigmsg_test::Body body;
  auto* answer = body.mutable_stats_report();
  auto* a = answer->add_anchors();
  a->set_tinyid(5);
  a->set_jitter(30);
  a->set_loss(250);
  answer->add_anchors()->set_jitter(1);  // no tinyid: left out
  answer->add_anchors()->set_tinyid(6);  // values absent: 0
  StatsReportResponse response;
  ASSERT_TRUE(response.Init(testing_util::Encode(body)));
  const std::vector<internal::AnchorNetInfo> anchors =
      response.GetRemoteAnchorNetInfo();
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_EQ(anchors[0].tinyid, 5u);
  EXPECT_EQ(anchors[0].jitter, 30);
  EXPECT_EQ(anchors[0].loss, 250);
  EXPECT_EQ(anchors[1].tinyid, 6u);
  EXPECT_EQ(anchors[1].jitter, 0);
  EXPECT_EQ(anchors[1].loss, 0);

  body.clear_stats_report();
  // Calling the mutable accessor is enough to mark the empty sub-message as present, so the body
  // now holds a different answer. The response object is reused on purpose: a failed Init must
  // also leave none of the two anchors read before.
  body.mutable_streaming_control();
  EXPECT_FALSE(response.Init(testing_util::Encode(body)));
  EXPECT_TRUE(response.GetRemoteAnchorNetInfo().empty());
}

}  // namespace
}  // namespace stats_report_request_test
}  // namespace vexa
