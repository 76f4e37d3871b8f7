#include "sdk/vexa/internal/vexa_api_types.h"

#include <stdint.h>

#include <string>

#include "gtest/gtest.h"

namespace mavel {
namespace vexa {
namespace internal {
namespace {

TEST(VexaVideoResolutionToSizeTest, GivesTheTableSizeSwappedInPortrait) {
  struct Case {
    int32_t code;
    uint16_t width;
    uint16_t height;
  };
  const Case kCases[] = {
      {1, 128, 128},
      {3, 160, 160},
      {5, 272, 272},
      {7, 480, 480},
      {50, 176, 128},
      {52, 256, 192},
      {54, 288, 224},
      {56, 320, 240},
      {58, 400, 304},
      {60, 480, 360},
      {62, 640, 480},
      {64, 960, 720},
      {100, 176, 96},
      {102, 256, 144},
      {104, 336, 192},
      {106, 480, 270},
      {108, 640, 360},
      {110, 960, 540},
      {112, 1280, 720},
      {114, 1920, 1080},
      // Codes outside the table give the size of 108.
      {0, 640, 360},
      {2, 640, 360},
      {999, 640, 360},
      {-1, 640, 360},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    const auto code = static_cast<VexaVideoResolution>(c.code);
    for (VexaVideoResolutionMode mode :
         {kVexaVideoResolutionModeLandscape,
          kVexaVideoResolutionModeLandscapeWithoutRotation,
          static_cast<VexaVideoResolutionMode>(7)}) {
      VexaVideoSize size = VexaVideoResolutionToSize(code, mode);
      EXPECT_EQ(c.width, size.width);
      EXPECT_EQ(c.height, size.height);
    }
    VexaVideoSize portrait =
        VexaVideoResolutionToSize(code, kVexaVideoResolutionModePortrait);
    EXPECT_EQ(c.height, portrait.width);
    EXPECT_EQ(c.width, portrait.height);
  }
}

TEST(VexaApiTypesTest, NamesOnlyTheValuesOfEachEnumeration) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case kCases[] = {
      {RoleTypeToString(kVexaRoleAnchor), "Anchor"},
      {RoleTypeToString(kVexaRoleAudience), "Audience"},
      {RoleTypeToString(static_cast<VexaRoleType>(22)), ""},
      {SceneTypeToString(kVexaAppSceneVideoCall), "VideoCall"},
      {SceneTypeToString(kVexaAppSceneLive), "LIVE"},
      {SceneTypeToString(kVexaAppSceneAudioCall), "AudioCall"},
      {SceneTypeToString(kVexaAppSceneVoiceChatRoom), "VoiceChatRoom"},
      {SceneTypeToString(static_cast<VexaAppScene>(4)), ""},
      {SceneTypeToString(static_cast<VexaAppScene>(-1)), ""},
      {AudioQualityToString(static_cast<VexaAudioQuality>(0)), ""},
      {AudioQualityToString(kVexaAudioQualitySpeech), "Speech"},
      {AudioQualityToString(kVexaAudioQualityDefault), "Default"},
      {AudioQualityToString(kVexaAudioQualityMusic), "Music"},
      {VideoStreamTypeToString(kVexaVideoStreamTypeBig), "BigStream"},
      {VideoStreamTypeToString(kVexaVideoStreamTypeSmall), "SmallStream"},
      {VideoStreamTypeToString(kVexaVideoStreamTypeSub), "SubStream"},
      {VideoStreamTypeToString(kVexaVideoStreamTypeCustom), ""},
      {VideoStreamTypeToString(static_cast<VexaVideoStreamType>(-1)), ""},
      {VexaQosControlModeToString(kVexaQosControlModeClient), "kClient"},
      {VexaQosControlModeToString(kVexaQosControlModeServer), "kServer"},
      {VexaQosControlModeToString(static_cast<VexaQosControlMode>(2)), ""},
      {VexaVideoQosPreferenceToString(static_cast<VexaVideoQosPreference>(0)),
       ""},
      {VexaVideoQosPreferenceToString(kVexaVideoQosPreferenceSmooth),
       "kSmooth"},
      {VexaVideoQosPreferenceToString(kVexaVideoQosPreferenceClear), "kClear"},
      {VideoResolutionModeToString(kVexaVideoResolutionModeLandscape),
       "Landscape"},
      {VideoResolutionModeToString(kVexaVideoResolutionModePortrait),
       "Portrait"},
      {VideoResolutionModeToString(
           kVexaVideoResolutionModeLandscapeWithoutRotation),
       "kLandscapeWithoutRotation"},
      {VideoResolutionModeToString(static_cast<VexaVideoResolutionMode>(3)),
       ""},
      {AudiencePlayTypeToString(kVexaAudiencePlayTypeNormal), "Normal"},
      {AudiencePlayTypeToString(kVexaAudiencePlayTypeLowDelay), "LowDelay"},
      {AudiencePlayTypeToString(static_cast<VexaAudiencePlayType>(2)), ""},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.expected, c.text);
}

TEST(VexaApiTypesTest, OnlyTheThreeVideoStreamTypesAreValid) {
  const struct {
    int32_t type;
    bool valid;
  } kCases[] = {{0, true},  {1, true},   {2, true},
                {3, false}, {-1, false}, {INT32_MIN, false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(c.valid,
              IsValidStreamType(static_cast<VexaVideoStreamType>(c.type)))
        << c.type;
  }
}

TEST(VexaApiTypesTest, RecordsStartWithTheirDefaults) {
  const struct {
    const char* record;
    std::string text;
    const char* expected;
  } kCases[] = {
      {"VexaParams", VexaParams().ToDebugString(),
       "sdk_app_id=0 user_id= user_sig= room_id=0 str_room_id= role=20 "
       "stream_id= user_define_record_id= private_map_key= business_info="},
      {"VexaSwitchRoomConfig", VexaSwitchRoomConfig().ToDebugString(),
       "room_id=0 str_room_id= user_sig= private_map_key="},
      {"VexaNetworkQosParam", VexaNetworkQosParam().ToDebugString(),
       "preference=2 control_mode=1"},
      {"VexaVideoEncParams", VexaVideoEncParams().ToDebugString(),
       "video_resolution=- res_mode=- video_fps=- video_bitrate=- "
       "min_video_bitrate=- enable_adjust_resolution=- video_width=- "
       "video_height=- rc_method=- gop=- min_qp=- max_qp=- strategy=- "
       "thread_number=- complexity=-"},
      {"VexaQualityInfo", VexaQualityInfo().ToDebugString(),
       "user_id= quality=0"},
      {"VexaVolumeInfo", VexaVolumeInfo().ToDebugString(),
       "user_id= volume=0 vad=0 spectrum_data=0"},
      {"VexaLocalStatistics", VexaLocalStatistics().ToDebugString(),
       "width=0 height=0 frame_rate=0 video_bitrate=0 audio_sample_rate=0 "
       "audio_bitrate=0 stream_type=0 audio_capture_state=0"},
      {"VexaStatistics", VexaStatistics().ToDebugString(),
       "up_loss=0 down_loss=0 app_cpu=0 system_cpu=0 rtt=0 gateway_rtt=0 "
       "received_bytes=0 sent_bytes=0 local_statistics=0 "
       "remote_statistics=0"},
      {"VexaAudioRecordingParams", VexaAudioRecordingParams().ToDebugString(),
       "file_path= recording_content=0"},
      {"VexaLocalRecordingParams", VexaLocalRecordingParams().ToDebugString(),
       "file_path= record_type=2 interval=-1"},
      {"VexaImageBuffer", VexaImageBuffer().ToDebugString(),
       "buffer=0 width=0 height=0"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.expected, c.text) << c.record;
  const VexaRemoteStatistics remote;
  EXPECT_TRUE(remote.user_id.empty());
  EXPECT_EQ(0u, remote.point2point_delay);
  EXPECT_EQ(kVexaVideoStreamTypeBig, remote.stream_type);
}

TEST(VexaApiTypesTest, CopiesKeepEveryFieldAndItsPresence) {
  const VexaVideoEncParams empty;
  const VexaVideoEncParams empty_copy(empty);
  EXPECT_EQ(empty.ToDebugString(), empty_copy.ToDebugString());
  EXPECT_FALSE(empty_copy.video_resolution.has_value());
  EXPECT_FALSE(empty_copy.complexity.has_value());

  VexaVideoEncParams set;
  set.video_resolution = kVexaVideoResolution1280x720;
  set.res_mode = kVexaVideoResolutionModePortrait;
  set.video_bitrate = 1200u;
  set.rc_method = video::kRcMethodVBR;
  set.strategy = video::kEncoderStrategyForceSoftware;
  set.complexity = 0u;
  VexaVideoEncParams assigned;
  assigned = set;
  const VexaVideoEncParams copied(set);
  for (const VexaVideoEncParams* p :
       {static_cast<const VexaVideoEncParams*>(&assigned), &copied}) {
    EXPECT_EQ(
        "video_resolution=112 res_mode=1 video_fps=- video_bitrate=1200 "
        "min_video_bitrate=- enable_adjust_resolution=- video_width=- "
        "video_height=- rc_method=1 gop=- min_qp=- max_qp=- strategy=3 "
        "thread_number=- complexity=0",
        p->ToDebugString());
  }

  VexaStatistics stats;
  stats.sent_bytes = 1ull << 40;
  stats.local_statistics.resize(2);
  stats.local_statistics[1].audio_capture_state = 3;
  VexaRemoteStatistics remote;
  remote.user_id = "a";
  remote.stream_type = kVexaVideoStreamTypeSub;
  stats.remote_statistics.push_back(remote);
  const VexaStatistics stats_copy(stats);
  EXPECT_EQ(stats.ToDebugString(), stats_copy.ToDebugString());
  EXPECT_EQ(3u, stats_copy.local_statistics[1].audio_capture_state);
  EXPECT_EQ(remote.ToDebugString(),
            stats_copy.remote_statistics[0].ToDebugString());

  VexaVolumeInfo volume;
  volume.user_id = "b";
  volume.spectrum_data = {0.5f, 1.0f};
  VexaVolumeInfo volume_copy(volume);
  volume.spectrum_data.clear();
  EXPECT_EQ("user_id=b volume=0 vad=0 spectrum_data=2",
            volume_copy.ToDebugString());
}

}  // namespace
}  // namespace internal
}  // namespace vexa
}  // namespace mavel
