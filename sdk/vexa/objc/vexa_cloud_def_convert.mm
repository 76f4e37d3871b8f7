#import "sdk/vexa/objc/vexa_cloud_def_convert.h"

#include <string.h>

#include <vector>

#include "vexa/internal/stream_type.h"
#include "video/common/native_pixel_frame_factory.h"

namespace mavel {

std::string NSStringToSTDString(NSString* text) {
  const char* bytes = text ? [text UTF8String] : nullptr;
  return bytes ? std::string(bytes) : std::string();
}

vexa::internal::VexaVideoStreamType ConvertStreamType(NSInteger type) {
  switch (type) {
    case 1:
      return vexa::internal::kVexaVideoStreamTypeSmall;
    case 2:
      return vexa::internal::kVexaVideoStreamTypeSub;
    default:
      return vexa::internal::kVexaVideoStreamTypeBig;
  }
}

int32_t ConvertRoation(NSInteger rotation) {
  switch (rotation) {
    case 1:
      return 90;
    case 2:
      return 180;
    case 3:
      return 270;
    default:
      return 0;
  }
}

video::FillMode ConvertFillMode(NSInteger mode) {
  return mode == 0 ? video::kFillModeFill : video::kFillModeFit;
}

video::MirrorMode ConvertMirrorMode(NSInteger mirror) {
  switch (mirror) {
    case 1:
      return video::kMirrorModeEnable;
    case 2:
      return video::kMirrorModeDisable;
    default:
      return video::kMirrorModeAuto;
  }
}

video::PixelFormat ConvertPixelFormat(NSInteger format) {
  switch (format) {
    case 0:
      return video::kPixelFormatUnknown;
    case 1:
      return video::kPixelFormatI420;
    case 6:
    case 7:
      return video::kPixelFormatBGRA;
    default:
      return video::kPixelFormatNV12;
  }
}

video::BufferType ConvertBufferType(NSInteger type) {
  switch (type) {
    case 2:
      return video::kBufferTypeByteBuffer;
    case 3:
      return video::kBufferTypeTexture2D;
    default:
      return video::kBufferTypePixelBuffer;
  }
}

video::GSensorMode ConvertGSensorMode(NSInteger mode) {
  switch (mode) {
    case 0:
      return video::kGSensorModeDisable;
    case 2:
      return video::kGSensorModeUIFixLayout;
    default:
      return video::kGSensorModeUIAutoLayout;
  }
}

NSInteger ConvertLogLevel(int engine_level) {
  // Public levels 1 and 2 both map to engine level 1, which comes back as 2.
  return engine_level >= 1 && engine_level <= 5 ? engine_level + 1 : 0;
}

}  // namespace mavel

namespace {

using mavel::NSStringToSTDString;

// Truncation towards zero, as a 32-bit number.
int32_t ToInt32(CGFloat value) {
  return static_cast<int32_t>(value);
}

uint32_t StreamTypeOfPublic(NSInteger type) {
  switch (type) {
    case 1:
      return vexa::kStreamTypeSmallVideo;
    case 2:
      return vexa::kStreamTypeSubVideo;
    default:
      return vexa::kStreamTypeBigVideo;
  }
}

// The records a nil object gives: every field zero or empty, whatever the
// record's own defaults say.
vexa::MixedUserConfig ZeroMixedUser() {
  vexa::MixedUserConfig user;
  user.user_type = 0;
  user.input_type = 0;
  user.stream_type = 0;
  user.sound_level = 0;
  return user;
}

vexa::VideoLayout ZeroVideoLayout() {
  vexa::VideoLayout layout;
  layout.fixed_stream_type = 0;
  return layout;
}

template <typename Cls>
Cls* ElementOf(id element) {
  return [element isKindOfClass:[Cls class]] ? static_cast<Cls*>(element) : nil;
}

vexa::VexaUser UserOf(VexaUser* user) {
  return user ? [user convertToCppParams] : vexa::VexaUser();
}

struct SizeEntry {
  NSInteger code;
  int width, height;
};
// Landscape sizes of the resolution codes.
constexpr SizeEntry kSizes[] = {
    {3, 160, 160},   {5, 270, 270},    {7, 480, 480},     {50, 160, 120},
    {52, 240, 180},  {54, 280, 210},   {56, 320, 240},    {58, 400, 300},
    {60, 480, 360},  {62, 640, 480},   {64, 960, 720},    {100, 160, 90},
    {102, 256, 144}, {104, 320, 180},  {106, 480, 270},   {108, 640, 360},
    {110, 960, 540}, {112, 1280, 720}, {114, 1920, 1080},
};

}  // namespace

@implementation VexaVideoEncParam (Convert)

- (mavel::vexa::internal::VexaVideoEncParams)convertToCppParams {
  namespace internal = mavel::vexa::internal;
  internal::VexaVideoEncParams params;
  params.video_resolution =
      static_cast<internal::VexaVideoResolution>(self.videoResolution);
  params.res_mode =
      static_cast<internal::VexaVideoResolutionMode>(self.resMode);
  params.video_fps = static_cast<uint32_t>(self.videoFps);
  params.video_bitrate = static_cast<uint32_t>(self.videoBitrate);
  params.min_video_bitrate = static_cast<uint32_t>(self.minVideoBitrate);
  params.enable_adjust_resolution = self.enableAdjustRes ? 1u : 0u;
  if (self.rcMethod == 1)
    params.rc_method = mavel::video::kRcMethodCBR;
  else if (self.rcMethod == 2)
    params.rc_method = mavel::video::kRcMethodVBR;
  if (self.gop)
    params.gop = static_cast<uint32_t>([self.gop integerValue]);
  if (self.minQP)
    params.min_qp = static_cast<uint32_t>([self.minQP integerValue]);
  if (self.maxQP)
    params.max_qp = static_cast<uint32_t>([self.maxQP integerValue]);
  if (self.codecType) {
    params.strategy = [self.codecType integerValue] == 1
                          ? mavel::video::kEncoderStrategyPreferHardware
                          : mavel::video::kEncoderStrategyPreferSoftware;
  }
  return params;
}

- (CGSize)resolution {
  int width = 120;
  int height = 120;
  for (const SizeEntry& entry : kSizes) {
    if (entry.code == self.videoResolution) {
      width = entry.width;
      height = entry.height;
      break;
    }
  }
  if (self.resMode == 1)
    return zy_shim::CGSizeMake(height, width);
  return zy_shim::CGSizeMake(width, height);
}

@end

@implementation VexaRenderParams (Convert)

- (mavel::video::RenderParams)convertToCppParams {
  mavel::video::RenderParams params;
  params.render_mode = mavel::ConvertFillMode(self.fillMode);
  params.mirror_mode =
      mavel::ConvertMirrorMode(static_cast<NSInteger>(self.mirrorType));
  params.rotation = mavel::ConvertRoation(self.rotation);
  return params;
}

@end

@implementation VexaNetworkQosParam (Convert)

- (mavel::vexa::internal::VexaNetworkQosParam)convertToCppParams {
  namespace internal = mavel::vexa::internal;
  internal::VexaNetworkQosParam param;
  param.preference =
      static_cast<internal::VexaVideoQosPreference>(self.preference);
  param.control_mode =
      static_cast<internal::VexaQosControlMode>(self.controlMode);
  return param;
}

@end

@implementation VexaPublishCDNParam (Convert)

- (vexa::ThirdPartyCdnConfig)convertToCppParams {
  vexa::ThirdPartyCdnConfig config;
  config.app_id = static_cast<uint32_t>(self.appId);
  config.biz_id = static_cast<uint32_t>(self.bizId);
  config.url = NSStringToSTDString(self.url);
  config.stream_id = NSStringToSTDString(self.streamId);
  return config;
}

@end

@implementation VexaTranscodingConfig (Convert)

- (vexa::MixedTranscodingConfig)convertToCppParams {
  vexa::MixedTranscodingConfig config;
  config.mixed_mode = static_cast<uint32_t>([self convertMixedMode:self.mode]);
  config.app_id = static_cast<uint32_t>(self.appId);
  config.biz_id = static_cast<uint32_t>(self.bizId);
  config.width = static_cast<uint32_t>(self.videoWidth);
  config.height = static_cast<uint32_t>(self.videoHeight);
  config.video_bitrate = static_cast<uint32_t>(self.videoBitrate);
  config.framerate = static_cast<uint32_t>(self.videoFramerate);
  config.gop = static_cast<uint32_t>(self.videoGOP);
  config.color = static_cast<uint32_t>(self.backgroundColor);
  config.background_image = NSStringToSTDString(self.backgroundImage);
  config.sample_rate = static_cast<uint32_t>(self.audioSampleRate);
  config.audio_bitrate = static_cast<uint32_t>(self.audioBitrate);
  config.channels = static_cast<uint32_t>(self.audioChannels);
  config.audio_codec = static_cast<uint32_t>(self.audioCodec);
  for (id element in self.mixUsers) {
    VexaMixUser* user = ElementOf<VexaMixUser>(element);
    config.users.push_back(user ? [user convertToCppParams] : ZeroMixedUser());
  }
  config.stream_id = NSStringToSTDString(self.streamId);
  return config;
}

- (int32_t)convertMixedMode:(NSInteger)mode {
  return mode >= 2 && mode <= 4 ? static_cast<int32_t>(mode) : 1;
}

@end

@implementation VexaMixUser (Convert)

- (vexa::MixedUserConfig)convertToCppParams {
  vexa::MixedUserConfig user;
  user.user_id = NSStringToSTDString(self.userId);
  user.room_id = NSStringToSTDString(self.roomID);
  const CGRect rect = self.rect;
  user.x = static_cast<uint32_t>(ToInt32(rect.origin.x));
  user.y = static_cast<uint32_t>(ToInt32(rect.origin.y));
  user.width = static_cast<uint32_t>(ToInt32(rect.size.width));
  user.height = static_cast<uint32_t>(ToInt32(rect.size.height));
  user.layer = static_cast<uint32_t>(self.zOrder);
  user.stream_type = StreamTypeOfPublic(self.streamType);
  // Pure audio travels in the input type alone.
  if (self.inputType != 0)
    user.input_type =
        static_cast<uint32_t>([self convertInputType:self.inputType]);
  else
    user.input_type = self.pureAudio ? 3 : 1;
  user.render_mode = static_cast<uint32_t>(self.renderMode);
  user.sound_level = static_cast<uint32_t>(self.soundLevel);
  user.image = NSStringToSTDString(self.image);
  return user;
}

- (int32_t)convertInputType:(NSUInteger)type {
  return type > 4 ? 1 : static_cast<int32_t>(type);
}

@end

@implementation VexaAudioParallelParams (Convert)

- (vexa::RemoteAudioSelectorParams)convertToCppParams {
  vexa::RemoteAudioSelectorParams params;
  params.max_count = self.maxCount;
  for (id element in self.includeUsers) {
    const std::string user = NSStringToSTDString(ElementOf<NSString>(element));
    if (!user.empty())
      params.default_selected_users.push_back(user);
  }
  return params;
}

@end

@implementation VexaSpeedTestParams (Convert)

- (vexa::SpeedTestParams)convertToCppParams {
  vexa::SpeedTestParams params;
  params.sdk_app_id = self.sdkAppId;
  params.user_id = NSStringToSTDString(self.userId);
  params.user_sig = NSStringToSTDString(self.userSig);
  params.expected_up_bandwidth =
      static_cast<uint32_t>(self.expectedUpBandwidth);
  params.expected_down_bandwidth =
      static_cast<uint32_t>(self.expectedDownBandwidth);
  return params;
}

@end

@implementation VexaPublishCdnUrl (Convert)

- (vexa::PublishCdnUrl)convertToCppParams {
  return vexa::PublishCdnUrl(NSStringToSTDString(self.rtmpUrl),
                             self.isInternalLine);
}

@end

@implementation VexaUser (Convert)

- (vexa::VexaUser)convertToCppParams {
  vexa::VexaUser user;
  user.user_id = NSStringToSTDString(self.userId);
  user.str_room_id = NSStringToSTDString(self.strRoomId);
  user.int_room_id = self.intRoomId;
  return user;
}

@end

@implementation VexaVideoLayout (Convert)

- (vexa::VideoLayout)convertToCppParams {
  vexa::VideoLayout layout;
  const CGRect rect = self.rect;
  layout.coordinate.x = static_cast<uint32_t>(ToInt32(rect.origin.x));
  layout.coordinate.y = static_cast<uint32_t>(ToInt32(rect.origin.y));
  layout.coordinate.width = static_cast<uint32_t>(ToInt32(rect.size.width));
  layout.coordinate.height = static_cast<uint32_t>(ToInt32(rect.size.height));
  layout.coordinate.layer = self.zOrder;
  layout.render_mode = [self convertRenderMode:self.fillMode];
  layout.background_color = static_cast<uint32_t>(self.backgroundColor);
  layout.background_url = NSStringToSTDString(self.placeHolderImage);
  layout.fixed_user = UserOf(self.fixedVideoUser);
  layout.fixed_stream_type = StreamTypeOfPublic(self.fixedVideoStreamType);
  return layout;
}

- (uint32_t)convertRenderMode:(NSInteger)mode {
  return mode == 0 ? 0 : 2;
}

@end

@implementation VexaWatermark (Convert)

- (vexa::WaterMark)convertToCppParams {
  vexa::WaterMark mark;
  mark.url = NSStringToSTDString(self.watermarkUrl);
  const CGRect rect = self.rect;
  mark.coordinate.x = static_cast<uint32_t>(ToInt32(rect.origin.x));
  mark.coordinate.y = static_cast<uint32_t>(ToInt32(rect.origin.y));
  mark.coordinate.width = static_cast<uint32_t>(ToInt32(rect.size.width));
  mark.coordinate.height = static_cast<uint32_t>(ToInt32(rect.size.height));
  mark.coordinate.layer = self.zOrder;
  return mark;
}

@end

@implementation VexaPublishTarget (Convert)

- (vexa::PublishTarget)convertToCppParams {
  vexa::PublishTarget target;
  target.mode = [self convertPublishMode:self.mode];
  for (id element in self.cdnUrlList) {
    VexaPublishCdnUrl* url = ElementOf<VexaPublishCdnUrl>(element);
    target.cdn_urls.push_back(url ? [url convertToCppParams]
                                  : vexa::PublishCdnUrl());
  }
  target.mix_stream_identity = UserOf(self.mixStreamIdentity);
  return target;
}

- (uint32_t)convertPublishMode:(NSUInteger)mode {
  return mode >= 1 && mode <= 4 ? static_cast<uint32_t>(mode) : 0;
}

@end

@implementation VexaStreamEncoderParam (Convert)

- (std::shared_ptr<vexa::StreamEncoderParam>)convertToCppParams {
  auto param = std::make_shared<vexa::StreamEncoderParam>();
  param->width = static_cast<uint32_t>(self.videoEncodedWidth);
  param->height = static_cast<uint32_t>(self.videoEncodedHeight);
  param->fps = static_cast<uint32_t>(self.videoEncodedFPS);
  param->gop = static_cast<uint32_t>(self.videoEncodedGOP);
  param->video_kbps = static_cast<uint32_t>(self.videoEncodedKbps);
  param->sample_rate = static_cast<uint32_t>(self.audioEncodedSampleRate);
  param->channels = static_cast<uint32_t>(self.audioEncodedChannelNum);
  param->audio_kbps = static_cast<uint32_t>(self.audioEncodedKbps);
  param->audio_codec = static_cast<uint32_t>(self.audioEncodedCodecType);
  return param;
}

@end

@implementation VexaStreamMixingConfig (Convert)

- (std::shared_ptr<vexa::StreamMixingConfig>)convertToCppParams {
  auto config = std::make_shared<vexa::StreamMixingConfig>();
  config->background_color = static_cast<uint32_t>(self.backgroundColor);
  config->background_url = NSStringToSTDString(self.backgroundImage);
  for (id element in self.videoLayoutList) {
    VexaVideoLayout* layout = ElementOf<VexaVideoLayout>(element);
    config->video_layouts.push_back(layout ? [layout convertToCppParams]
                                           : ZeroVideoLayout());
  }
  for (id element in self.audioMixUserList)
    config->audio_users.push_back(UserOf(ElementOf<VexaUser>(element)));
  for (id element in self.watermarkList) {
    VexaWatermark* mark = ElementOf<VexaWatermark>(element);
    config->watermarks.push_back(mark ? [mark convertToCppParams]
                                      : vexa::WaterMark());
  }
  return config;
}

@end

@implementation VexaSpeedTestResult (Convert)

- (instancetype)initWithCppParams:(const vexa::SpeedInfo&)info {
  if ((self = [self init])) {
    self.success = info.success;
    self.errMsg = [NSString stringWithUTF8String:info.error_message.c_str()];
    self.ip = [NSString stringWithUTF8String:info.ip.c_str()];
    self.quality = static_cast<NSInteger>(info.quality);
    self.upLostRate = info.up_lost_rate;
    self.downLostRate = info.down_lost_rate;
    self.rtt = static_cast<UInt32>(info.rtt);
    self.availableUpBandwidth = info.available_up_bandwidth;
    self.availableDownBandwidth = info.available_down_bandwidth;
  }
  return self;
}

@end

@implementation VexaVideoFrame (Convert)

- (std::shared_ptr<mavel::video::NativePixelFrame>)convertToInnerFrame {
  namespace video = mavel::video;
  video::NativePixelFrameCreateParams params;
  params.width = static_cast<int32_t>(self.width);
  params.height = static_cast<int32_t>(self.height);
  params.pts = static_cast<int64_t>(self.timestamp);
  switch (self.bufferType) {
    case 1:
      params.buffer_type = video::kBufferTypePixelBuffer;
      params.data = self.pixelBuffer;
      break;
    case 2:
      params.buffer_type = video::kBufferTypeByteBuffer;
      params.pixel_format =
          [VexaVideoFrame convertToInnerFormat:self.pixelFormat];
      // The bytes are read in place; the frame's own layout gives the length.
      params.data = const_cast<void*>([self.data bytes]);
      break;
    case 3:
      params.buffer_type = video::kBufferTypeTexture2D;
      params.texture_id = static_cast<int32_t>(self.textureId);
      break;
    default:
      return nullptr;
  }
  std::shared_ptr<video::NativePixelFrame> frame =
      video::CreateNativePixelFrame(params);
  return frame ? frame->ShadowClone() : nullptr;
}

- (void)copyFromNativePixelFrame:
    (const std::shared_ptr<mavel::video::NativePixelFrame>&)frame {
  namespace video = mavel::video;
  if (!frame)
    return;
  self.pixelFormat =
      [VexaVideoFrame convertPixelFormat:frame->GetPixelFormat()];
  self.width = static_cast<UInt32>(frame->GetWidth());
  self.height = static_cast<UInt32>(frame->GetHeight());
  self.timestamp = static_cast<uint64_t>(frame->GetPts());
  switch (frame->GetBufferType()) {
    case video::kBufferTypeByteBuffer:
      self.bufferType = 2;
      self.data = [NSData dataWithBytes:frame->GetBufferAddress()
                                 length:frame->GetBufferLength()];
      break;
    case video::kBufferTypeTexture2D:
      self.bufferType = 3;
      self.pixelFormat = 7;
      self.textureId =
          static_cast<UInt32>(frame->GetNativeTexture().texture_id);
      break;
    case video::kBufferTypePixelBuffer:
      self.bufferType = 1;
      self.pixelBuffer =
          static_cast<CVPixelBufferRef>(frame->GetCVPixelBuffer());
      break;
    default:
      break;
  }
}

- (std::shared_ptr<mavel::video::NativePixelFrame>)toNativePixelFrame:
    (const std::shared_ptr<mavel::video::NativePixelFrame>&)incoming {
  namespace video = mavel::video;
  if (!incoming)
    return incoming;
  switch (incoming->GetBufferType()) {
    case video::kBufferTypeByteBuffer: {
      uint8_t* target = incoming->GetBufferAddress();
      const void* bytes = [self.data bytes];
      const NSUInteger length = [self.data length];
      if (bytes != target && target && bytes &&
          incoming->GetBufferLength() >= length) {
        memcpy(target, bytes, length);
      }
      return incoming;
    }
    case video::kBufferTypeTexture2D: {
      if (self.textureId == 0 || static_cast<int32_t>(self.textureId) ==
                                     incoming->GetNativeTexture().texture_id) {
        return incoming;
      }
      video::NativePixelFrameCreateParams params;
      params.buffer_type = video::kBufferTypeTexture2D;
      params.texture_id = static_cast<int32_t>(self.textureId);
      params.width = static_cast<int32_t>(self.width);
      params.height = static_cast<int32_t>(self.height);
      params.pts = static_cast<int64_t>(self.timestamp);
      return video::CreateNativePixelFrame(params);
    }
    case video::kBufferTypePixelBuffer: {
      if (!self.pixelBuffer || self.pixelBuffer == incoming->GetCVPixelBuffer())
        return incoming;
      video::NativePixelFrameCreateParams params;
      params.buffer_type = video::kBufferTypePixelBuffer;
      params.data = self.pixelBuffer;
      params.pts = static_cast<int64_t>(self.timestamp);
      return video::CreateNativePixelFrame(params);
    }
    default:
      return incoming;
  }
}

+ (NSInteger)convertPixelFormat:(int32_t)engineFormat {
  switch (engineFormat) {
    case mavel::video::kPixelFormatI420:
      return 1;
    case mavel::video::kPixelFormatNV12:
      return 5;
    case mavel::video::kPixelFormatBGRA:
      return 6;
    default:
      return 0;
  }
}

+ (int32_t)convertToInnerFormat:(NSInteger)publicFormat {
  switch (publicFormat) {
    case 1:
      return mavel::video::kPixelFormatI420;
    case 5:
      return mavel::video::kPixelFormatNV12;
    case 6:
    case 7:
      return mavel::video::kPixelFormatBGRA;
    default:
      return mavel::video::kPixelFormatUnknown;
  }
}

@end
