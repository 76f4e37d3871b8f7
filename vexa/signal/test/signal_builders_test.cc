// Every builder's frame against golden text in the manner of
// `protoc --decode_raw`: tag order, repeats and absent fields as the wire
// carries them.
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sig_msg_test.pb.h"
#include "vexa/signal/ability_options.h"
#include "vexa/signal/access_header_message.h"
#include "vexa/signal/change_role_request.h"
#include "vexa/signal/custom_message_request.h"
#include "vexa/signal/enter_room_request.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal/query_access_request.h"
#include "vexa/signal/query_config_request.h"
#include "vexa/signal/request_time.h"
#include "vexa/signal/server_arq_response.h"
#include "vexa/signal/server_requests.h"
#include "vexa/signal/session_requests.h"
#include "vexa/signal/test/sig_test_util.h"

namespace vexa {
namespace signal_builders_test {
namespace {

using testing_util::DecodeRaw;
using testing_util::SplitFrame;

// Sets the SDK version and leaves the other members at their defaults, which is where "Mac" and
// "10.15.4" in the golden enter-room text come from. Changing a default changes those expected
// strings.
internal::PlatformSettings TestPlatform() {
  internal::PlatformSettings platform;
  platform.sdk_version = 100;
  return platform;
}

// Sets the common header to the values that kC2SHead spells out, so the two have to change
// together. The app id is a plain member of the builder and shows up as 1: 7 in the body.
template <typename B>
B& WithHeader(B& builder) {
  builder.sdk_app_id = 7;
  return builder.SetSeq(3)
      .SetTinyId(9)
      .SetRoomId(1234)
      .SetRoomIndex(2)
      .SetLocationId(1);
}
// The %d takes the command in decimal, the way the decoder prints it: 0x2003 appears as 8195.
const char kC2SHead[] = "1: 1 2 { 1: 3 2: %d 3: 9 4: 1234 5: 2 6: 1 }";

std::string C2SHead(int cmd) {
  char text[96];
  snprintf(text, sizeof(text), kC2SHead, cmd);
  return text;
}

// The frame is built through a function, so the building happens in the loop under the case's
// trace and a failure inside it carries the case name.
struct Case {
  const char* name;
  std::function<mavel::Buffer()> build;
  std::string head;
  std::string body;
};

TEST(SignalBuildersTest, FramesMatchTheGoldenFields) {
  const Case kCases[] = {
      {"access query, constructor only",
       [] { return QueryAccessRequest::Builder().Build().TakeBuffer(); },
       "2: 12289 4: 0", "3: 255"},
      {"access query, token path: tinyid twice, zero values left out",
       [] {
         // The constructor has already written tiny id 0, so SetTinyId adds a second field 4 to
         // the head. Zeros are not treated alike: the room id and the redirect flag are written as
         // 2: 0 and 18: 0, whereas a zero scene, client address or IP stack value leaves out 14,
         // 17 and 22. SetModeAndRole(1, 20) fills two tags, the role in 10 and the mode in 12.
         return QueryAccessRequest::Builder()
             .SetSeq(5)
             .SetToken("tk")
             .SetTinyId(77)
             .SetSdkAppId(1400000001)
             .SetRoomId(0u)
             .SetRoomId(std::string("room-a"))
             .SetPrivMapKey("PK1")
             .SetPlatformType(2)
             .SetSdkType(4)
             .SetSdkVersion(100)
             .SetModeAndRole(1, 20)
             .SetUserId("u1")
             .SetQosAppScene(0)
             .SetDeviceName("Mac")
             .SetSdkAbility(3)
             .SetClientIp(0)
             .SetRedirectFlag(0)
             .SetUseCommonProxy(1)
             .SetLocalIPStackInfoIfNeeded(0)
             .Build()
             .TakeBuffer();
       },
       R"(1: 5 2: 12289 3: "tk" 4: 0 4: 77)",
       R"(1: 1400000001 2: 0 3: 255 4: "PK1" 5: 2 6: 4 7: 100 9: "room-a" )"
       R"(10: 20 11: "u1" 12: 1 15: "Mac" 16: 3 18: 0 20: 1)"},
      {"access query, key path",
       [] {
         // The key goes to head tag 7 and no token is written at tag 3; without SetTinyId the
         // constructor's 4: 0 stands alone. The three key bytes do not parse as a nested message,
         // so they print as octal escapes: 0xAB is \253. The address 0x0101010A prints as
         // 16843018.
         return QueryAccessRequest::Builder()
             .SetSeq(6)
             .SetEcdhKey(std::string("\x02\xAB\xCD", 3))
             .SetUserSig("sig")
             .SetQosAppScene(3)
             .SetClientIp(0x0101010A)
             .SetLocalIPStackInfoIfNeeded(3)
             .Build()
             .TakeBuffer();
       },
       R"(1: 6 2: 12289 4: 0 7: "\002\253\315")",
       R"(3: 255 13: "sig" 14: 3 17: 16843018 22: 3)"},
      {"config query, empty manufacturer left out",
       [] {
         // This query writes its tiny id once, without the leading zero that the access query's
         // constructor puts there. The command 0x3003 prints as 12291.
         return QueryConfigRequest::Builder()
             .SetSeq(8)
             .SetToken("tk")
             .SetTinyId(77)
             .SetSdkAppId(7)
             .SetRoomId(1234)
             .SetUserId("u1")
             .SetPlatformType(2)
             .SetSdkVersion(100)
             .SetMode(1)
             .SetRole(21)
             .SetCallMode(2)
             .SetDeviceName("Mac")
             .SetSystemVersion("10.15.4")
             .SetManufacturer("")
             .Build()
             .TakeBuffer();
       },
       R"(1: 8 2: 12291 3: "tk" 4: 77)",
       R"(1: 7 2: 1234 3: "u1" 4: 2 5: 100 6: 1 7: 21 8: 2 9: "Mac" )"
       R"(10: "10.15.4")"},
      {"config query with manufacturer",
       [] {
         // Shows what the builder writes unasked: the head has the command alone, and the body has
         // just the field that was set.
         return QueryConfigRequest::Builder()
             .SetManufacturer("Acme")
             .Build()
             .TakeBuffer();
       },
       "2: 12291", R"(13: "Acme")"},
      {"enter room, plain",
       [] {
         internal::AbilityOptionsSettings settings;
         // The numeric room id goes into the head as 4: 1234, while the empty string version
         // writes no tag 7 in the body. The empty business info and the default CDN config
         // likewise leave out tags 6 and 9. Room index and location were not set and still appear
         // as 5: 0 and 6: 0.
         return EnterRoomRequest::Builder()
             .SetSdkAppId(7)
             .SetSeq(1)
             .SetToken("t")
             .SetKey("k")
             .SetTinyId(9)
             .SetRoomId(1234u)
             .SetRoomId(std::string())
             .SetUserId("u1")
             .SetPlatformSettings(TestPlatform())
             .SetVideoRecvMode(3)
             .SetAuxRecvMode(1)
             .SetBussinessInfo("")
             .SetAbilityOptions(
                 AbilityOptions::FromSettings(settings).GetMessage())
             .SetRpsEnabled(1)
             .SetUnlimitedGop(0)
             .SetCdnPublishingSettings(ThirdPartyCdnConfig())
             .SetInvisibility(0)
             .SetRoomType(0)
             .SetReason(kEnterRoomReasonApi)
             .Build()
             .TakeBuffer();
       },
       R"(1: 1 2 { 1: 1 2: 8193 3: 9 4: 1234 5: 0 6: 0 7: "k" 8: "t" })",
       R"(1: 7 2 { 1: "u1" 2 { 1: 2 2: 100 3: 3 4: 1 5: "Mac" 6: "10.15.4" )"
       R"(7: 0 8: 1 } 3 { 2 { 1: 1 2: 3 3: 0 4: 3 5: 1 6: 0 7: 7 } 3 { 2 { )"
       R"(1: 3 2: 48000 3: 20 4: 50000 5: 1 } 4: 0 } } 4: 3 5: 1 8: 1 )"
       R"(10: 0 11: 1 13: 0 14: 1 45: 0 })"},
      {"enter room, negative reason takes ten bytes; mode 2 is not auto",
       [] {
         internal::AbilityOptionsSettings settings;
         // The first number of a limit is translated on the way out: 10 becomes 2 and 0 becomes 3.
         // The remaining four values are copied in order.
         settings.audio_limits = {{10, 16000, 40, 24000, 2},
                                  {0, 48000, 20, 64000, 1}};
         // The third value is the minimum bitrate and is written last, so {2, 900000, 100000, 15,
         // 640, 360} prints as 1: 2 2: 900000 3: 15 4: 640 5: 360 6: 100000.
         settings.video_settings = {{2, 900000, 100000, 15, 640, 360}};
         settings.qos_preference = internal::kVideoQosPreferenceClear;
         settings.qos_app_scene = internal::kQosAppSceneOnlineChorus;
         settings.extra_fec_ratio = 5;
         // With a string room the head has no field 4 and the room goes to body tag 7. Receive
         // mode 2 gives 14: 0, where mode 3 in the plain case gave 14: 1. The reason -1 is
         // sign-extended to 64 bits and prints as 18446744073709551615.
         return EnterRoomRequest::Builder()
             .SetRoomId(std::string("str-room"))
             .SetBussinessInfo("{}")
             .SetVideoRecvMode(2)
             .SetAbilityOptions(
                 AbilityOptions::FromSettings(settings).GetMessage())
             .SetReason(-1)
             .Build()
             .TakeBuffer();
       },
       R"(1: 1 2 { 2: 8193 5: 0 6: 0 })",
       R"(1: 0 2 { 3 { 1 { 1: 2 2: 16000 3: 40 4: 24000 5: 2 } 1 { 1: 3 )"
       R"(2: 48000 3: 20 4: 64000 5: 1 } 2 { 1: 1 2: 3 3: 0 4: 3 5: 1 6: 0 )"
       R"(7: 7 } 3 { 1 { 1: 2 2: 900000 3: 15 4: 640 5: 360 6: 100000 } )"
       R"(2 { 1: 3 2: 48000 3: 20 4: 50000 5: 1 } 3: 1 4: 5 5: 3 } } 4: 2 )"
       R"(6: "{}" 7: "str-room" 11: 18446744073709551615 14: 0 })"},
      {"heartbeat, two video streams, no audio",
       [] {
         HeartbeatRequest::Builder b;
         // The value 99 at index 4 is a marker that must not reach the wire. Index 0 is field 1,
         // indexes 1 to 3 form the first group and 5 to 7 the second.
         VideoStats big{{2, 11, 12, 13, 99, 15, 16, 17}};
         VideoStats small{{3, 21, 22, 23, 99, 25, 26, 27}};
         internal::RttRequest rtt{5000, 20, 123456};
         // The setters run in the order net, bandwidth, system load, round trip, but the body must
         // list tags 3, 4, 5 and 6 in rising order. Passing nullopt for the audio leaves tag 2
         // out.
         return WithHeader(b)
             .SetAudioStats(mav_base::nullopt)
             .SetVideoStats({big, small})
             .SetNetStats({800000, 40, 3, 4, 700000})
             .SetBandwidthStats({1500})
             .SetSysLoadStats({37})
             .SetRttRequest(rtt)
             .Build()
             .TakeBuffer();
       },
       C2SHead(0x2003),
       "1: 7 3 { 1 { 1: 2 2 { 1: 11 2: 12 3: 13 } 3 { 1: 15 2: 16 3: 17 } } "
       "1 { 1: 3 2 { 1: 21 2: 22 3: 23 } 3 { 1: 25 2: 26 3: 27 } } "
       "3 { 1: 800000 2: 40 3: 3 4: 4 5: 700000 } "
       "4 { 1: 5000 2: 20 3: 123456 } 5 { 1: 37 } 6 { 1: 1500 } }"},
      {"heartbeat with audio",
       [] {
         HeartbeatRequest::Builder b;
         // With no header setter called, the head still names the command 8195, and the body still
         // carries an app id of 0. The five audio values are split into a group of two and a group
         // of three.
         return b.SetAudioStats(AudioStats{{1, 2, 3, 4, 5}})
             .Build()
             .TakeBuffer();
       },
       "1: 1 2 { 2: 8195 }",
       "1: 0 3 { 2 { 1 { 1: 1 2: 2 } 2 { 1: 3 2: 4 3: 5 } } }"},
      {"change role, plain form, empty key left out",
       [] {
         // The flag is given to both the constructor and Build and has to be the same in each.
         // False gives command 0x201D and body tag 24, true gives 8253, which is 0x203D, and tag
         // 52. Field 2 is 255 in both forms without a setter asking for it.
         ChangeRoleRequest::Builder b(false);
         return WithHeader(b)
             .SetRole(21)
             .SetPrivMapKey("")
             .Build(false)
             .TakeBuffer();
       },
       C2SHead(0x201D), "1: 7 24 { 1: 21 2: 255 }"},
      {"change role, alternative form",
       [] {
         ChangeRoleRequest::Builder b(true);
         return b.SetRole(20).SetPrivMapKey("pmk").Build(true).TakeBuffer();
       },
       "1: 1 2 { 2: 8253 }", R"(1: 0 52 { 1: 20 2: 255 3: "pmk" })"},
      {"change ability",
       [] {
         internal::AbilityOptionsSettings settings;
         // The smooth preference has the value 0 and must still be written, as 3: 0 inside the
         // settings message. The plain enter-room case, which leaves the preference alone, has no
         // such field.
         settings.qos_preference = internal::kVideoQosPreferenceSmooth;
         ChangeAbilityRequest::Builder b;
         return WithHeader(b)
             .SetAbilityOptions(
                 AbilityOptions::FromSettings(settings).GetMessage())
             .SetNetType(2)
             .Build()
             .TakeBuffer();
       },
       C2SHead(0x2007),
       "1: 7 5 { 1 { 2 { 1: 1 2: 3 3: 0 4: 3 5: 1 6: 0 7: 7 } 3 { 2 { 1: 3 "
       "2: 48000 3: 20 4: 50000 5: 1 } 3: 0 4: 0 } } 2: 2 }"},
      {"quit room",
       [] {
         QuitRoomRequest::Builder b;
         return WithHeader(b).SetReason(2).Build().TakeBuffer();
       },
       C2SHead(0x200D), "1: 7 8 { 1: 2 }"},
      {"quit room without payload still carries its body tag",
       [] { return QuitRoomRequest::Builder().Build().TakeBuffer(); },
       "1: 1 2 { 2: 8205 }", R"(1: 0 8: "")"},
      {"ARQ: entries in call order, an empty list writes no tag 3",
       [] {
         // Each SetArq call appends an entry, so calls accumulate and do not replace one another.
         // The sequence number 4294967295 is the largest 32-bit value and has to come out
         // unsigned. An entry with no sequence numbers keeps its fields 1 and 2.
         ArqRequest::Builder b;
         return WithHeader(b)
             .SetArq({5, 2, {100, 101, 4294967295u}})
             .SetArq({6, 1, {}})
             .Build()
             .TakeBuffer();
       },
       C2SHead(0x200F),
       "1: 7 14 { 1 { 1: 5 2: 2 3: 100 3: 101 3: 4294967295 } "
       "1 { 1: 6 2: 1 } }"},
      {"aux video seat",
       [] {
         AuxVideoRequest::Builder b;
         return WithHeader(b)
             .SetAuxVideoRequestType(internal::kAuxVideoRequestSending)
             .Build()
             .TakeBuffer();
       },
       C2SHead(0x2005), "1: 7 4 { 1: 3 }"},
      {"sub video permission",
       [] {
         AllowSubVideoRequest::Builder b;
         return WithHeader(b).SetAllowed(true).Build().TakeBuffer();
       },
       C2SHead(0x2009), "1: 7 6 { 1: 1 }"},
      {"command string",
       [] {
         // The JSON travels as an ordinary string field; the backslashes in the golden text are
         // added by the printer.
         AbstractCmdRequest::Builder b;
         return WithHeader(b).SetCmd(R"({"api":"x"})").Build().TakeBuffer();
       },
       C2SHead(0x201B), R"(1: 7 23 { 1: "{\"api\":\"x\"}" })"},
      {"full user sync",
       [] {
         FullSyncRequest::Builder b;
         return WithHeader(b).SetSyncSeq(12).Build().TakeBuffer();
       },
       C2SHead(0x210C), "1: 7 30 { 1: 12 }"},
      {"cross-room link, empty signature left out",
       [] {
         // An empty signature gives no field 3, so the body goes from 2 straight to 4.
         JoinOtherRoomRequest::Builder b;
         return WithHeader(b)
             .SetDestinationRoomId("2000")
             .SetDestinationUserId("peer")
             .SetSignature("")
             .SetLinkType(1)
             .SetOriginRoomId("1234")
             .Build()
             .TakeBuffer();
       },
       C2SHead(0x2017), R"(1: 7 21 { 1: "2000" 2: "peer" 4: 1 5: "1234" })"},
      {"cross-room unlink",
       [] {
         // The signature is at tag 3, as in the link request. The empty origin room id is left
         // out.
         QuitOtherRoomRequest::Builder b;
         return WithHeader(b)
             .SetDestinationRoomId("2000")
             .SetOriginRoomId("")
             .SetSignature("sg")
             .Build()
             .TakeBuffer();
       },
       C2SHead(0x2019), R"(1: 7 22 { 1: "2000" 3: "sg" })"},
      {"custom message: reliable and ordered false are still written",
       [] {
         // Channel messages use head type 5 with the header at tag 6, not type 1 with tag 2. The
         // command 0x2401 prints as 9217. The two flags are written even when false, as 9: 0 and
         // 10: 0.
         return CustomMessageRequest::Builder()
             .SetStreamId(1)
             .SetSeq(4)
             .SetTinyId(9)
             .SetRoomId(1234)
             .SetRoomIndex(2)
             .SetLocationId(1)
             .SetReliable(false)
             .SetOrdered(false)
             .SetStreamSeq(17)
             .SetSdkAppId(7)
             .SetMessage("hello")
             .Build()
             .TakeBuffer();
       },
       "1: 5 6 { 1: 1 2: 4 3: 9217 4: 9 5: 1234 6: 2 7: 1 9: 0 10: 0 "
       "11: 17 }",
       R"(1: 7 17 { 1: "hello" })"},
      {"custom message push answer",
       [] {
         // Tiny id, stream id and stream sequence exist in the head and again in the body, with
         // separate setters: 9 in the head and 55 in the body are both kept. A return code of 0 is
         // written as 100: 0, and the room fields 5 to 7 are absent because nothing set them.
         return CustomMessagePushResponse::Builder()
             .SetStreamId(1)
             .SetSeq(4)
             .SetTinyId(9)
             .SetReliable(false)
             .SetOrdered(false)
             .SetStreamSeq(17)
             .SetReturnCode(0)
             .SetReturnMsg("OK")
             .SetSdkAppId(7)
             .SetBodyTinyId(55)
             .SetBodyStreamId(1)
             .SetBodyStreamSeq(17)
             .Build()
             .TakeBuffer();
       },
       R"(1: 5 6 { 1: 1 2: 4 3: 9220 4: 9 9: 0 10: 0 11: 17 100: 0 )"
       R"(101: "OK" })",
       "1: 7 17 { 1: 55 2: 1 3: 17 }"},
      {"server ARQ answer",
       [] {
         // Kept in a named variable because the response builder takes its address; it has to live
         // until the frame is built. This header has no room id, so room index and location are at
         // tags 4 and 5 here, not 5 and 6.
         const S2CResponseHeader header = S2CResponseHeader::Builder()
                                              .SetSeq(40)
                                              .SetCmd(0x2107)
                                              .SetTinyId(3)
                                              .SetRoomIndex(2)
                                              .SetLocationId(1)
                                              .Build();
         // Here a sequence number is a nested message with a number and a result, so {100, 1}
         // becomes 3 { 1: 100 2: 1 }. A result of 0 is written too, while an empty list again
         // leaves out tag 3.
         return ServerArqResponse::Builder()
             .SetSdkAppId(7)
             .SetHeader(&header)
             .SetArqResponse({{5, 2, {{100, 1}, {101, 0}}}, {6, 1, {}}})
             .Build()
             .TakeBuffer();
       },
       "1: 4 5 { 1: 40 2: 8455 3: 3 4: 2 5: 1 }",
       "1: 7 15 { 1 { 1: 5 2: 2 3 { 1: 100 2: 1 } 3 { 1: 101 2: 0 } } "
       "1 { 1: 6 2: 1 } }"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const testing_util::Frame frame = SplitFrame(c.build());
    EXPECT_EQ(DecodeRaw(frame.head), c.head);
    EXPECT_EQ(DecodeRaw(frame.body), c.body);
  }
}

TEST(SignalBuildersTest, CdnPublishingCarriesAStrictlyRisingRequestTime) {
  ThirdPartyCdnConfig cdn;
  cdn.app_id = 1300;
  cdn.biz_id = 8;
  cdn.url = "rtmp://127.0.0.1/live";
  cdn.stream_type = kStreamTypeSubVideo;
  // Taken from the same process-wide counter that stamps the requests, so the first request's time
  // must be greater than this one even within the same millisecond.
  const uint64_t before = GetRequestTime();
  // Captures cdn by reference, so the second call sees the stream type and stream id changed in
  // between.
  auto build = [&] {
    return SplitFrame(EnterRoomRequest::Builder()
                          .SetCdnPublishingSettings(cdn)
                          .Build()
                          .TakeBuffer());
  };
  const std::string first = DecodeRaw(build().body);
  cdn.stream_type = kStreamTypeBigVideo;
  cdn.stream_id = "s1";
  const std::string second = DecodeRaw(build().body);

  // Takes the request time out of the text.
  auto take_time = [](std::string text, uint64_t* time) {
    // The first " 5: " in these texts is the request time, since no earlier field has that tag.
    // The digits start four characters on and end at the next space. If the text is not found, the
    // time stays 0 and the comparisons below fail.
    const size_t at = text.find(" 5: ");
    if (at == std::string::npos)
      return text;
    const size_t end = text.find(' ', at + 4);
    *time = std::stoull(text.substr(at + 4, end - at - 4));
    return text.replace(at + 4, end - at - 4, "T");
  };
  uint64_t t1 = 0, t2 = 0;
  const std::string first_text = take_time(first, &t1);
  const std::string second_text = take_time(second, &t2);
  // The clock may not have moved between the two builds, so strict growth has to come from the
  // counter and not from elapsed time.
  EXPECT_GT(t1, before);
  EXPECT_GT(t2, t1);
  // The first config has no stream id, so field 6 is absent; the second sets "s1" and has it.
  EXPECT_EQ(first_text,
            R"(1: 0 2 { 9 { 1: 1300 2: 8 3: "rtmp://127.0.0.1/live" )"
            R"(4: "aux" 5: T } })");
  EXPECT_EQ(second_text,
            R"(1: 0 2 { 9 { 1: 1300 2: 8 3: "rtmp://127.0.0.1/live" )"
            R"(4: "main" 5: T 6: "s1" } })");
}

TEST(SignalBuildersTest, RequestObjectsKeepCommandAndSequence) {
  EXPECT_EQ(ChangeRoleRequest::GetCmd(true), 0x203D);
  EXPECT_EQ(ChangeRoleRequest::GetCmd(false), 0x201D);
  ChangeRoleRequest role = ChangeRoleRequest::Builder(true).Build(true);
  // The request object reports 0x201D even in the alternative form, although the static
  // GetCmd(true) gives 0x203D and the frame's head carries that value. Code that needs the command
  // on the wire has to use the static form with the flag.
  EXPECT_EQ(role.GetCmd(), 0x201D);

  QuitRoomRequest::Builder b;
  QuitRoomRequest quit = b.SetSeq(41).Build();
  EXPECT_EQ(quit.GetCmd(), 0x200D);
  EXPECT_EQ(quit.GetSeq(), 41u);
  EXPECT_GT(quit.buffer().size(), 0u);
  // TakeBuffer moves the frame out, which leaves the request's own buffer at size 0.
  quit.TakeBuffer();
  EXPECT_EQ(quit.buffer().size(), 0u);

  QueryAccessRequest::Builder access;
  access.SetSeq(2);
  // Copying a builder does not fork its contents. The user id set on the copy below also appears
  // in the frame built from the first one, so a copy cannot serve as a template for variants.
  QueryAccessRequest::Builder copy(access);
  copy.SetUserId("u1");
  // The copy shares the encoders: both frames carry the user id.
  const std::string a = DecodeRaw(SplitFrame(access.Build().buffer()).body);
  EXPECT_EQ(a, R"(3: 255 11: "u1")");
  EXPECT_EQ(copy.Build().GetSeq(), 2u);
}

}  // namespace
}  // namespace signal_builders_test
}  // namespace vexa

namespace vexa {
namespace signal_builders_test {
namespace {

// Where a message has both a builder and a reader, they agree.
TEST(SignalBuildersTest, BuildersAndReadersAgree) {
  // The payload "a\0b" is given with its length of 3, so a step that treated it as a C string
  // would cut it to "a" and the last comparison of this part would fail.
  const testing_util::Frame frame =
      testing_util::SplitFrame(CustomMessageRequest::Builder()
                                   .SetStreamId(3)
                                   .SetSeq(4)
                                   .SetTinyId(9)
                                   .SetRoomIndex(2)
                                   .SetReliable(true)
                                   .SetOrdered(false)
                                   .SetStreamSeq(17)
                                   .SetSdkAppId(7)
                                   .SetMessage(std::string("a\0b", 3))
                                   .Build()
                                   .TakeBuffer());
  AccessHeaderMessage head;
  ASSERT_TRUE(head.Init(frame.head.data(), frame.head.size()));
  EXPECT_EQ(head.GetType(), kAccessChannelMessage);
  // The channel header is a different part of the head from the client request header, so its
  // presence is checked before it is read.
  ASSERT_TRUE(head.HasChannelHeader());
  const AccessChannelHeader h = head.GetChannelHeader();
  EXPECT_EQ(h.GetStreamId(), 3u);
  EXPECT_EQ(h.GetSeq(), 4u);
  EXPECT_EQ(h.GetCmd(), 0x2401);
  EXPECT_EQ(h.GetTinyid(), 9u);
  EXPECT_EQ(h.GetRoomIndex(), 2u);
  EXPECT_TRUE(h.GetReliable());
  EXPECT_FALSE(h.GetOrdered());
  EXPECT_EQ(h.GetStreamSeq(), 17u);
  CustomMessagePushRequest push;
  ASSERT_TRUE(push.Init(mavel::CopyOnWriteBuffer(frame.body)));
  EXPECT_EQ(push.GetMessage(), std::string("a\0b", 3));

  const testing_util::Frame reply =
      testing_util::SplitFrame(CustomMessagePushResponse::Builder()
                                   .SetReturnCode(-4)
                                   .Build()
                                   .TakeBuffer());
  // The same reader is used for the second head. Its getters then describe the reply, and the
  // negative return code must come back as -4.
  ASSERT_TRUE(head.Init(reply.head.data(), reply.head.size()));
  EXPECT_EQ(head.GetChannelHeader().GetCmd(), 0x2404);
  EXPECT_EQ(head.GetChannelHeader().GetReturnCode(), -4);

  // The ARQ entries of a request and of a server request share a layout.
  ArqRequest::Builder arq;
  const testing_util::Frame arq_frame =
      testing_util::SplitFrame(arq.SetArq({5, 2, {7, 8}}).Build().TakeBuffer());
  // Changes the request's body into a server request by editing one key byte. The key is tag * 8 +
  // 2, so 14 gives 0x72 and 15 gives 0x7A; both fit in one byte, and no length has to change.
  std::string as_server_request = arq_frame.body;
  // Body tag 14 becomes 15: key 0x72 to 0x7A.
  const size_t at = as_server_request.find('\x72');
  ASSERT_NE(at, std::string::npos);
  as_server_request[at] = '\x7A';
  ServerArqRequest server;
  ASSERT_TRUE(server.Init(mavel::CopyOnWriteBuffer(as_server_request)));
  const auto arqs = server.GetArqs();
  ASSERT_EQ(arqs.size(), 1u);
  EXPECT_EQ(arqs[0].tinyid, 5u);
  EXPECT_EQ(arqs[0].seqs, (std::vector<uint32_t>{7, 8}));
}

}  // namespace
}  // namespace signal_builders_test
}  // namespace vexa

namespace vexa {
namespace signal_builders_test {
namespace {

// protoc's own typed reader of the tables' .proto reads what the builders
// write; a singular field set twice keeps its last value there.
TEST(SignalBuildersTest, TypedReaderReadsTheRequests) {
  internal::AbilityOptionsSettings ability;
  // The minimum bitrate stands third in this list, and the typed reader must find 100000 under
  // min_bitrate.
  ability.video_settings = {{2, 900000, 100000, 15, 640, 360}};
  ability.qos_preference = internal::kVideoQosPreferenceSmooth;
  const testing_util::Frame enter = testing_util::SplitFrame(
      EnterRoomRequest::Builder()
          .SetSdkAppId(1400000001)
          .SetSeq(1)
          .SetKey("key")
          .SetToken("token")
          .SetTinyId(9)
          .SetRoomId(1234u)
          .SetUserId("u1")
          .SetPlatformSettings(TestPlatform())
          .SetVideoRecvMode(1)
          .SetAbilityOptions(AbilityOptions::FromSettings(ability).GetMessage())
          .SetReason(kEnterRoomReasonTimeout)
          .Build()
          .TakeBuffer());
  sigmsg_test::AccessHead head;
  ASSERT_TRUE(head.ParseFromString(enter.head));
  EXPECT_EQ(head.type(), 1);
  EXPECT_EQ(head.request().seq(), 1u);
  EXPECT_EQ(head.request().cmd(), 0x2001);
  EXPECT_EQ(head.request().tinyid(), 9u);
  EXPECT_EQ(head.request().room_id(), 1234u);
  // The room index was not set, yet the field has to be present: the enter-room head writes it as
  // 0.
  EXPECT_TRUE(head.request().has_room_index());
  EXPECT_EQ(head.request().key(), "key");
  EXPECT_EQ(head.request().token(), "token");
  sigmsg_test::RequestBody body;
  ASSERT_TRUE(body.ParseFromString(enter.body));
  EXPECT_EQ(body.app_id(), 1400000001);
  const auto& e = body.enter_room();
  EXPECT_EQ(e.user_id(), "u1");
  EXPECT_EQ(e.platform().sdk_version(), 100u);
  EXPECT_EQ(e.platform().platform_name(), "Mac");
  EXPECT_EQ(e.platform().always_3(), 3u);
  ASSERT_EQ(e.ability().settings().video_size(), 1);
  EXPECT_EQ(e.ability().settings().video(0).min_bitrate(), 100000u);
  // The value 0 alone would not tell a written zero from an absent field, so presence is checked
  // as well. The scene was left at its default and must be absent.
  EXPECT_EQ(e.ability().settings().qos_preference(), 0u);
  EXPECT_TRUE(e.ability().settings().has_qos_preference());
  EXPECT_FALSE(e.ability().settings().has_qos_app_scene());
  EXPECT_EQ(e.ability().video_limits().svc_dec(), 7u);
  EXPECT_EQ(e.video_recv_mode(), 1);
  // Receive mode 1 turns automatic receiving on, as mode 3 does in the golden frames; mode 2 turns
  // it off.
  EXPECT_EQ(e.video_auto_recv(), 1);
  EXPECT_EQ(e.reason(), kEnterRoomReasonTimeout);
  EXPECT_FALSE(e.has_business_info());

  HeartbeatRequest::Builder hb;
  hb.sdk_app_id = 7;
  // SetSeq is called twice on purpose, and the reader must report 3, the later value.
  const testing_util::Frame beat = testing_util::SplitFrame(
      hb.SetSeq(2)
          .SetSeq(3)
          .SetVideoStats({VideoStats{{7, 1, 2, 3, 4, 5, 6, 8}}})
          .SetNetStats({1, 2, 3, 4, 5})
          .SetRttRequest({10, 20, 30})
          .Build()
          .TakeBuffer());
  ASSERT_TRUE(head.ParseFromString(beat.head));
  EXPECT_EQ(head.request().seq(), 3u);
  // ParseFromString clears the message first, so the enter-room content read earlier does not
  // remain in the reused body.
  ASSERT_TRUE(body.ParseFromString(beat.body));
  ASSERT_EQ(body.heartbeat().video_size(), 1);
  EXPECT_EQ(body.heartbeat().video(0).stream_type(), 7u);
  // The stats are {7, 1, 2, 3, 4, 5, 6, 8}. The third value of the first group is 3, the 4 at
  // index 4 is skipped, and the second group starts with 5.
  EXPECT_EQ(body.heartbeat().video(0).first().c(), 3u);
  EXPECT_EQ(body.heartbeat().video(0).second().a(), 5u);
  EXPECT_EQ(body.heartbeat().net().recv_bps(), 5u);
  EXPECT_EQ(body.heartbeat().rtt().send_time(), 30u);
  EXPECT_FALSE(body.heartbeat().has_sys_load());
}

}  // namespace
}  // namespace signal_builders_test
}  // namespace vexa

namespace vexa {
namespace signal_builders_test {
namespace {

// Serializes the ability message by itself, without a frame around it. The raw pointer refers to
// the encoder behind the options, so the options must live for the whole call; a temporary passed
// as the argument does.
std::string EncodeAbility(const AbilityOptions& options) {
  mavel::pb::PbEncoder* m = options.GetMessage().get();
  std::string bytes(m->BytesSize(), '\0');
  EXPECT_TRUE(
      m->Encode(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
  return bytes;
}

// The settings message is written once whatever the setters' order, after
// the limits, and also when no setter touched it.
TEST(AbilityOptionsTest, SettingsMessageInTagOrderWhateverTheStores) {
  // 0x1A is 3 * 8 + 2, the key of the settings message at tag 3, and 0x00 is its length. An
  // untouched builder therefore still writes an empty settings message.
  EXPECT_EQ(EncodeAbility(AbilityOptions::Builder().Build()),
            std::string("\x1a\x00", 2));
  const std::vector<internal::AudioLimits> limits = {{10, 48000, 20, 64000, 2}};
  // The scene belongs to the settings message at tag 3 and the audio limits to tag 1. Setting the
  // scene first must not move it ahead of the limits on the wire.
  const std::string settings_first = EncodeAbility(AbilityOptions::Builder()
                                                       .SetQosAppScene(2)
                                                       .SetAudioLimits(limits)
                                                       .Build());
  const std::string limits_first = EncodeAbility(AbilityOptions::Builder()
                                                     .SetAudioLimits(limits)
                                                     .SetQosAppScene(2)
                                                     .Build());
  EXPECT_EQ(settings_first, limits_first);
  // {1: {1: 2, 2: 48000, 3: 20, 4: 64000, 5: 2}}, then {3: {5: 2}}.
  EXPECT_EQ(settings_first.substr(settings_first.size() - 4),
            std::string("\x1a\x02\x28\x02", 4));
  // 0x0A is 1 * 8 + 2, the key of an audio limit, which shows that the limits come first although
  // this builder set the scene before them.
  EXPECT_EQ(settings_first[0], '\x0a');
}

}  // namespace
}  // namespace signal_builders_test
}  // namespace vexa
