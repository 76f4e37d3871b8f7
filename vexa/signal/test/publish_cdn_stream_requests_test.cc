// The publishing task's requests against golden text in the manner of
// `protoc --decode_raw`, and its two readers on bytes protoc's typed
// classes wrote.
#include "vexa/signal/publish_cdn_stream_requests.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "sig_msg_test.pb.h"
#include "vexa/signal/test/sig_test_util.h"

namespace vexa {
namespace publish_cdn_stream_requests_test {
namespace {

using testing_util::DecodeRaw;
using testing_util::SplitFrame;

// Gives the builders one set of header values that can be told apart in the golden head: sequence
// 3, tiny id 9, room 1234, room index 2, location 1. The setters run in a different order from the
// tags, yet the head prints in tag order. The reference returned lets a test go on chaining.
template <typename B>
B& WithHeader(B& builder) {
  builder.sdk_app_id = 7;
  return builder.SetRoomIndex(2)
      .SetRoomId(1234)
      .SetLocationId(1)
      .SetTinyId(9)
      .SetSeq(3);
}

// The entry in the middle has an empty address and must vanish from the output: the tests expect
// two addresses from these three. The flag beside an address becomes field 1 of its entry, 0 for
// the first and 1 for the last.
PublishTarget CdnTarget(uint32_t mode) {
  PublishTarget target;
  target.mode = mode;
  target.cdn_urls = {{"rtmp://127.0.0.1/live/a", false},
                     {"", true},
                     {"rtmp://127.0.0.1/live/b", true}};
  return target;
}

// Mixes complete entries with ones that must be dropped or shortened. The audio user without a
// user id and the watermark without a URL disappear, "u3" is written without room fields, and the
// layout without a fixed user keeps its coordinates but gets no field 1.
std::shared_ptr<StreamMixingConfig> Mixing() {
  auto mixing = std::make_shared<StreamMixingConfig>();
  // Written as a plain integer: 0x102030 is 16 * 65536 + 32 * 256 + 48 = 1056816, the number in
  // field 4 of the update's golden text.
  mixing->background_color = 0x102030;
  mixing->background_url = "http://127.0.0.1/bg.png";
  VideoLayout self;
  self.coordinate = {0, 0, 640, 360, 1};
  self.render_mode = 1;
  self.fixed_user = {"u1", 1234, ""};
  VideoLayout other;
  // The first two values are the position and go out after the size: {10, 20, 160, 90, 2} becomes
  // 2: 160 3: 90 4: 10 5: 20 6: 2. Watermark coordinates follow the same order.
  other.coordinate = {10, 20, 160, 90, 2};
  other.background_url = "http://127.0.0.1/ph.png";
  other.fixed_user = {"u2", 0, "room-b"};
  other.fixed_stream_type = kStreamTypeSubVideo;
  VideoLayout empty;
  empty.coordinate = {1, 2, 3, 4, 5};
  mixing->video_layouts = {self, other, empty};
  mixing->audio_users = {{"u1", 1234, ""}, {"", 5, ""}, {"u3", 0, ""}};
  mixing->watermarks = {{"http://127.0.0.1/wm.png", {5, 6, 70, 80, 9}},
                        {"", {1, 1, 1, 1, 1}}};
  return mixing;
}

TEST(PublishCdnStreamRequestsTest, StartForTheBigStream) {
  StreamEncoderParam encoder;  // 640 x 368, 48000 Hz mono
  StartPublishCdnStreamRequest::Builder builder;
  // A mixing config is passed although the mode publishes a single stream. Field 4 is then 0 and
  // no layout, background, watermark or mixed audio user reaches the body, so the mode decides
  // whether the config is used.
  StartPublishCdnStreamRequest request =
      WithHeader(builder)
          .SetUserInfo("u1", "1234", true)
          .SetEnableNtpSync(true)
          .SetSequenceNumber(555)
          .SetPublishCdnStreamConfig(kMixStreamSeiModeKeepAll, "sess-1",
                                     CdnTarget(kPublishBigStreamToCdn), encoder,
                                     Mixing())
          .Build();
  // 0x2033 is the 8243 that field 2 of the request's head shows below.
  EXPECT_EQ(request.GetCmd(), 0x2033);
  EXPECT_EQ(request.GetSeq(), 3u);
  const testing_util::Frame frame = SplitFrame(request.TakeBuffer());
  EXPECT_EQ(DecodeRaw(frame.head),
            "1: 1 2 { 1: 3 2: 8243 3: 9 4: 1234 5: 2 6: 1 }");
  // The room id travels as text even when numeric; the flag true given to SetUserInfo yields 3: 0,
  // marking it as not a string room. Field 9 names the published stream, with 2: 0 for the big
  // one.
  EXPECT_EQ(DecodeRaw(frame.body),
            R"(1: 7 47 { 1: 7 2: "1234" 3: 0 4: 0 5: "sess-1" )"
            R"(6 { 2: "u1" } 7 { 1 { 1: 1 2: 48000 3: 1 4: 50 } } )"
            R"(8 { 1 { 2: 640 3: 368 4: 20 5: 3 6: 600 } } )"
            R"(9 { 1 { 3: "u1" } 2: 0 } )"
            R"(10 { 1: 0 2: "rtmp://127.0.0.1/live/a" } )"
            R"(10 { 1: 1 2: "rtmp://127.0.0.1/live/b" } 12: 1 13: 555 })");
}

TEST(PublishCdnStreamRequestsTest, UpdateMixingToTheRoom) {
  PublishTarget target;
  target.mode = kPublishMixStreamToRoom;
  target.mix_stream_identity = {"robot", 0, "room-c"};
  StreamEncoderParam encoder;
  UpdatePublishCdnStreamRequest::Builder builder;
  // From the audio parameters on, the update uses the start's fields with tags lower by three:
  // audio 7 becomes 4, video 8 becomes 5, time sync 12 becomes 9 and the sequence number 13
  // becomes 10. Time sync set to false is still written, as 9: 0.
  const testing_util::Frame frame = SplitFrame(
      WithHeader(builder)
          .SetUserInfo("u1")
          .SetEnableNtpSync(false)
          .SetSequenceNumber(9)
          .SetPublishCdnStreamConfig(kMixStreamSeiModeKeepOnlySelf, "task-1",
                                     target, encoder, Mixing())
          .Build()
          .TakeBuffer());
  // In the mode that keeps only the sender's own SEI, a layout gets 10: 1 if its fixed user is
  // "u1", the user of the request, and 10: 0 otherwise. A numeric room prints as "1234" with 2: 0,
  // a string room as "room-b" with 2: 1.
  EXPECT_EQ(DecodeRaw(frame.body),
            R"(1: 7 48 { 1: 7 2: "task-1" 3: 1 )"
            R"(4 { 1 { 1: 1 2: 48000 3: 1 4: 50 } )"
            R"(2 { 1: "1234" 2: 0 3: "u1" } 2 { 3: "u3" } } )"
            R"(5 { 1 { 2: 640 3: 368 4: 20 5: 3 6: 600 } )"
            R"(2 { 1 { 1 { 1: "1234" 2: 0 3: "u1" } 2: 0 } )"
            R"(2: 640 3: 360 4: 0 5: 0 6: 1 7: 1 8: 0 10: 1 } )"
            R"(2 { 1 { 1 { 1: "room-b" 2: 1 3: "u2" } 2: 1 } )"
            R"(2: 160 3: 90 4: 10 5: 20 6: 2 7: 0 8: 0 )"
            R"(9: "http://127.0.0.1/ph.png" 10: 0 } )"
            R"(2 { 2: 3 3: 4 4: 1 5: 2 6: 5 7: 0 8: 0 10: 0 } )"
            R"(3 { 1: 1 2 { 1: "http://127.0.0.1/wm.png" )"
            R"(2: 70 3: 80 4: 5 5: 6 6: 9 } } )"
            R"(4: 1056816 5: "http://127.0.0.1/bg.png" } )"
            R"(8 { 1: "room-c" 2: 1 3: "robot" } 9: 0 10: 9 })");
}

TEST(PublishCdnStreamRequestsTest, ParametersAndTargetsLeftOut) {
  struct Case {
    const char* name;
    uint32_t mode;
    uint32_t width;
    uint32_t audio_kbps;
    bool with_urls;
    VexaUser identity;
    const char* body;
  };
  // A zero width drops the video parameters and a zero audio bitrate the audio ones. Without an
  // address the stream to publish is dropped too, and a room target without a room id writes
  // nothing. With room number 42 and string "ignored" both given, the number wins and goes out as
  // "42" with 2: 0.
  const Case kCases[] = {
      {"no video, sub stream",
       kPublishSubStreamToCdn,
       0,
       50,
       true,
       {},
       R"(4 { 1 { 1: 1 2: 48000 3: 1 4: 50 } } 6 { 1 { 3: "u1" } 2: 1 } )"
       R"(7 { 1: 0 2: "rtmp://127.0.0.1/live/a" } )"
       R"(7 { 1: 1 2: "rtmp://127.0.0.1/live/b" })"},
      {"no audio, no address: no stream to publish",
       kPublishBigStreamToCdn,
       640,
       0,
       false,
       {},
       R"(5 { 1 { 2: 640 3: 368 4: 20 5: 3 6: 600 } })"},
      {"mix to the room without a room id",
       kPublishMixStreamToRoom,
       0,
       0,
       false,
       {"robot", 0, ""},
       ""},
      {"mix to the room with a numeric room",
       kPublishMixStreamToRoom,
       0,
       0,
       false,
       {"robot", 42, "ignored"},
       R"(8 { 1: "42" 2: 0 3: "robot" })"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // CdnTarget fills in the addresses for each mode, so the cases that need none must clear them.
    PublishTarget target = CdnTarget(c.mode);
    if (!c.with_urls)
      target.cdn_urls.clear();
    target.mix_stream_identity = c.identity;
    StreamEncoderParam encoder;
    encoder.width = c.width;
    encoder.audio_kbps = c.audio_kbps;
    auto m = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
    // The first argument, true, selects the update's tags, as the golden bodies with audio at 4
    // and video at 5 show. The null mixing config is accepted here even in the modes that mix to
    // the room.
    PublishCdnStreamRequestUtils::SetPublishCdnStreamConfig(
        true, m.get(), kMixStreamSeiModeNo, "u1", target, encoder, nullptr);
    // BytesSize fixes the length before Encode writes into the string. For the room target without
    // a room id that length is 0, and Encode must still return true.
    std::string bytes(m->BytesSize(), '\0');
    ASSERT_TRUE(m->Encode(reinterpret_cast<uint8_t*>(&bytes[0]), bytes.size()));
    EXPECT_EQ(DecodeRaw(bytes), c.body);
  }
}

TEST(PublishCdnStreamRequestsTest, StopAndHelpers) {
  StopPublishCdnStreamRequest::Builder builder;
  StopPublishCdnStreamRequest stop =
      WithHeader(builder).SetTaskId("task-9").Build();
  EXPECT_EQ(stop.GetCmd(), 0x2037);
  EXPECT_EQ(DecodeRaw(SplitFrame(stop.TakeBuffer()).body),
            R"(1: 7 49 { 1: 7 2: "task-9" })");

  // The number takes precedence when a user has both kinds of room id; the string is used when the
  // number is 0.
  EXPECT_EQ(PublishCdnStreamRequestUtils::GetRoomId({"u", 1234, "s"}), "1234");
  EXPECT_EQ(PublishCdnStreamRequestUtils::GetRoomId({"u", 0, "s"}), "s");
  // Runs one value past each end of the transcoding modes 3 and 4, so that 0 and 5 are known to be
  // refused as well.
  for (uint32_t mode = 0; mode <= 5; ++mode) {
    EXPECT_EQ(PublishCdnStreamRequestUtils::IsNeedTranscodingMode(mode),
              mode == 3 || mode == 4);
  }
}

// protoc's typed reader of the tables' .proto reads a mixing start.
TEST(PublishCdnStreamRequestsTest, TypedReaderReadsAMixingStart) {
  PublishTarget target = CdnTarget(kPublishMixStreamToCdn);
  StreamEncoderParam encoder;
  StartPublishCdnStreamRequest::Builder builder;
  // SetEnableNtpSync is deliberately not in this chain: a setter that was not called must leave
  // the field absent, unlike the explicit false of the update test.
  const testing_util::Frame frame = SplitFrame(
      WithHeader(builder)
          .SetUserInfo("u1", "room-a", false)
          .SetSequenceNumber(77)
          .SetPublishCdnStreamConfig(kMixStreamSeiModeKeepOnlySelf, "sess-2",
                                     target, encoder, Mixing())
          .Build()
          .TakeBuffer());
  sigmsg_test::RequestBody body;
  ASSERT_TRUE(body.ParseFromString(frame.body));
  const sigmsg_test::PublishStart& start = body.publish_start();
  EXPECT_EQ(start.app_id(), 7u);
  EXPECT_EQ(start.room_id(), "room-a");
  EXPECT_EQ(start.str_room(), 1u);
  EXPECT_TRUE(start.transcoding());
  EXPECT_EQ(start.user().user_id(), "u1");
  // Mixing to the CDN names neither a single source stream nor a target room; both fields belong
  // to other modes.
  EXPECT_FALSE(start.has_stream());
  EXPECT_FALSE(start.has_room());
  EXPECT_FALSE(start.has_ntp_sync());
  EXPECT_EQ(start.sequence(), 77u);
  // Three audio users went in, and the one with an empty user id is gone. The index 1 checked
  // below is therefore "u3", which has no room.
  ASSERT_EQ(start.audio().users_size(), 2);
  EXPECT_EQ(start.audio().users(0).room_id(), "1234");
  EXPECT_EQ(start.audio().users(0).str_room(), 0u);
  EXPECT_FALSE(start.audio().users(1).has_room_id());
  EXPECT_FALSE(start.audio().users(1).has_str_room());
  ASSERT_EQ(start.video().layouts_size(), 3);
  // The request's room is "room-a" and this layout's user is in room 1234, yet the layout counts
  // as the sender's own: the match goes by user id.
  EXPECT_TRUE(start.video().layouts(0).keep_sei());
  EXPECT_FALSE(start.video().layouts(1).keep_sei());
  EXPECT_EQ(start.video().layouts(1).fixed().sub_stream(), 1u);
  EXPECT_EQ(start.video().layouts(1).fixed().user().room_id(), "room-b");
  EXPECT_FALSE(start.video().layouts(2).has_fixed());
  EXPECT_EQ(start.video().background(), "http://127.0.0.1/bg.png");
  ASSERT_EQ(start.urls_size(), 2);
  EXPECT_TRUE(start.urls(1).internal_line());
}

TEST(PublishCdnStreamRequestsTest, ReadersOfTheTypedEncoding) {
  sigmsg_test::Body body;
  body.mutable_publish_cdn_stream_start()->set_task_id("task-1");
  StartPublishCdnStreamResponse start;
  ASSERT_TRUE(start.Init(testing_util::Encode(body)));
  EXPECT_EQ(start.GetTaskId(), "task-1");

  // The start message itself stays present and just loses its task id. Running Init again on the
  // same reader must replace the earlier "task-1" with an empty string.
  body.mutable_publish_cdn_stream_start()->clear_task_id();
  ASSERT_TRUE(start.Init(testing_util::Encode(body)));
  EXPECT_EQ(start.GetTaskId(), "");

  sigmsg_test::Body push;
  auto* state = push.mutable_publish_cdn_stream_state();
  state->set_publish_url("rtmp://127.0.0.1/live/a");
  state->set_state(-3);
  state->set_error_msg("gone");
  PublishCdnStreamStateRequest reader;
  ASSERT_TRUE(reader.Init(testing_util::Encode(push)));
  EXPECT_EQ(reader.GetPublishUrl(), "rtmp://127.0.0.1/live/a");
  EXPECT_EQ(reader.GetPublishCdnStreamState(), -3);
  EXPECT_EQ(reader.GetErrorMsg(), "gone");

  // An absent state reads as 0, and the -3 from the previous Init must not show through on the
  // reused reader.
  push.mutable_publish_cdn_stream_state()->clear_state();
  ASSERT_TRUE(reader.Init(testing_util::Encode(push)));
  EXPECT_EQ(reader.GetPublishCdnStreamState(), 0);
  // A body of the other message's tag is not this push.
  EXPECT_FALSE(reader.Init(testing_util::Encode(body)));
}

}  // namespace
}  // namespace publish_cdn_stream_requests_test
}  // namespace vexa
