#include "sdk/vexa/cpp/vexa_cloud_converters.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/vexa/pipeline_conversions.h"

namespace mavel {
namespace {

TEST(VexaCloudConvertersTest, EnumerationsWithTheirFallbacks) {
  struct Case {
    int32_t in;
    int rotation;
    video::MirrorMode mirror;
    video::FillMode fill;
    vexa::internal::VexaVideoStreamType stream;
  };
  using vexa::internal::kVexaVideoStreamTypeBig;
  using vexa::internal::kVexaVideoStreamTypeSmall;
  using vexa::internal::kVexaVideoStreamTypeSub;
  const Case cases[] = {
      {0, 0, video::kMirrorModeAuto, video::kFillModeFill,
       kVexaVideoStreamTypeBig},
      {1, 90, video::kMirrorModeEnable, video::kFillModeFit,
       kVexaVideoStreamTypeSmall},
      {2, 180, video::kMirrorModeDisable, video::kFillModeFit,
       kVexaVideoStreamTypeSub},
      {3, 270, video::kMirrorModeDisable, video::kFillModeFit,
       kVexaVideoStreamTypeBig},
      {4, 0, video::kMirrorModeDisable, video::kFillModeFit,
       kVexaVideoStreamTypeBig},
      {5, 0, video::kMirrorModeDisable, video::kFillModeFit,
       kVexaVideoStreamTypeBig},
      {7, 0, video::kMirrorModeDisable, video::kFillModeFit,
       kVexaVideoStreamTypeBig},
      {-1, 0, video::kMirrorModeDisable, video::kFillModeFit,
       kVexaVideoStreamTypeBig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToInternalVideoRotation(c.in), c.rotation);
    EXPECT_EQ(ToInternalRenderMirrorMode(c.in), c.mirror);
    EXPECT_EQ(ToInternalRenderFillMode(c.in), c.fill);
    EXPECT_EQ(ToInternalVexaStreamType(c.in), c.stream);
  }
}

TEST(VexaCloudConvertersTest, MoreEnumerationsWithTheirFallbacks) {
  struct Case {
    int32_t in;
    video::SnapshotSourceType snapshot;
    video::BufferType buffer;
    VexaVideoStreamType external_stream;
  };
  const Case cases[] = {
      {0, video::kSnapshotSourceTypeStream, video::kBufferTypeByteArray,
       VexaVideoStreamTypeBig},
      {1, video::kSnapshotSourceTypeView, video::kBufferTypeByteBuffer,
       VexaVideoStreamTypeSmall},
      {2, video::kSnapshotSourceTypeStream, video::kBufferTypeByteArray,
       VexaVideoStreamTypeSub},
      {3, video::kSnapshotSourceTypeStream, video::kBufferTypeTexture2D,
       VexaVideoStreamTypeBig},
      {-1, video::kSnapshotSourceTypeStream, video::kBufferTypeByteArray,
       VexaVideoStreamTypeBig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToInternalVexaSnapshotType(c.in), c.snapshot);
    EXPECT_EQ(ToVideoBufferType(c.in), c.buffer);
    EXPECT_EQ(ToExternalVexaVideoStreamType(c.in), c.external_stream);
    EXPECT_EQ(ToInternalVideoBeautyStyle(c.in),
              c.in == 0 || c.in == 1 ? c.in : -1);
  }
}

// Recording kinds outside 0 to 2 keep the internal defaults; null texts
// are empty; render settings are all given.
TEST(VexaCloudConvertersTest, RecordsToThePipeline) {
  struct Case {
    int32_t kind;
    int32_t content;
    int32_t record_type;
  };
  for (const Case& c :
       {Case{0, 0, 0}, Case{2, 2, 2}, Case{3, 0, 2}, Case{-1, 0, 2}}) {
    SCOPED_TRACE(c.kind);
    VexaAudioRecordingParams audio;
    audio.recordingContent = c.kind;
    EXPECT_EQ(ToInternalVexaAudioRecordingParams(audio).recording_content,
              c.content);
    EXPECT_EQ(ToInternalVexaAudioRecordingParams(audio).file_path, "");
    VexaLocalRecordingParams local;
    local.filePath = "/tmp/call.mp4";
    local.recordType = c.kind;
    local.interval = 500;
    vexa::internal::VexaLocalRecordingParams out =
        ToInternalVexaLocalRecordingParams(local);
    EXPECT_EQ(out.record_type, c.record_type);
    EXPECT_EQ(out.file_path, "/tmp/call.mp4");
    EXPECT_EQ(out.interval, 500);
  }
  VexaRenderParams render;
  render.rotation = static_cast<VexaVideoRotation>(4);
  render.fillMode = static_cast<VexaVideoFillMode>(7);
  render.mirrorType = static_cast<VexaVideoMirrorType>(5);
  video::RenderParams params = ToInternalRenderParams(render);
  EXPECT_EQ(params.rotation.value_or(-1), 0);
  EXPECT_EQ(params.render_mode.value_or(-1), video::kFillModeFit);
  EXPECT_EQ(params.mirror_mode.value_or(-1), video::kMirrorModeDisable);
  EXPECT_FALSE(params.background_color.has_value());

  VexaSpeedTestParams speed;
  speed.sdkAppId = 7;
  speed.userId = "agent";
  speed.expectedUpBandwidth = 500;
  speed.expectedDownBandwidth = 900;
  ::vexa::SpeedTestParams test = ToSpeedTestParams(speed);
  EXPECT_EQ(test.sdk_app_id, 7u);
  EXPECT_EQ(test.user_id, "agent");
  EXPECT_EQ(test.user_sig, "");
  EXPECT_TRUE(test.has_expected_bandwidth);
  EXPECT_EQ(test.expected_up_bandwidth, 500u);
  EXPECT_EQ(test.expected_down_bandwidth, 900u);
}

// Encoder settings set exactly the six given fields; audio selection keeps
// the non-empty users in order; a null list gives none.
TEST(VexaCloudConvertersTest, EncoderRoomSwitchAndAudioSelectionRecords) {
  VexaVideoEncParam enc;
  enc.videoResolution = VexaVideoResolution_1280_720;
  enc.resMode = VexaVideoResolutionModeLandscape;
  enc.videoFps = 20;
  enc.videoBitrate = 1200;
  enc.minVideoBitrate = 300;
  enc.enableAdjustRes = true;
  vexa::internal::VexaVideoEncParams out = ToInternalVexaVideoEncParams(enc);
  EXPECT_EQ(out.video_resolution.value_or(
                vexa::internal::kVexaVideoResolution128x128),
            vexa::internal::kVexaVideoResolution1280x720);
  EXPECT_EQ(
      out.res_mode.value_or(vexa::internal::kVexaVideoResolutionModePortrait),
      vexa::internal::kVexaVideoResolutionModeLandscape);
  EXPECT_EQ(out.video_fps.value_or(0), 20u);
  EXPECT_EQ(out.video_bitrate.value_or(0), 1200u);
  EXPECT_EQ(out.min_video_bitrate.value_or(0), 300u);
  EXPECT_EQ(out.enable_adjust_resolution.value_or(0), 1u);
  EXPECT_FALSE(out.video_width.has_value());
  EXPECT_FALSE(out.video_height.has_value());

  VexaSwitchRoomConfig room;
  room.roomId = 9;
  room.userSig = "sig";
  vexa::internal::VexaSwitchRoomConfig switched =
      ToInternalVexaSwitchRoomConfig(room);
  EXPECT_EQ(switched.room_id, 9u);
  EXPECT_EQ(switched.str_room_id, "");
  EXPECT_EQ(switched.user_sig, "sig");
  EXPECT_EQ(switched.private_map_key, "");

  char a[] = "a", empty[] = "", b[] = "b";
  char* users[] = {a, nullptr, empty, b};
  VexaAudioParallelParams parallel;
  parallel.maxCount = 3;
  parallel.includeUsers = users;
  parallel.includeUsersCount = 4;
  ::vexa::RemoteAudioSelectorParams selector =
      ToRemoteAudioSelectorParams(parallel);
  EXPECT_EQ(selector.max_count, 3u);
  EXPECT_EQ(selector.default_selected_users,
            (std::vector<std::string>{"a", "b"}));
  parallel.includeUsers = nullptr;
  EXPECT_TRUE(
      ToRemoteAudioSelectorParams(parallel).default_selected_users.empty());
}

// Publishing records: a target mode outside 1 to 4 is 0, CDN entries
// without an address are dropped in order, rectangles become position and
// size, null blocks give none.
TEST(VexaCloudConvertersTest, PublishingRecords) {
  VexaPublishCdnUrl urls[3];
  urls[0].rtmpUrl = "rtmp://127.0.0.1/a";
  urls[1].rtmpUrl = nullptr;
  urls[2].rtmpUrl = "rtmp://127.0.0.1/c";
  urls[2].isInternalLine = false;
  VexaUser mixer;
  mixer.userId = "mixer";
  mixer.intRoomId = 8848;
  VexaPublishTarget target;
  target.cdnUrlList = urls;
  target.cdnUrlListSize = 3;
  target.mixStreamIdentity = &mixer;
  for (uint32_t mode : {0u, 1u, 4u, 5u}) {
    SCOPED_TRACE(mode);
    target.mode = mode;
    EXPECT_EQ(ToVexaPublishTarget(&target).mode, mode <= 4 ? mode : 0u);
  }
  ::vexa::PublishTarget out = ToVexaPublishTarget(&target);
  ASSERT_EQ(out.cdn_urls.size(), 2u);
  EXPECT_EQ(out.cdn_urls[0].url, "rtmp://127.0.0.1/a");
  EXPECT_TRUE(out.cdn_urls[0].is_internal_line);
  EXPECT_EQ(out.cdn_urls[1].url, "rtmp://127.0.0.1/c");
  EXPECT_FALSE(out.cdn_urls[1].is_internal_line);
  EXPECT_EQ(out.mix_stream_identity.user_id, "mixer");
  EXPECT_EQ(out.mix_stream_identity.int_room_id, 8848u);
  EXPECT_TRUE(ToVexaPublishTarget(nullptr).cdn_urls.empty());
  EXPECT_EQ(ToVexaStreamEncoderParams(nullptr), nullptr);
  EXPECT_EQ(ToVexaStreamMixingConfig(nullptr), nullptr);

  VexaVideoLayout layouts[2];
  layouts[0].rect = VexaRect{10, 20, 110, 70};
  layouts[0].zOrder = 2;
  layouts[0].fillMode = 1;
  layouts[1].fillMode = 7;  // Leaves the engine's default.
  layouts[1].fixedVideoStreamType = static_cast<VexaVideoStreamType>(9);
  VexaStreamMixingConfig mixing;
  mixing.videoLayoutList = layouts;
  mixing.videoLayoutListSize = 2;
  std::shared_ptr<::vexa::StreamMixingConfig> mixed =
      ToVexaStreamMixingConfig(&mixing);
  ASSERT_EQ(mixed->video_layouts.size(), 2u);
  const ::vexa::MixCoordinate& box = mixed->video_layouts[0].coordinate;
  EXPECT_EQ(box.x, 10u);
  EXPECT_EQ(box.y, 20u);
  EXPECT_EQ(box.width, 100u);
  EXPECT_EQ(box.height, 50u);
  EXPECT_EQ(box.layer, 2);
  EXPECT_EQ(mixed->video_layouts[0].render_mode, 2u);
  EXPECT_EQ(mixed->video_layouts[1].render_mode,
            ::vexa::VideoLayout().render_mode);
  EXPECT_EQ(mixed->video_layouts[1].fixed_stream_type,
            static_cast<uint32_t>(vexa::TransferVexaVideoStreamType(
                vexa::internal::kVexaVideoStreamTypeBig)));
  EXPECT_TRUE(mixed->audio_users.empty());

  VexaMixUser users[1];
  users[0].userId = "agent";
  users[0].rect = VexaRect{0, 0, 320, 240};
  users[0].streamType = VexaVideoStreamTypeSub;
  VexaTranscodingConfig transcoding;
  transcoding.mixUsersArray = users;
  transcoding.mixUsersArraySize = 1;
  std::unique_ptr<::vexa::MixedTranscodingConfig> config =
      ToMixedTranscodingConfig(transcoding);
  ASSERT_EQ(config->users.size(), 1u);
  EXPECT_EQ(config->users[0].user_id, "agent");
  EXPECT_EQ(config->users[0].room_id, "");
  EXPECT_EQ(config->users[0].width, 320u);
  EXPECT_EQ(config->users[0].stream_type,
            static_cast<uint32_t>(vexa::TransferVexaVideoStreamType(
                vexa::internal::kVexaVideoStreamTypeSub)));
}

TEST(VexaCloudConvertersTest, PixelFormatsBothWays) {
  struct Case {
    int32_t in;
    video::PixelFormat out;
  };
  for (const Case& c :
       {Case{0, video::kPixelFormatUnknown}, Case{1, video::kPixelFormatI420},
        Case{2, video::kPixelFormatRGBA}, Case{3, video::kPixelFormatBGRA},
        Case{4, video::kPixelFormatNV21}, Case{5, video::kPixelFormatRGBA},
        Case{6, video::kPixelFormatUnknown}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToVideoPixelFormat(c.in), c.out);
  }
  struct Back {
    video::PixelFormat in;
    VexaVideoPixelFormat out;
  };
  for (const Back& c :
       {Back{video::kPixelFormatI420, VexaVideoPixelFormat_I420},
        Back{video::kPixelFormatNV21, VexaVideoPixelFormat_NV21},
        Back{video::kPixelFormatRGBA, VexaVideoPixelFormat_RGBA32},
        Back{video::kPixelFormatBGRA, VexaVideoPixelFormat_BGRA32},
        Back{video::kPixelFormatNV12, VexaVideoPixelFormat_Unknown}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToExternalPixelFormat(c.in), c.out);
  }
}

TEST(VexaCloudConvertersTest, QosLayoutAndLogLevel) {
  struct Case {
    int32_t preference, control_mode;
    vexa::internal::VexaVideoQosPreference want_preference;
    vexa::internal::VexaQosControlMode want_mode;
  };
  for (const Case& c :
       {Case{1, 0, vexa::internal::kVexaVideoQosPreferenceSmooth,
             vexa::internal::kVexaQosControlModeClient},
        Case{2, 1, vexa::internal::kVexaVideoQosPreferenceClear,
             vexa::internal::kVexaQosControlModeServer},
        Case{0, 2, vexa::internal::kVexaVideoQosPreferenceClear,
             vexa::internal::kVexaQosControlModeServer}}) {
    SCOPED_TRACE(c.preference);
    VexaNetworkQosParam param;
    param.preference = c.preference;
    param.controlMode = c.control_mode;
    const auto out = ToInternalVexaNetworkQosParam(param);
    EXPECT_EQ(out.preference, c.want_preference);
    EXPECT_EQ(out.control_mode, c.want_mode);
  }
  VexaRect rect;
  rect.left = 10;
  rect.top = 20;
  rect.right = 110;
  rect.bottom = 70;
  const LayoutBox box = ToLayoutBox(rect);
  EXPECT_EQ(box.x, 10);
  EXPECT_EQ(box.y, 20);
  EXPECT_EQ(box.width, 100);
  EXPECT_EQ(box.height, 50);
  const VexaLogLevel levels[] = {kVexaLogLevelVerbose, kVexaLogLevelInfo,
                                 kVexaLogLevelWarn,    kVexaLogLevelError,
                                 kVexaLogLevelFatal,   kVexaLogLevelNone,
                                 kVexaLogLevelNone};
  for (int level = 0; level < 7; ++level)
    EXPECT_EQ(ToExternalVexaLogLevel(level), levels[level]) << level;
  VexaParams params;  // Null texts: empty.
  params.roomId = 8848;
  const auto internal = ToInternalVexaParams(params);
  EXPECT_EQ(internal.room_id, 8848u);
  EXPECT_TRUE(internal.user_id.empty());
  EXPECT_TRUE(internal.business_info.empty());
}

}  // namespace
}  // namespace mavel
