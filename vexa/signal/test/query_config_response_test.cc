/*
 * Writes configuration answers field by field with the protobuf encoder, hands the bytes to
 * QueryConfigResponse and checks the record each section getter returns. Init takes the outer
 * message, and the getters then report on its sections through optionals, so a damaged section can
 * fail without failing Init. The tests cover sparse, filled and truncated answers. Some getters
 * supply a record of defaults when their section is absent, while others return no value, and
 * callers depend on that difference. A reader can be initialized again, after which its getters
 * describe the new answer.
 */
#include "vexa/signal/query_config_response.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/core/pb_encoder.h"

namespace vexa {
namespace {

// BytesSize must come first, since it sizes the vector that Encode fills.
mavel::CopyOnWriteBuffer Encode(mavel::pb::PbEncoder* m) {
  std::vector<uint8_t> bytes(m->BytesSize());
  m->Encode(bytes.data(), bytes.size());
  return mavel::CopyOnWriteBuffer(bytes.data(), bytes.size());
}

scoped_refptr<mavel::pb::PbEncoder> NewMessage() {
  return mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
}

TEST(QueryConfigResponseTest, AbsentSectionsGiveDefaultsOrNothing) {
  auto answer = NewMessage();
  answer->SetMessage(1);                             // present, no fields
  answer->SetMessage(6)->SetString(3, "ntp.local");  // no tag 1
  QueryConfigResponse r;
  ASSERT_TRUE(r.Init(Encode(answer.get())));
  // The log section is present but empty, so its record is made of defaults: uploading forbidden
  // and a size limit of 10485760 bytes, which is 10 * 1024 * 1024.
  auto log = r.GetLogUploadConfig();
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(log->upload_forbidden);
  EXPECT_EQ(log->max_log_size, 10485760u);
  // Section 6 is present with a string, but without its tag 1 the base record is withheld. The QoS
  // and extra ability sections are absent and give no record either.
  EXPECT_FALSE(r.GetBaseConfig().has_value());
  EXPECT_FALSE(r.GetQosConfig().has_value());
  EXPECT_FALSE(r.GetExtraAbilityConfig().has_value());
  // Sections 2, 3, 4 and 7 are absent from this answer, yet their getters return records filled
  // with defaults.
  auto video = r.GetVideoConfig();
  ASSERT_TRUE(video.has_value());
  EXPECT_EQ(video->freeze_delimit, 600);
  EXPECT_TRUE(video->enable_vui);
  EXPECT_FALSE(video->svc.has_value());
  ASSERT_TRUE(r.GetAudioPlayConfig().has_value());
  EXPECT_EQ(r.GetAudioPlayConfig()->max_cache_audience, 2500);
  ASSERT_TRUE(r.GetStreamEncodeConfig().has_value());
  EXPECT_EQ(r.GetStreamEncodeConfig()->video_encode_height, 368u);
  ASSERT_TRUE(r.GetAudioConfig().has_value());
  EXPECT_EQ(r.GetAudioConfig()->common.aec_level, -1);

  // This answer holds section 8 alone. The log record still comes back without its section, and
  // the 0 written in tag 1 must be reported as a present value, not as an absent one.
  auto empty_log = NewMessage();
  empty_log->SetMessage(8)->SetUInt32(1, 0);
  ASSERT_TRUE(r.Init(Encode(empty_log.get())));
  ASSERT_TRUE(r.GetLogUploadConfig().has_value());
  ASSERT_TRUE(r.GetExtraAbilityConfig().has_value());
  ASSERT_TRUE(r.GetExtraAbilityConfig()->value_added_services.has_value());
  EXPECT_EQ(*r.GetExtraAbilityConfig()->value_added_services, 0u);

  EXPECT_FALSE(r.Init(mavel::CopyOnWriteBuffer()));
}

TEST(QueryConfigResponseTest, SectionsFillTheirRecords) {
  auto answer = NewMessage();
  auto log = answer->SetMessage(1);
  log->SetUInt32(1, 0);
  log->SetUInt32(4, 3);
  auto common = answer->SetMessage(2);
  common->SetUInt32(11, 111);
  common->SetUInt32(24, 44);
  // Although it sits in section 2, this 900 is what the video record reports as freeze_delimit, so
  // that record draws on two sections. Tag 19 holds 0xFFFFFFFF, which is -1 when read as a signed
  // 32-bit number.
  common->SetUInt32(6, 900);
  common->SetUInt32(19, 0xFFFFFFFF);
  auto video = answer->SetMessage(3);
  video->SetUInt32(5, 0);
  video->SetUInt32(1, 0);
  video->SetUInt64(6, 0x100000002ull);  // low 32 bits kept
  auto audio = answer->SetMessage(4);
  audio->SetUInt32(9, 3);
  audio->SetUInt32(25, 77);
  audio->SetMessage(23)->SetUInt32(2, 2);
  auto android = audio->SetMessage(22);
  android->SetUInt32(4, 1);
  // A written zero has to survive as an optional that holds 0, which is what field_7 is checked
  // for.
  android->SetUInt32(5, 0);
  android->SetUInt32(10, 1);
  audio->SetMessage(15)->SetUInt32(5, 99);
  audio->SetUInt32(21, 1);
  auto qos = answer->SetMessage(5);
  qos->SetUInt32(1, 2);
  qos->SetUInt32(3, 7);
  qos->SetUInt32(5, 1);
  auto base = answer->SetMessage(6);
  base->SetUInt32(1, 1);
  base->SetString(3, "ntp.local");
  answer->SetMessage(7)->SetUInt32(9, 2);

  QueryConfigResponse r;
  ASSERT_TRUE(r.Init(Encode(answer.get())));
  auto l = r.GetLogUploadConfig();
  ASSERT_TRUE(l.has_value());
  EXPECT_FALSE(l->upload_forbidden);
  EXPECT_EQ(l->max_upload_times, 3u);
  // No field was written for this one, so true is the default; a section that is partly filled
  // keeps defaults for the rest. The 1600 of max_cache_anchor below is another such default.
  EXPECT_TRUE(l->online_log_enabled);

  auto play = r.GetAudioPlayConfig();
  ASSERT_TRUE(play.has_value());
  EXPECT_EQ(play->min_cache_anchor, 111);
  EXPECT_EQ(play->low_latency_packet_receive_jitter, 44);
  EXPECT_EQ(play->max_cache_anchor, 1600);

  auto v = r.GetVideoConfig();
  ASSERT_TRUE(v.has_value());
  ASSERT_TRUE(v->svc.has_value());
  EXPECT_EQ(*v->svc, 0);
  EXPECT_FALSE(v->enable_vui);
  EXPECT_EQ(v->producer_implementor, 2);
  EXPECT_EQ(v->freeze_delimit, 900);
  EXPECT_EQ(v->adjust_audio_jitter_buffer_cache_threshold_ms, -1);

  auto a = r.GetAudioConfig();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->common.max_stream_to_play, 3);
  EXPECT_EQ(a->common.force_channels, 2);
  EXPECT_EQ(a->common.aec_level, -1);
  ASSERT_TRUE(a->common.chorus_bgm_delay.has_value());
  EXPECT_EQ(*a->common.chorus_bgm_delay, 77u);
  ASSERT_TRUE(a->android.field_6.has_value());
  EXPECT_TRUE(*a->android.field_6);
  ASSERT_TRUE(a->android.field_7.has_value());
  EXPECT_EQ(*a->android.field_7, 0u);
  EXPECT_TRUE(a->android.field_12);
  EXPECT_EQ(a->windows.field_10, 99);
  EXPECT_TRUE(a->ios.enable_hook_audio_session);

  auto q = r.GetQosConfig();
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->pacing_strategy, 2);
  EXPECT_EQ(q->bitrate_adjust_strategy, 0);
  EXPECT_FALSE(q->qos_app_scene.has_value());
  ASSERT_TRUE(q->video_bitrate_adjusting_by_dash_algorithm_disabled);
  EXPECT_TRUE(*q->video_bitrate_adjusting_by_dash_algorithm_disabled);

  auto b = r.GetBaseConfig();
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->forbid_local_dumping_, 1);
  EXPECT_EQ(b->reserved_text_, "ntp.local");
  auto e = r.GetStreamEncodeConfig();
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->audio_encode_codec_type, 2u);
  EXPECT_FALSE(r.GetExtraAbilityConfig().has_value());
}

TEST(QueryConfigResponseTest, BrokenSectionsGiveNoRecord) {
  // Every section a length-delimited value whose varint runs out.
  std::string body;
  // A section is four bytes: its key, length 2, then 0x08 0x82. The inner 0x08 opens field 1 as a
  // varint, and 0x82 promises a further byte that the length cuts off. For tag 1 that is 0A 02 08
  // 82. The outer lengths are right, so Init succeeds and the damage shows up in the getters.
  for (uint8_t tag = 1; tag <= 8; ++tag) {
    body += static_cast<char>(tag << 3 | 2);
    body += std::string("\x02\x08\x82", 3);
  }
  QueryConfigResponse r;
  ASSERT_TRUE(r.Init(mavel::CopyOnWriteBuffer(body)));
  EXPECT_FALSE(r.GetLogUploadConfig().has_value());
  EXPECT_FALSE(r.GetAudioPlayConfig().has_value());
  EXPECT_FALSE(r.GetAudioConfig().has_value());
  EXPECT_FALSE(r.GetQosConfig().has_value());
  EXPECT_FALSE(r.GetBaseConfig().has_value());
  EXPECT_FALSE(r.GetStreamEncodeConfig().has_value());
  EXPECT_FALSE(r.GetExtraAbilityConfig().has_value());
  // The video getter is the exception among the eight: it returns a record even though its own
  // section cannot be parsed.
  auto video = r.GetVideoConfig();
  ASSERT_TRUE(video.has_value());
  EXPECT_EQ(video->high_decoder_cache_threshold, 8);
}

}  // namespace
}  // namespace vexa
