// The cloud-mixing requests against golden text in the manner of
// `protoc --decode_raw`: the output settings with and without a
// resolution, and each input kind's fields.
#include "vexa/signal/mixed_transcoding_requests.h"

#include <string.h>

#include <string>

#include "gtest/gtest.h"
#include "sig_msg_test.pb.h"
#include "vexa/signal/request_time.h"
#include "vexa/signal/test/sig_test_util.h"

namespace vexa {
namespace {

using testing_util::DecodeRaw;
using testing_util::SplitFrame;

std::string StartBody(const MixedTranscodingConfig& config) {
  StartMixedTranscodingRequest::Builder builder;
  builder.sdk_app_id = 7;
  return testing_util::WithoutRequestTimes(DecodeRaw(
      SplitFrame(builder.SetRoomIndex(2)
                     .SetRoomId(1234)
                     .SetLocationId(1)
                     .SetTinyId(9)
                     .SetSeq(3)
                     .SetStringRoomId("room-a")
                     .SetMixedTranscodingConfig(config, "sess-1", true)
                     .Build()
                     .TakeBuffer())
          .body));
}

MixedTranscodingConfig Output(uint32_t width, const std::string& image) {
  MixedTranscodingConfig c;
  c.stream_id = "mix-one";
  c.width = width;
  c.height = 360;
  c.framerate = 15;
  c.video_bitrate = 800;
  c.gop = 2;
  c.color = 0xFF;
  c.background_image = image;
  c.sample_rate = 48000;
  c.audio_bitrate = 64;
  c.channels = 2;
  c.extra = "x";
  c.audio_codec = 1;
  c.app_id = 5;  // not sent
  c.biz_id = 6;  // not sent
  c.background_url = "http://127.0.0.1/never";
  return c;
}

TEST(MixedTranscodingRequestsTest, OutputSettings) {
  struct Case {
    const char* name;
    uint32_t width;
    const char* image;
    const char* settings;
  };
  const Case kCases[] = {
      {"no resolution", 0, "12345",
       R"(3 { 1: "mix-one" 2: 1 10: 48000 11: 64 12: 2 13: "x" 15: 1 })"},
      {"an image id", 640, "12345",
       R"(3 { 1: "mix-one" 2: 1 3: 640 4: 360 5: 15 6: 800 7: 2 8: 255 )"
       R"(9: "12345" 10: 48000 11: 64 12: 2 13: "x" 14: 2 15: 1 })"},
      {"an image URL", 640, "http://127.0.0.1/bg1.png",
       R"(3 { 1: "mix-one" 2: 1 3: 640 4: 360 5: 15 6: 800 7: 2 8: 255 )"
       R"(10: 48000 11: 64 12: 2 13: "x" 14: 2 15: 1 )"
       R"(16: "http://127.0.0.1/bg1.png" })"},
      {"no image", 640, "",
       R"(3 { 1: "mix-one" 2: 1 3: 640 4: 360 5: 15 6: 800 7: 2 8: 255 )"
       R"(10: 48000 11: 64 12: 2 13: "x" 14: 2 15: 1 })"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        StartBody(Output(c.width, c.image)),
        std::string(R"(1: 7 32 { 1: T 2: "sess-1" )") + c.settings + " }");
  }
}

TEST(MixedTranscodingRequestsTest, InputUsers) {
  struct Case {
    const char* name;
    MixedUserConfig user;
    const char* fields;
  };
  auto user = [](uint32_t input_type, const std::string& image,
                 uint32_t width) {
    MixedUserConfig u;
    u.room_id = "room-b";
    u.user_id = "u2";
    u.input_type = input_type;
    u.image = image;
    u.width = width;
    u.height = 90;
    u.x = 10;
    u.y = 20;
    u.layer = 3;
    u.render_mode = 1;
    u.sound_level = 80;
    return u;
  };
  MixedUserConfig own_room = user(1, "", 160);
  own_room.room_id.clear();
  MixedUserConfig pure_audio = user(0, "", 0);
  pure_audio.is_pure_audio = true;
  pure_audio.user_id.clear();
  MixedUserConfig small = user(2, "", 160);
  small.stream_type = 3;
  const Case kCases[] = {
      {"camera in the remembered room", own_room,
       R"(1: "room-a" 2: "u2" 3: 0 4: 160 5: 90 6: 10 7: 20 8: 3 9: 0 )"
       R"(13: 80 14: 1)"},
      {"image 0: neither id nor text", user(4, "0", 160),
       R"(1: "room-b" 2: "u2" 3: 0 4: 160 5: 90 6: 10 7: 20 8: 3 9: 2 )"
       R"(13: 80 14: 3)"},
      {"audio-only kind without image", user(3, "", 160),
       R"(1: "room-b" 2: "u2" 8: 3 9: 4 13: 80)"},
      {"image id", user(3, "77", 160),
       R"(1: "room-b" 2: "u2" 3: 0 4: 160 5: 90 6: 10 7: 20 8: 3 9: 4 )"
       R"(13: 80 14: 3 15: 77)"},
      {"image URL", user(4, "http://127.0.0.1/i.png", 160),
       R"(1: "room-b" 2: "u2" 3: 0 4: 160 5: 90 6: 10 7: 20 8: 3 9: 2 )"
       R"(13: 80 14: 3 16: "http://127.0.0.1/i.png")"},
      {"digits beyond int32 go as text", user(4, "2147483648", 160),
       R"(1: "room-b" 2: "u2" 3: 0 4: 160 5: 90 6: 10 7: 20 8: 3 9: 2 )"
       R"(13: 80 14: 3 16: "2147483648")"},
      {"pure audio, no rectangle", pure_audio,
       R"(1: "room-b" 8: 3 9: 4 13: 80)"},
      {"small stream of a screen input", small,
       R"(1: "room-b" 2: "u2" 3: 1 4: 160 5: 90 6: 10 7: 20 8: 3 9: 5 )"
       R"(13: 80 14: 1)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MixedTranscodingConfig config = Output(0, "");
    config.users = {c.user};
    EXPECT_EQ(StartBody(config),
              std::string(R"(1: 7 32 { 1: T 2: "sess-1" )") +
                  R"(3 { 1: "mix-one" 2: 1 10: 48000 11: 64 12: 2 13: "x" )"
                  R"(15: 1 } 4 { )" +
                  c.fields + " } }");
  }
}

// protoc's typed reader of the tables' .proto reads the start.
TEST(MixedTranscodingRequestsTest, TypedReaderReadsTheStart) {
  MixedTranscodingConfig config = Output(640, "http://127.0.0.1/bg1.png");
  MixedUserConfig image;
  image.input_type = 3;
  image.image = "12";
  image.width = 10;
  image.height = 10;
  config.users = {image, MixedUserConfig()};
  StartMixedTranscodingRequest::Builder builder;
  const std::string bytes =
      SplitFrame(builder.SetStringRoomId("room-a")
                     .SetMixedTranscodingConfig(config, "sess-3", false)
                     .Build()
                     .TakeBuffer())
          .body;
  sigmsg_test::RequestBody body;
  ASSERT_TRUE(body.ParseFromString(bytes));
  const sigmsg_test::MixStart& start = body.mix_start();
  EXPECT_GT(start.time(), 0u);
  EXPECT_EQ(start.output().is_new(), 0u);
  EXPECT_EQ(start.output().always_2(), 2u);
  EXPECT_FALSE(start.output().has_image_id());
  EXPECT_EQ(start.output().image_url(), "http://127.0.0.1/bg1.png");
  ASSERT_EQ(start.inputs_size(), 2);
  EXPECT_EQ(start.inputs(0).kind(), 4u);
  EXPECT_EQ(start.inputs(0).image_id(), 12u);
  EXPECT_EQ(start.inputs(0).render_mode(), 3u);
  EXPECT_EQ(start.inputs(1).room_id(), "room-a");
  EXPECT_FALSE(start.inputs(1).has_user_id());
  EXPECT_FALSE(start.inputs(1).has_width());
}

TEST(MixedTranscodingRequestsTest, Stop) {
  StopMixedTranscodingRequest::Builder builder;
  builder.sdk_app_id = 7;
  const uint64_t before = GetRequestTime();
  StopMixedTranscodingRequest stop =
      builder.SetSeq(4).SetMixedTranscodingInfo("sess-1", true).Build();
  EXPECT_EQ(stop.GetCmd(), 0x2027);
  EXPECT_EQ(stop.GetSeq(), 4u);
  const std::string body = DecodeRaw(SplitFrame(stop.TakeBuffer()).body);
  EXPECT_EQ(testing_util::WithoutRequestTimes(body),
            R"(1: 7 33 { 1: T 2: "sess-1" 3: 1 })");
  const uint64_t time = std::stoull(body.substr(strlen("1: 7 33 { 1: ")));
  EXPECT_GT(time, before);
}

}  // namespace
}  // namespace vexa
