#include "vexa/internal/internal_types.h"

#include <string.h>

#include <string>

#include "gtest/gtest.h"
#include "vexa/internal/error_to_string.h"
#include "vexa/internal/internal_utils.h"
#include "vexa/internal/ntp_reliability.h"

namespace vexa {
namespace internal {
namespace {

TEST(NetworkQualityIndicatorTest, LevelsByLossAndRtt) {
  struct Case {
    int loss, rtt, general, chorus;
  } const kCases[] = {
      {10, 100, 1, 2}, {-1, -1, 0, 0},  {51, 0, 5, 5}, {0, 701, 5, 5},
      {31, 0, 4, 4},   {0, 501, 4, 5},  {21, 0, 3, 3}, {11, 0, 2, 2},
      {0, 101, 2, 2},  {0, 0, 1, 1},    {-1, 0, 1, 1}, {41, 0, 4, 5},
      {9, 51, 1, 2},   {-1, 351, 3, 5}, {25, 0, 3, 4}, {17, 0, 2, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.loss << "% " << c.rtt << "ms");
    NetworkQualityIndicator q;
    q.loss = c.loss;
    q.rtt = c.rtt;
    EXPECT_EQ(q.CalculateQualityInGeneralScene(), c.general);
    EXPECT_EQ(q.CalculateQualityInChorusScene(), c.chorus);
  }
}

TEST(InternalUtilsTest, NetworkQualityFloorsBySilence) {
  constexpr int64_t kNow = 1000000;
  struct Case {
    int64_t last;
    int level, expected;
  } const kCases[] = {
      {kNow - 2400, 1, 5}, {kNow - 2399, 1, 4}, {kNow - 1000, 4, 4},
      {0, 0, 1},           {kNow, 0, 1},        {kNow - 100000, 2, 5},
      {kNow - 400, 3, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(kNow - c.last);
    EXPECT_EQ(CalculateNetworkQuality(c.last, c.level, kNow), c.expected);
  }
}

TEST(InternalUtilsTest, ConversionsAndChecks) {
  EXPECT_TRUE(IsURLEncoded("", false));
  EXPECT_TRUE(IsURLEncoded("aZ09-_", false));
  EXPECT_FALSE(IsURLEncoded("a.b", false));
  EXPECT_TRUE(IsURLEncoded("a.b", true));
  EXPECT_FALSE(IsURLEncoded("a%20", true));

  for (int t : {0, 3, 4, 5})
    EXPECT_TRUE(IsInFormalEnv(t)) << t;
  for (int t : {1, 2, 6})
    EXPECT_FALSE(IsInFormalEnv(t)) << t;

  const uint8_t bytes[4] = {10, 0, 0, 1};
  uint32_t value;
  memcpy(&value, bytes, 4);
  EXPECT_EQ(CreateAddress(value).ToString(), "10.0.0.1");
  // Only the lengths of an address make one; longer bytes once ended the
  // process inside the address type.
  struct Case {
    std::string bytes;
    const char* text;
  } const kCases[] = {
      {std::string("\x0a\x01\x01\x01", 4), "10.1.1.1"},
      {std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x01",
       "2001:db8::1"},
      {"", nullptr},
      {"abc", nullptr},
      {std::string(17, 'x'), nullptr},
      {std::string(300, 'x'), nullptr},
  };
  for (const Case& c : kCases) {
    auto address = CreateAddress(c.bytes);
    EXPECT_EQ(address ? address->ToString() : "none", c.text ? c.text : "none")
        << c.bytes.size();
  }

  EXPECT_EQ(StreamTypeToVideoSupportBitMask(2), 1u);
  EXPECT_EQ(StreamTypeToVideoSupportBitMask(3), 2u);
  EXPECT_EQ(StreamTypeToVideoSupportBitMask(7), 4u);
  EXPECT_EQ(StreamTypeToVideoSupportBitMask(1), 0u);
  EXPECT_EQ(GetProtoValueFromVideoRotation(90), 1u);
  EXPECT_EQ(GetProtoValueFromVideoRotation(270), 3u);
  EXPECT_EQ(GetProtoValueFromVideoRotation(45), 0u);
  EXPECT_EQ(GetProtoValueFromVideoProfileAndCodec(5, 1), 14u);
  EXPECT_EQ(GetProtoValueFromVideoProfileAndCodec(5, 0), 5u);
  EXPECT_EQ(GetVideoProfileFromProtoValue(14), 0u);
  EXPECT_EQ(GetVideoProfileFromProtoValue(5), 5u);
  EXPECT_EQ(GetVideoCodecFromProtoValue(14), 1u);
  EXPECT_EQ(GetVideoCodecFromProtoValue(5), 0u);
}

int64_t FixedNtpUs() {
  return 1700000000123456;
}

TEST(InternalUtilsTest, NtpTimeFallsBackToTheWallClock) {
  SetNtpTimestampFunction(FixedNtpUs);
  EXPECT_EQ(GetNtpTime(), 1700000000123u);
  SetNtpTimestampFunction(nullptr);
  // Some time after 2020.
  EXPECT_GT(GetNtpTime(), 1577836800000u);
}

TEST(InternalTypesTest, TextForms) {
  EXPECT_EQ(ErrorToString(-5, "abc"), "[-5]abc");
  EXPECT_EQ(ErrorToString(0, ""), "[0]");
  EXPECT_EQ(InnerChannelId(42, 7, "u1").ToString(),
            "[uid:u1][type:SubStream|tinyid:42]");
  EXPECT_EQ(InnerChannelId(42, 7, "u1"), InnerChannelId(42, 7, "u2"));
  EXPECT_FALSE(InnerChannelId(42, 7) == InnerChannelId(42, 2));
  EXPECT_STREQ(QosAppSceneToString(3), "online_chorus");
  EXPECT_STREQ(QosAppSceneToString(9), "Unknown");
  EXPECT_STREQ(RoomStateToString(3), "JoinedRoom");
  EXPECT_STREQ(PublishMediaStreamTypeToString(2), "UpdatePublishMediaStream");
  EXPECT_STREQ(PublishMediaStreamTypeToString(0), "None");
  EXPECT_STREQ(StreamTypeToString(5), "Unknown");
  EXPECT_STREQ(StreamTypeToString(4), "CustomData");
  EXPECT_STREQ(RoomStateToString(6), "None");
  EXPECT_EQ(PingFlagToString(0), " None");
  EXPECT_EQ(PingFlagToString(0xB), " Gateway Timeout Iplist");
  EXPECT_EQ(PingFlagToString(0xF), " Gateway Timeout WeakNetwork Iplist");

  ServerStreamEncodeConfig encode;
  EXPECT_EQ(encode.ToString(), "StreamEncodeConfig: {  }");
  encode.video_encode_height = 720;
  encode.audio_encode_codec_type = 2;
  EXPECT_EQ(encode.ToString(),
            "StreamEncodeConfig: { , video_encode_height:720, "
            "audio_encode_codec_type:2 }");

  AbilityOptionsSettings ability;
  EXPECT_EQ(AbilityOptionsSettingsToString(ability),
            "Ability: Prefer:Unknown Scene:Unknown ExtFEC:0 ASettings:( "
            "codec:11 sample:48000 interval:20 bits:50000 channel:1 ) "
            "VLimits:( rps:1 enc:3 adjustRes:0 supportCodec:3 expectCodec:1 "
            "svcEnc: 0 svcDec: 7 )");
  ability.qos_preference = 5;
  ability.qos_app_scene = 4;
  ability.audio_limits.push_back({10, 16000, 40, 24000, 2});
  ability.video_settings.push_back({2, 900000, 100000, 15, 640, 360});
  EXPECT_EQ(AbilityOptionsSettingsToString(ability),
            "Ability: Prefer: Scene:live ExtFEC:0 ALimit:( codec:10 "
            "sample:16000 interval:40 enc_bps:24000 channel:2 ) ASettings:( "
            "codec:11 sample:48000 interval:20 bits:50000 channel:1 ) "
            "VLimits:( rps:1 enc:3 adjustRes:0 supportCodec:3 expectCodec:1 "
            "svcEnc: 0 svcDec: 7 ) VSettings:( type:2 enc_bps:900000 fps:15 "
            "w:640 h:360 min_bps: 100000 )");
}

}  // namespace
}  // namespace internal
}  // namespace vexa
