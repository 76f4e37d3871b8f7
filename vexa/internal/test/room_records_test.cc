#include "vexa/internal/room_records.h"

#include <memory>
#include <string>
#include <unordered_set>

#include "gtest/gtest.h"
#include "vexa/internal/publish_records.h"
#include "vexa/internal/vexa_conversions.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/mixed_transcoding/mixed_transcoding_config.h"

namespace vexa {
namespace {

TEST(RoomRecordsTest, Defaults) {
  const SwitchRoomParams sw;
  EXPECT_EQ(sw.room_id, 0u);
  EXPECT_TRUE(sw.str_room_id.empty() && sw.user_sig.empty() &&
              sw.private_map_key.empty());
  const CrossRoomLinkMicParams link;
  EXPECT_TRUE(link.numeric_room_id);
  EXPECT_EQ(link.link_type, 1u);
  const VideoAbilityOptions ability;
  EXPECT_EQ(ability.rps, 1u);
  EXPECT_EQ(ability.enc, 3u);
  EXPECT_EQ(ability.support_codec, 3u);
  EXPECT_EQ(ability.expect_codec, 1u);
  EXPECT_EQ(ability.svc_dec, 7u);
  EXPECT_FALSE(ability.video_settings.has_value());
  const QosConfigParams qos;
  EXPECT_EQ(qos.control_mode, 1u);
  EXPECT_FALSE(qos.preference.has_value() || qos.app_scene.has_value());
  const SpeedInfo speed;
  EXPECT_EQ(speed.rtt, -1);
  EXPECT_EQ(speed.available_up_bandwidth, -1);
  EXPECT_EQ(speed.available_down_bandwidth, -1);
  EXPECT_FALSE(speed.success);
  EXPECT_EQ(VexaLocalStats().stream_type, 2u);
  EXPECT_EQ(VexaRemoteStats().stream_type, 2u);
  EXPECT_EQ(MixedUserConfig().sound_level, 100u);
  const RemoteUserInfo user(5, "u", 21);
  EXPECT_FALSE(user.leave_reason.has_value());
  EXPECT_TRUE(VexaQualityInfo("alice", 2) == std::string("alice"));
  EXPECT_FALSE(VexaQualityInfo("alice", 2) == std::string("Alice"));

  const KeyPathPoint a(30001);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.time_ms, 0u);
  const KeyPathPoint b(30002, uint64_t{77});
  EXPECT_EQ(b.time_ms, 77u);
  const KeyPathPoint c(30003, int64_t{-5}, uint64_t{88});
  EXPECT_EQ(c.code, -5);
  EXPECT_EQ(c.time_ms, 88u);
  const KeyPathPoint d(39001, int64_t{30009}, std::string("late"));
  EXPECT_EQ(d.message, "late");
  EXPECT_EQ(d.time_ms, 0u);

  const StreamEncoderParam enc;
  EXPECT_EQ(enc.ToString(),
            "{width:640 height:368 fps:20 gop:3 vKbps:600 sampleRate:48000 "
            "channel:1 aKbps:50 aCodec:1}");
}

TEST(RoomRecordsTest, EventReportEqualityAndHash) {
  EventReport base(6001, 100);
  base.message = "m";
  base.value = -3;
  base.param1 = 7u;
  EventReport later = base;
  later.time_ms = 999;
  later.extra = std::string("x");
  EXPECT_TRUE(base == later);
  EXPECT_EQ(EventReportHash()(base), EventReportHash()(later));

  EventReport no_param = base;
  no_param.param1.reset();
  EventReport zero_param = base;
  zero_param.param1 = 0u;
  EXPECT_FALSE(no_param == zero_param);
  EventReport other_value = base;
  other_value.value = 3;
  EXPECT_FALSE(base == other_value);
  EventReport other_param2 = base;
  other_param2.param2 = 1u;
  EXPECT_FALSE(base == other_param2);

  // event id ^ hash(message) ^ sign-extended value ^ param1 ^ param2.
  const uint64_t expected = uint64_t{6001} ^ std::hash<std::string>()("m") ^
                            0xFFFFFFFFFFFFFFFDull ^ 7u;
  EXPECT_EQ(EventReportHash()(base), static_cast<size_t>(expected));

  std::unordered_set<EventReport, EventReportHash> set;
  set.insert(base);
  set.insert(later);
  set.insert(no_param);
  set.insert(zero_param);
  EXPECT_EQ(set.size(), 3u);
}

TEST(RoomRecordsTest, EnumTexts) {
  using Fn = std::string (*)(uint32_t);
  struct Case {
    const char* name;
    Fn fn;
    uint32_t value;
    const char* text;
  };
  auto stream_type = [](uint32_t v) {
    return std::string(StreamTypeToString(v));
  };
  const Case kCases[] = {
      {"env", EnvToString, 0, "Official"},
      {"env", EnvToString, 6, "Custom"},
      {"env", EnvToString, 7, "unknown"},
      {"role", RoleToString, 20, "anchor"},
      {"role", RoleToString, 21, "audience"},
      {"role", RoleToString, 0, "none"},
      {"stream", stream_type, 5, "Unknown"},
      {"stream", stream_type, 7, "SubStream"},
      {"main", StreamTypeToMainString, 1, "audio"},
      {"main", StreamTypeToMainString, 3, "video"},
      {"main", StreamTypeToMainString, 4, "custom"},
      {"main", StreamTypeToMainString, 6, "unknown"},
      {"main", StreamTypeToMainString, 7, "video"},
      {"recv", RecvModeToString, 0, "manual"},
      {"recv", RecvModeToString, 1, "auto"},
      {"recv", RecvModeToString, 3, "video_only"},
      {"recv", RecvModeToString, 4, "manual"},
      {"perf", PerformanceModeToString, 2, "high_quality"},
      {"perf", PerformanceModeToString, 3, "default"},
      {"upload", LogUploadModeToString, 1, "on_join_and_quit_room"},
      {"upload", LogUploadModeToString, 0, "none"},
      {"media", MediaTypeToString, 1, "video"},
      {"media", MediaTypeToString, 2, "unknown"},
      {"conn", ConnectionStateToString, 3, "CONNECTED"},
      {"conn", ConnectionStateToString, 4, "UNKNOWN"},
      {"publish", PublishModeToString, 4, "PublishMixStreamToRoom"},
      {"publish", PublishModeToString, 0, "Unknown"},
      {"sei", MixStreamSeiModeToString, 1, "KeepOnlySelf"},
      {"sei", MixStreamSeiModeToString, 3, "Unknown"},
      {"proto", TransportProtocolToString, 2, "TCP"},
      {"proto", TransportProtocolToString, 0x101, "UDP"},
      {"proto", TransportProtocolToString, 3, "Unknown"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.fn(c.value), c.text) << c.name << " " << c.value;

  EXPECT_EQ(StreamTypeToVideoSupportBitMask(2), 1u);
  EXPECT_EQ(StreamTypeToVideoSupportBitMask(3), 2u);
  EXPECT_EQ(StreamTypeToVideoSupportBitMask(7), 4u);
  EXPECT_EQ(StreamTypeToVideoSupportBitMask(1), 0u);
  const uint32_t kRotations[] = {0, 90, 180, 270, 0, 0};
  for (uint8_t v = 0; v < 6; ++v)
    EXPECT_EQ(GetVideoRotationFromProtoValue(v), kRotations[v]);
}

TEST(RoomRecordsTest, PublishingTexts) {
  PublishTarget target;
  target.mode = kPublishMixStreamToCdn;
  target.cdn_urls = {PublishCdnUrl("rtmp://a/1", true),
                     PublishCdnUrl("rtmp://b/2", false)};
  target.mix_stream_identity.user_id = "mix";
  target.mix_stream_identity.int_room_id = 12;
  EXPECT_EQ(target.ToString(),
            "{mode:PublishMixStreamToCdn urls:{url:rtmp://a/1 "
            "is_internal_line:1}{url:rtmp://b/2 is_internal_line:0} "
            "identity:{userId:mix intRoomId:12 strRoomId:}}");

  StreamMixingConfig mixing;
  mixing.background_color = 255;
  mixing.background_url = "bg";
  VideoLayout layout;
  layout.coordinate = {1, 2, 3, 4, -1};
  layout.render_mode = 1;
  layout.fixed_user.user_id = "u";
  layout.fixed_user.str_room_id = "r";
  mixing.video_layouts.push_back(layout);
  mixing.audio_users.push_back(layout.fixed_user);
  WaterMark mark;
  mark.url = "wm";
  mark.coordinate.layer = 9;
  mixing.watermarks.push_back(mark);
  EXPECT_EQ(mixing.ToString(),
            "{backgroundColor:255 backgroundUrl:bg vUserlist:{coordinate:{x:1 "
            "y:2 width:3 height:4 layer:-1} renderMode:1 bgColor:0 bgUrl: "
            "userInfo:{userId:u intRoomId:0 strRoomId:r} "
            "streamType:BigStream} aUserlist:{userId:u intRoomId:0 "
            "strRoomId:r} waterMarkList:{waterMarkUrl:wm coordinate:{x:0 y:0 "
            "width:0 height:0 layer:9}}}");

  RemoteAudioSelectorParams selector;
  selector.max_count = 3;
  selector.default_selected_users = {"a", "b"};
  EXPECT_EQ(selector.ToString(),
            "max_count: 3, default_selected_users: a,b, "
            "is_ignore_server_config false");
  selector.default_selected_users.clear();
  selector.ignore_server_config = true;
  EXPECT_EQ(selector.ToString(),
            "max_count: 3, default_selected_users:  is_ignore_server_config "
            "true");
}

TEST(RoomRecordsTest, ServerConfigTexts) {
  VexaServerConfig config;
  EXPECT_EQ(VexaServerConfigToString(config), " }");
  config.audio.emplace();
  config.audio_play.emplace();
  config.video.emplace();
  config.qos.emplace();
  config.base.emplace();
  config.extra_ability.emplace();
  EXPECT_EQ(VexaServerConfigToString(config),
            "AudioConfig: { , iOS: {  } }, AudioPlayConfig: { , "
            "max_cache_anchor:1600, min_cache_anchor:300, "
            "max_cache_audience:2500, min_cache_audience:700, "
            "max_cache_chorus:100, min_cache_chorus:20 }, VideoConfig: { "
            "producer_implementor:1 }, QosConfig: { pacing_strategy:4, "
            "bitrate_adjust_strategy:0, bitrate_adjust_reset_threshold:0, "
            "bitrate_adjust_threshold:0 }, BaseConfig: { "
            "forbid_local_dumping_:0 },  }");

  mavel::ServerAudioConfig& audio = *config.audio;
  audio.common.aec_level = 2;
  audio.common.enable_sync_3a = false;
  audio.common.force_system_type = 1;
  audio.common.echo_detection_mode = 1;
  audio.common.chorus_bgm_delay = 40u;
  audio.ios.enable_hook_audio_session = true;
  audio.ios.ipad_hardware_agc_level = 3;
  audio.ios.enable_inactivate_audio_session = true;
  EXPECT_EQ(ServerAudioConfigToString(audio),
            "AudioConfig: { Common: { , aec_level:2, enable_sync_3a:0, "
            "force_volume_type:1, echo_detection_mode:1, chorus_bgm_delay:40 "
            "}, iOS: { , enable_hook_audio_session:1, "
            "ipad_hardware_agc_level:3, enable_inactivate_audio_session:1 } }");

  config.audio_play->stutter_delimit = 100;
  config.audio_play->max_loading = 900;
  EXPECT_EQ(ServerAudioPlayConfigToString(*config.audio_play),
            "AudioPlayConfig: { , max_cache_anchor:1600, "
            "min_cache_anchor:300, max_cache_audience:2500, "
            "min_cache_audience:700, max_cache_chorus:100, "
            "min_cache_chorus:20, stutter_delimit:100, max_loading:900 }");

  config.video->svc = 3;
  config.video->enable_vui = false;
  config.video->producer_implementor = 2;
  EXPECT_EQ(ServerVideoConfigToString(*config.video),
            "VideoConfig: { producer_implementor:2, svc:3, enable_vui:0 }");

  config.qos->bitrate_adjust_strategy = static_cast<int32_t>(0x80001E0Au);
  config.qos->qos_app_scene = 3u;
  config.qos->video_bitrate_adjusting_by_dash_algorithm_disabled = true;
  EXPECT_EQ(ServerQosConfigToString(*config.qos),
            "QosConfig: { pacing_strategy:4, bitrate_adjust_strategy:2, "
            "bitrate_adjust_reset_threshold:30, bitrate_adjust_threshold:10, "
            "qos_app_scene:online_chorus, "
            "video_bitrate_adjusting_by_dash_algorithm_disabled:1 }");

  config.extra_ability->value_added_services = 0x6u;
  EXPECT_EQ(ServerExtraAbilityConfigToString(*config.extra_ability),
            "ExtraAbilityConfig: { value_added_services:6 }");
}

TEST(RoomRecordsTest, SvcSupportBitMask) {
  struct Case {
    const char* name;
    bool extra;
    mav_base::Optional<uint32_t> services;
    bool video;
    mav_base::Optional<int32_t> svc;
    uint32_t mask;
  };
  const Case kCases[] = {
      {"all there", true, 0x4u, true, 5, 5},
      {"no svc value", true, 0x4u, true, mav_base::nullopt, 0},
      {"no video part", true, 0x4u, false, mav_base::nullopt, 0},
      {"bit 0x4 clear", true, 0x3u, true, 5, 0},
      {"no services value", true, mav_base::nullopt, true, 5, 0},
      {"no extra part", false, mav_base::nullopt, true, 5, 0},
  };
  for (const Case& c : kCases) {
    VexaServerConfig config;
    if (c.extra) {
      config.extra_ability.emplace();
      config.extra_ability->value_added_services = c.services;
    }
    if (c.video) {
      config.video.emplace();
      config.video->svc = c.svc;
    }
    EXPECT_EQ(SvcSupportBitMask(config), c.mask) << c.name;
  }
}

}  // namespace
}  // namespace vexa
