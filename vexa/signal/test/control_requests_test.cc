// The media-control messages: subscription and video control against
// golden text in the manner of `protoc --decode_raw`, the streaming-control
// and split-packet readers on protoc's encoding, and the split-packet
// answer's frame.
#include "vexa/signal/control_requests.h"

#include <set>
#include <string>

#include "gtest/gtest.h"
#include "sig_msg_test.pb.h"
#include "vexa/signal/test/sig_test_util.h"

namespace vexa {
namespace {

using testing_util::DecodeRaw;
using testing_util::Encode;
using testing_util::SplitFrame;

TEST(ControlRequestsTest, SubscriptionAndVideoControl) {
  std::set<UserInfo> users;
  UserInfo a;
  a.tinyid = 30;
  a.media_state = 0x0A;
  UserInfo b;
  b.tinyid = 4;
  b.media_state = 0x08;
  users.insert(a);
  users.insert(b);
  SubscribeRequest::Builder subscribe;
  subscribe.sdk_app_id = 7;
  SubscribeRequest request = subscribe.SetSeq(2).SetSubscription(users).Build();
  EXPECT_EQ(request.GetCmd(), 0x2015);
  EXPECT_EQ(DecodeRaw(SplitFrame(request.TakeBuffer()).body),
            "1: 7 19 { 1 { 1: 4 4: 8 } 1 { 1: 30 4: 10 } }");

  VideoControlRequest::Builder key_frames;
  key_frames.sdk_app_id = 7;
  VideoControlRequest control =
      key_frames.SetKeyFrameRequest({{5, 2}, {6, 7}}).Build();
  EXPECT_EQ(control.GetCmd(), 0x200B);
  EXPECT_EQ(DecodeRaw(SplitFrame(control.TakeBuffer()).body),
            "1: 7 7 { 1: 1 2 { 1: 5 2: 2 } 2 { 1: 6 2: 7 } }");

  internal::RpsAck ack;
  ack.value = 0x1122334455ULL;
  ack.stream_type = 2;
  ack.values[0] = 10;
  ack.values[1] = 11;
  ack.values[2] = 12;
  ack.value_16 = 0xABCD;
  VideoControlRequest::Builder rps;
  rps.sdk_app_id = 7;
  EXPECT_EQ(
      DecodeRaw(SplitFrame(rps.SetRpsAck({ack}).Build().TakeBuffer()).body),
      R"(1: 7 7 { 1: 2 3 { 1: 73588229205 2: 2 3: 10 4: 11 5: 12 )"
      R"(6: "\253\315" } })");
}

TEST(ControlRequestsTest, StreamingControlOptions) {
  sigmsg_test::Body body;
  auto* push = body.mutable_streaming_control();
  auto* audio = push->mutable_audio();
  audio->set_f1(1);
  audio->set_f2(32000);
  audio->set_f4(20);
  audio->set_f8(40000);
  auto* full = push->add_video();
  full->set_stream_type(2);
  full->set_f2(800000);
  full->set_f3(15);
  full->set_f9(9);
  full->set_f20(20);
  full->set_f21(21);
  full->set_f24(0);
  full->set_f27(27);
  full->set_f30(2);
  full->set_f32(32);
  full->set_f33(0);
  full->set_f34(true);
  push->add_video()->set_stream_type(3);
  StreamingControlRequest reader;
  ASSERT_TRUE(reader.Init(Encode(body)));
  const ControlOptions options = reader.GetControlOptions();
  ASSERT_TRUE(options.audio_control);
  EXPECT_EQ(options.audio_control->reserved, 1u);
  EXPECT_EQ(options.audio_control->encode_bitrate, 32000u);
  EXPECT_EQ(options.audio_control->encoder_value, 0u);
  EXPECT_EQ(options.audio_control->fec_ratio, 20u);
  EXPECT_EQ(options.audio_control->pacing_bitrate, 40000u);
  ASSERT_EQ(options.video_controls.size(), 2u);
  const VideoQoSControl& v = options.video_controls[0];
  EXPECT_EQ(v.stream_type, 2u);
  EXPECT_EQ(v.encode_bitrate, 800000u);
  EXPECT_EQ(v.frame_rate, 15u);
  EXPECT_EQ(v.encoder_option_value, 9u);
  EXPECT_EQ(v.encoder_flag, 20u);
  EXPECT_EQ(v.pacing_send_bitrate, 21u);
  EXPECT_EQ(v.encoder_mode, 0);
  EXPECT_EQ(v.high_priority_extra_arq_bitrate, 27u);
  EXPECT_EQ(v.padding_mode, 2u);
  ASSERT_TRUE(v.bitrate_limit && v.encoder_value && v.encoder_switch);
  EXPECT_EQ(*v.bitrate_limit, 32u);
  EXPECT_EQ(*v.encoder_value, 0u);
  EXPECT_TRUE(*v.encoder_switch);
  const VideoQoSControl& bare = options.video_controls[1];
  EXPECT_EQ(bare.stream_type, 3u);
  EXPECT_EQ(bare.encoder_mode, -1);
  EXPECT_FALSE(bare.bitrate_limit);
  EXPECT_FALSE(bare.encoder_value);
  EXPECT_FALSE(bare.encoder_switch);
  EXPECT_FALSE(reader.HasCacheParams());
  EXPECT_FALSE(reader.HasNetEQParams());

  push->clear_audio();
  ASSERT_TRUE(reader.Init(Encode(body)));
  EXPECT_FALSE(reader.GetControlOptions().audio_control);
}

TEST(ControlRequestsTest, JitterParameters) {
  struct Case {
    const char* name;
    bool min, max, limit;
    bool has_cache, has_neteq;
  };
  const Case kCases[] = {
      {"both", true, true, true, true, true},
      {"no maximum", true, false, true, false, true},
      {"cache only", true, true, false, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sigmsg_test::Body body;
    auto* jitter = body.mutable_streaming_control()->mutable_jitter();
    if (c.min)
      jitter->set_min_cache(100);
    if (c.max)
      jitter->set_max_cache(900);
    if (c.limit)
      jitter->set_limit_probability(950);
    jitter->set_height_factor(15);
    jitter->set_period_factor(25);
    StreamingControlRequest reader;
    ASSERT_TRUE(reader.Init(Encode(body)));
    EXPECT_EQ(reader.HasCacheParams(), c.has_cache);
    EXPECT_EQ(reader.HasNetEQParams(), c.has_neteq);
  }
  sigmsg_test::Body body;
  auto* jitter = body.mutable_streaming_control()->mutable_jitter();
  jitter->set_min_cache(100);
  jitter->set_max_cache(900);
  jitter->set_limit_probability(950);
  jitter->set_height_factor(15);
  jitter->set_period_factor(25);
  StreamingControlRequest reader;
  ASSERT_TRUE(reader.Init(Encode(body)));
  const CacheParams cache = reader.GetCacheParams();
  EXPECT_EQ(cache.min_cache, 100);
  EXPECT_EQ(cache.max_cache, 900);
  EXPECT_EQ(cache.third_cache, 200);
  EXPECT_EQ(cache.fourth_cache, 500);
  EXPECT_FALSE(cache.chorus);
  EXPECT_EQ(cache.chorus_jitter_limit, 40);
  NetEQParams neteq = reader.GetNetEQParams();
  EXPECT_EQ(neteq.expired_duration, -1);
  EXPECT_FLOAT_EQ(neteq.peak_detector_height_factor, 1.5f);
  EXPECT_FLOAT_EQ(neteq.peak_detector_period_factor, 2.5f);
  EXPECT_FLOAT_EQ(neteq.limit_probability, 0.95f);
  EXPECT_EQ(neteq.hold_time, static_cast<uint32_t>(-1));
  jitter->set_expired_duration(300);
  jitter->set_hold_time(2000);
  ASSERT_TRUE(reader.Init(Encode(body)));
  neteq = reader.GetNetEQParams();
  EXPECT_EQ(neteq.expired_duration, 300);
  EXPECT_EQ(neteq.hold_time, 2000u);
}

TEST(ControlRequestsTest, SubPackets) {
  sigmsg_test::Body body;
  auto* piece = body.mutable_sub_packet();
  piece->set_group_id(70);
  piece->set_total_count(3);
  piece->set_index(2);
  piece->set_body(std::string("a\0b", 3));
  SubPacketRequest reader;
  ASSERT_TRUE(reader.Init(Encode(body)));
  EXPECT_EQ(reader.GetPacketGroupId(), 70u);
  EXPECT_EQ(reader.GetPacketTotalCount(), 3u);
  EXPECT_EQ(reader.GetPacketIndex(), 2u);
  EXPECT_EQ(reader.GetPacketBody(), std::string("a\0b", 3));
  body.clear_sub_packet();
  body.set_app_id(7);
  EXPECT_FALSE(reader.Init(Encode(body)));
  EXPECT_EQ(reader.GetPacketGroupId(), 0u);

  S2CResponseHeader::Builder header;
  const S2CResponseHeader built = header.SetSeq(5).SetCmd(0x2301).Build();
  SubPacketResponse::Builder answer;
  const testing_util::Frame frame = SplitFrame(answer.SetSdkAppId(7)
                                                   .SetHeader(&built)
                                                   .SetPacketGroupId(70)
                                                   .SetPacketIndex(2)
                                                   .Build()
                                                   .TakeBuffer());
  EXPECT_EQ(DecodeRaw(frame.head).substr(0, 8), "1: 4 5 {");
  EXPECT_EQ(DecodeRaw(frame.body), "1: 7 13 { 1: 70 2: 2 }");
  SubPacketResponse::Builder empty;
  const testing_util::Frame bare = SplitFrame(empty.Build().TakeBuffer());
  EXPECT_EQ(DecodeRaw(bare.head), "1: 4");
  EXPECT_EQ(DecodeRaw(bare.body), R"(1: 0 13: "")");
}

}  // namespace
}  // namespace vexa
