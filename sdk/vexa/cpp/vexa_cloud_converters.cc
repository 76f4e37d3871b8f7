#include "sdk/vexa/cpp/vexa_cloud_converters.h"

#include "mavel_base/core/audio_frame.h"
#include "sdk/vexa/cpp/vexa_image_helpers.h"
#include "sdk/vexa/pipeline_conversions.h"
#include "video/common/native_pixel_frame.h"

namespace mavel {

std::string MakeString(const char* text) {
  return text ? std::string(text) : std::string();
}

std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> ToNativeImage(
    const char* source,
    uint32_t length,
    int32_t source_type,
    uint32_t,
    uint32_t) {
  if (!source)
    return nullptr;
  if (source_type == 0)
    return ConvertToInternalImageWithPath(source);
  return ConvertToInternalImageWithData(source, static_cast<int32_t>(length));
}

vexa::internal::VexaParams ToInternalVexaParams(const VexaParams& params) {
  vexa::internal::VexaParams out;
  out.sdk_app_id = params.sdkAppId;
  out.user_id = MakeString(params.userId);
  out.user_sig = MakeString(params.userSig);
  out.room_id = params.roomId;
  out.str_room_id = MakeString(params.strRoomId);
  out.role = static_cast<vexa::internal::VexaRoleType>(params.role);
  out.stream_id = MakeString(params.streamId);
  out.user_define_record_id = MakeString(params.userDefineRecordId);
  out.private_map_key = MakeString(params.privateMapKey);
  out.business_info = MakeString(params.bussInfo);
  return out;
}

vexa::internal::VexaNetworkQosParam ToInternalVexaNetworkQosParam(
    const VexaNetworkQosParam& param) {
  vexa::internal::VexaNetworkQosParam out;
  if (param.preference == 1 || param.preference == 2) {
    out.preference =
        static_cast<vexa::internal::VexaVideoQosPreference>(param.preference);
  }
  if (param.controlMode == 0 || param.controlMode == 1) {
    out.control_mode =
        static_cast<vexa::internal::VexaQosControlMode>(param.controlMode);
  }
  return out;
}

int ToInternalVideoRotation(int32_t rotation) {
  switch (rotation) {
    case VexaVideoRotation90:
      return 90;
    case VexaVideoRotation180:
      return 180;
    case VexaVideoRotation270:
      return 270;
    default:
      return 0;
  }
}

video::FillMode ToInternalRenderFillMode(int32_t mode) {
  return mode == VexaVideoFillMode_Fill ? video::kFillModeFill
                                        : video::kFillModeFit;
}

video::MirrorMode ToInternalRenderMirrorMode(int32_t mirror) {
  switch (mirror) {
    case VexaVideoMirrorType_Auto:
      return video::kMirrorModeAuto;
    case VexaVideoMirrorType_Enable:
      return video::kMirrorModeEnable;
    default:
      return video::kMirrorModeDisable;
  }
}

vexa::internal::VexaVideoStreamType ToInternalVexaStreamType(int32_t type) {
  switch (type) {
    case vexa::internal::kVexaVideoStreamTypeSmall:
    case vexa::internal::kVexaVideoStreamTypeSub:
      return static_cast<vexa::internal::VexaVideoStreamType>(type);
    default:
      return vexa::internal::kVexaVideoStreamTypeBig;
  }
}

video::PixelFormat ToVideoPixelFormat(int32_t format) {
  switch (format) {
    case VexaVideoPixelFormat_I420:
      return video::kPixelFormatI420;
    case VexaVideoPixelFormat_Texture_2D:
    case VexaVideoPixelFormat_RGBA32:
      return video::kPixelFormatRGBA;
    case VexaVideoPixelFormat_BGRA32:
      return video::kPixelFormatBGRA;
    case VexaVideoPixelFormat_NV21:
      return video::kPixelFormatNV21;
    default:
      return video::kPixelFormatUnknown;
  }
}

VexaVideoPixelFormat ToExternalPixelFormat(int32_t format) {
  switch (format) {
    case video::kPixelFormatI420:
      return VexaVideoPixelFormat_I420;
    case video::kPixelFormatNV21:
      return VexaVideoPixelFormat_NV21;
    case video::kPixelFormatRGBA:
      return VexaVideoPixelFormat_RGBA32;
    case video::kPixelFormatBGRA:
      return VexaVideoPixelFormat_BGRA32;
    default:
      return VexaVideoPixelFormat_Unknown;
  }
}

VexaLogLevel ToExternalVexaLogLevel(int level) {
  switch (level) {
    case 0:
      return kVexaLogLevelVerbose;
    case 1:
      return kVexaLogLevelInfo;
    case 2:
      return kVexaLogLevelWarn;
    case 3:
      return kVexaLogLevelError;
    case 4:
      return kVexaLogLevelFatal;
    default:
      return kVexaLogLevelNone;
  }
}

video::RenderParams ToInternalRenderParams(const VexaRenderParams& params) {
  video::RenderParams out;
  out.rotation = ToInternalVideoRotation(params.rotation);
  out.mirror_mode = ToInternalRenderMirrorMode(params.mirrorType);
  out.render_mode = ToInternalRenderFillMode(params.fillMode);
  return out;
}

namespace {
bool IsZeroToTwo(int32_t value) {
  return value >= 0 && value <= 2;
}
}  // namespace

vexa::internal::VexaAudioRecordingParams ToInternalVexaAudioRecordingParams(
    const VexaAudioRecordingParams& params) {
  vexa::internal::VexaAudioRecordingParams out;
  out.file_path = MakeString(params.filePath);
  if (IsZeroToTwo(params.recordingContent))
    out.recording_content = params.recordingContent;
  return out;
}

vexa::internal::VexaLocalRecordingParams ToInternalVexaLocalRecordingParams(
    const VexaLocalRecordingParams& params) {
  vexa::internal::VexaLocalRecordingParams out;
  out.file_path = MakeString(params.filePath);
  out.interval = params.interval;
  if (IsZeroToTwo(params.recordType))
    out.record_type = params.recordType;
  return out;
}

video::SnapshotSourceType ToInternalVexaSnapshotType(int32_t source) {
  return source == VexaSnapshotSourceTypeView
             ? video::kSnapshotSourceTypeView
             : video::kSnapshotSourceTypeStream;
}

int32_t ToInternalVideoBeautyStyle(int32_t style) {
  return style == VexaBeautyStyleSmooth || style == VexaBeautyStyleNature
             ? style
             : -1;
}

video::BufferType ToVideoBufferType(int32_t type) {
  switch (type) {
    case VexaVideoBufferType_Buffer:
      return video::kBufferTypeByteBuffer;
    case VexaVideoBufferType_Texture:
      return video::kBufferTypeTexture2D;
    default:
      return video::kBufferTypeByteArray;
  }
}

VexaVideoStreamType ToExternalVexaVideoStreamType(int32_t type) {
  switch (type) {
    case VexaVideoStreamTypeSmall:
    case VexaVideoStreamTypeSub:
      return static_cast<VexaVideoStreamType>(type);
    default:
      return VexaVideoStreamTypeBig;
  }
}

::vexa::SpeedTestParams ToSpeedTestParams(const VexaSpeedTestParams& params) {
  ::vexa::SpeedTestParams out;
  out.sdk_app_id = params.sdkAppId;
  out.user_id = MakeString(params.userId);
  out.user_sig = MakeString(params.userSig);
  out.has_expected_bandwidth = true;
  out.expected_up_bandwidth = static_cast<uint32_t>(params.expectedUpBandwidth);
  out.expected_down_bandwidth =
      static_cast<uint32_t>(params.expectedDownBandwidth);
  return out;
}

VexaAudioFrame ToExternalAudioFrame(audio::AudioFrame* frame) {
  VexaAudioFrame out;
  out.data = frame->GetMutableData();
  out.length = static_cast<uint32_t>(frame->GetSize());
  out.sampleRate = static_cast<uint32_t>(frame->GetSampleRate());
  out.channel = static_cast<uint32_t>(frame->GetChannels());
  out.timestamp = frame->GetTimestampInMs();
  return out;
}

bool ToVexaVideoFrame(const video::NativePixelFrame& frame,
                      VexaVideoFrame* out,
                      VexaTexture* texture) {
  *out = VexaVideoFrame();
  out->timestamp = static_cast<uint64_t>(frame.GetPts());
  out->width = static_cast<uint32_t>(frame.GetWidth());
  out->height = static_cast<uint32_t>(frame.GetHeight());
  switch (frame.GetBufferType()) {
    case video::kBufferTypeByteBuffer:
      out->bufferType = VexaVideoBufferType_Buffer;
      out->videoFormat = ToExternalPixelFormat(frame.GetPixelFormat());
      out->data = reinterpret_cast<char*>(frame.GetBufferAddress());
      out->length = frame.GetBufferLength();
      return true;
    case video::kBufferTypeTexture2D:
      out->bufferType = VexaVideoBufferType_Texture;
      out->videoFormat = VexaVideoPixelFormat_Texture_2D;
      texture->glTextureId = frame.GetNativeTexture().texture_id;
      out->texture = texture;
      return true;
    default:
      return false;
  }
}

vexa::internal::VexaVideoEncParams ToInternalVexaVideoEncParams(
    const VexaVideoEncParam& params) {
  vexa::internal::VexaVideoEncParams out;
  out.video_resolution =
      static_cast<vexa::internal::VexaVideoResolution>(params.videoResolution);
  out.res_mode =
      static_cast<vexa::internal::VexaVideoResolutionMode>(params.resMode);
  out.video_fps = params.videoFps;
  out.video_bitrate = params.videoBitrate;
  out.min_video_bitrate = params.minVideoBitrate;
  out.enable_adjust_resolution = params.enableAdjustRes ? 1u : 0u;
  return out;
}

vexa::internal::VexaSwitchRoomConfig ToInternalVexaSwitchRoomConfig(
    const VexaSwitchRoomConfig& config) {
  vexa::internal::VexaSwitchRoomConfig out;
  out.room_id = config.roomId;
  out.str_room_id = MakeString(config.strRoomId);
  out.user_sig = MakeString(config.userSig);
  out.private_map_key = MakeString(config.privateMapKey);
  return out;
}

::vexa::RemoteAudioSelectorParams ToRemoteAudioSelectorParams(
    const VexaAudioParallelParams& params) {
  ::vexa::RemoteAudioSelectorParams out;
  out.max_count = params.maxCount;
  if (!params.includeUsers)
    return out;
  for (uint32_t i = 0; i < params.includeUsersCount; ++i) {
    const char* user = params.includeUsers[i];
    if (user && *user)
      out.default_selected_users.push_back(user);
  }
  return out;
}

::vexa::ThirdPartyCdnConfig ToThirdPartyCdnConfig(
    const VexaPublishCDNParam& param) {
  ::vexa::ThirdPartyCdnConfig out;
  out.app_id = param.appId;
  out.biz_id = param.bizId;
  out.stream_id = MakeString(param.streamId);
  out.url = MakeString(param.url);
  return out;
}

namespace {

uint32_t EngineStreamType(int32_t type) {
  return static_cast<uint32_t>(
      vexa::TransferVexaVideoStreamType(ToInternalVexaStreamType(type)));
}

::vexa::VexaUser ToVexaUser(const VexaUser& user) {
  ::vexa::VexaUser out;
  out.user_id = MakeString(user.userId);
  out.str_room_id = MakeString(user.strRoomId);
  out.int_room_id = user.intRoomId;
  return out;
}

::vexa::MixCoordinate ToCoordinate(const VexaRect& rect, int32_t z_order) {
  const LayoutBox box = ToLayoutBox(rect);
  ::vexa::MixCoordinate out;
  out.x = static_cast<uint32_t>(box.x);
  out.y = static_cast<uint32_t>(box.y);
  out.width = static_cast<uint32_t>(box.width);
  out.height = static_cast<uint32_t>(box.height);
  out.layer = z_order;
  return out;
}

}  // namespace

std::unique_ptr<::vexa::MixedTranscodingConfig> ToMixedTranscodingConfig(
    const VexaTranscodingConfig& config) {
  auto out = std::make_unique<::vexa::MixedTranscodingConfig>();
  out->mixed_mode = static_cast<uint32_t>(config.mode);
  out->app_id = config.appId;
  out->biz_id = config.bizId;
  out->width = config.videoWidth;
  out->height = config.videoHeight;
  out->video_bitrate = config.videoBitrate;
  out->framerate = config.videoFramerate;
  out->gop = config.videoGOP;
  out->color = config.backgroundColor;
  out->background_image = MakeString(config.backgroundImage);
  out->sample_rate = config.audioSampleRate;
  out->audio_bitrate = config.audioBitrate;
  out->channels = config.audioChannels;
  out->audio_codec = config.audioCodec;
  out->stream_id = MakeString(config.streamId);
  for (uint32_t i = 0; config.mixUsersArray && i < config.mixUsersArraySize;
       ++i) {
    const VexaMixUser& user = config.mixUsersArray[i];
    const LayoutBox box = ToLayoutBox(user.rect);
    ::vexa::MixedUserConfig mixed;
    mixed.room_id = MakeString(user.roomId);
    mixed.user_id = MakeString(user.userId);
    mixed.x = static_cast<uint32_t>(box.x);
    mixed.y = static_cast<uint32_t>(box.y);
    mixed.width = static_cast<uint32_t>(box.width);
    mixed.height = static_cast<uint32_t>(box.height);
    mixed.layer = static_cast<uint32_t>(user.zOrder);
    mixed.stream_type = EngineStreamType(user.streamType);
    mixed.is_pure_audio = user.pureAudio;
    mixed.input_type = static_cast<uint32_t>(user.inputType);
    mixed.render_mode = static_cast<uint32_t>(user.renderMode);
    mixed.sound_level = static_cast<uint32_t>(user.soundLevel);
    mixed.image = MakeString(user.image);
    out->users.push_back(std::move(mixed));
  }
  return out;
}

::vexa::PublishTarget ToVexaPublishTarget(const VexaPublishTarget* target) {
  ::vexa::PublishTarget out;
  if (!target)
    return out;
  out.mode = target->mode >= 1 && target->mode <= 4 ? target->mode : 0;
  for (uint32_t i = 0; target->cdnUrlList && i < target->cdnUrlListSize; ++i) {
    const VexaPublishCdnUrl& url = target->cdnUrlList[i];
    if (url.rtmpUrl)
      out.cdn_urls.emplace_back(url.rtmpUrl, url.isInternalLine);
  }
  if (target->mixStreamIdentity)
    out.mix_stream_identity = ToVexaUser(*target->mixStreamIdentity);
  return out;
}

std::shared_ptr<::vexa::StreamEncoderParam> ToVexaStreamEncoderParams(
    const VexaStreamEncoderParam* params) {
  if (!params)
    return nullptr;
  auto out = std::make_shared<::vexa::StreamEncoderParam>();
  out->width = static_cast<uint32_t>(params->videoEncodedWidth);
  out->height = static_cast<uint32_t>(params->videoEncodedHeight);
  out->fps = static_cast<uint32_t>(params->videoEncodedFPS);
  out->gop = static_cast<uint32_t>(params->videoEncodedGOP);
  out->video_kbps = static_cast<uint32_t>(params->videoEncodedKbps);
  out->sample_rate = static_cast<uint32_t>(params->audioEncodedSampleRate);
  out->channels = static_cast<uint32_t>(params->audioEncodedChannelNum);
  out->audio_kbps = static_cast<uint32_t>(params->audioEncodedKbps);
  out->audio_codec = static_cast<uint32_t>(params->audioEncodedCodecType);
  return out;
}

::vexa::VideoLayout ToVexaVideoLayout(const VexaVideoLayout& layout) {
  ::vexa::VideoLayout out;
  out.coordinate = ToCoordinate(layout.rect, layout.zOrder);
  if (layout.fillMode == 0)
    out.render_mode = 0;
  else if (layout.fillMode == 1)
    out.render_mode = 2;
  out.background_color = layout.backgroundColor;
  if (layout.placeHolderImage)
    out.background_url = layout.placeHolderImage;
  out.fixed_stream_type = EngineStreamType(layout.fixedVideoStreamType);
  if (layout.fixedVideoUser)
    out.fixed_user = ToVexaUser(*layout.fixedVideoUser);
  return out;
}

std::shared_ptr<::vexa::StreamMixingConfig> ToVexaStreamMixingConfig(
    const VexaStreamMixingConfig* config) {
  if (!config)
    return nullptr;
  auto out = std::make_shared<::vexa::StreamMixingConfig>();
  out->background_color = config->backgroundColor;
  if (config->backgroundImage)
    out->background_url = config->backgroundImage;
  for (uint32_t i = 0;
       config->videoLayoutList && i < config->videoLayoutListSize; ++i)
    out->video_layouts.push_back(ToVexaVideoLayout(config->videoLayoutList[i]));
  for (uint32_t i = 0;
       config->audioMixUserList && i < config->audioMixUserListSize; ++i)
    out->audio_users.push_back(ToVexaUser(config->audioMixUserList[i]));
  for (uint32_t i = 0; config->watermarkList && i < config->watermarkListSize;
       ++i) {
    const VexaWatermark& mark = config->watermarkList[i];
    ::vexa::WaterMark water;
    if (mark.watermarkUrl)
      water.url = mark.watermarkUrl;
    water.coordinate = ToCoordinate(mark.rect, mark.zOrder);
    out->watermarks.push_back(std::move(water));
  }
  return out;
}

LayoutBox ToLayoutBox(const VexaRect& rect) {
  LayoutBox box;
  box.x = rect.left;
  box.y = rect.top;
  box.width = rect.right - rect.left;
  box.height = rect.bottom - rect.top;
  return box;
}

}  // namespace mavel
