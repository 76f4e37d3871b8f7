#import "sdk/vexa/objc/vexa_cloud.h"

#include <Block.h>
#include <string.h>

#include <memory>
#include <string>

#include "base/functional/bind.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/copy_on_write_buffer.h"
#import "sdk/vexa/objc/vexa_cloud_def_convert.h"
#import "sdk/vexa/objc/vexa_cloud_state.h"
#import "sdk/vexa/objc/vexa_pipeline_client.h"
#include "video/mac/Utils/objc_wrapper.h"

using mavel::ConvertStreamType;
using mavel::NSStringToSTDString;
namespace internal = mavel::vexa::internal;
namespace video = mavel::video;

namespace {

std::shared_ptr<video::ObjcWrapper<zy_shim::UIView>> WrapView(
    VexaViewRef view) {
  return std::make_shared<video::ObjcWrapper<zy_shim::UIView>>(std::move(view),
                                                               false);
}

std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> WrapImage(
    VexaImageRef image) {
  return std::make_shared<video::ObjcWrapper<zy_shim::UIImage>>(
      std::move(image), false);
}

// The app's frame as an engine frame: the PCM bytes are copied.
mavel::audio::AudioFrame ToEngineFrame(VexaAudioFrame* frame) {
  mavel::audio::AudioFrame out;
  out.SetSampleRate(static_cast<int32_t>(frame.sampleRate));
  out.SetChannels(frame.channels);
  out.SetTimestampInMs(static_cast<uint32_t>(frame.timestamp));
  if (frame.data.length > 0) {
    out.SetData(static_cast<const uint8_t*>(frame.data.bytes),
                frame.data.length);
  }
  return out;
}

mavel::audio::DataCallbackFormat ToCallbackFormat(
    VexaAudioFrameDelegateFormat* format) {
  mavel::audio::DataCallbackFormat out;
  out.sample_rate = static_cast<int32_t>(format.sampleRate);
  out.channels = format.channels;
  out.num_samples = format.samplesPerCall;
  out.read_only = format.mode == 1;
  return out;
}

video::RenderParams ToRenderParams(VexaRenderParams* params) {
  return params ? [params convertToCppParams] : video::RenderParams();
}

// Keeps a copy of the app's block for as long as a callback holds it.
class SnapshotBlock {
 public:
  explicit SnapshotBlock(VexaSnapshotCompletionBlock block)
      : block_(Block_copy(block)) {}
  SnapshotBlock(const SnapshotBlock&) = delete;
  SnapshotBlock& operator=(const SnapshotBlock&) = delete;
  ~SnapshotBlock() { Block_release(block_); }
  void Run(VexaImageRef image) const { block_(std::move(image)); }

 private:
  VexaSnapshotCompletionBlock block_;
};

}  // namespace

void VexaCloudLinkMediaOperations() {}

@implementation VexaCloud (MediaOperations)

- (mavel::vexa::PipelineInterface*)media {
  return self.pipeline;
}

- (void)startLocalPreview:(BOOL)frontCamera view:(VexaViewRef)view {
  [self media]->StartLocalPreview(frontCamera, WrapView(std::move(view)));
}

- (void)updateLocalView:(VexaViewRef)view {
  [self media]->UpdateLocalView(internal::kVexaVideoStreamTypeBig,
                                WrapView(std::move(view)));
}

- (void)stopLocalPreview {
  [self media]->StopLocalPreview();
}

- (void)muteLocalVideo:(NSInteger)streamType mute:(BOOL)mute {
  [self media]->MuteLocalVideo(ConvertStreamType(streamType), mute);
}

- (void)setVideoMuteImage:(VexaImageRef)image fps:(NSInteger)fps {
  [self media]->SetVideoMuteImage(internal::kVexaVideoStreamTypeBig,
                                  WrapImage(std::move(image)),
                                  static_cast<unsigned>(fps));
}

- (void)setVideoEncoderParam:(VexaVideoEncParam*)param {
  [self setVideoEncodeParams:param forStream:internal::kVexaVideoStreamTypeBig];
}

- (void)setVideoEncodeParams:(VexaVideoEncParam*)param
                   forStream:(int32_t)stream {
  if (!param)
    return;
  [self media]->SetVideoEncoderParam(
      static_cast<internal::VexaVideoStreamType>(stream),
      [param convertToCppParams]);
}

- (void)setNetworkQosParam:(VexaNetworkQosParam*)param {
  internal::VexaNetworkQosParam record;
  if (param) {
    record = [param convertToCppParams];
  } else {
    // Zeros, not the record's defaults.
    VexaNetworkQosParam* zero =
        [[[VexaNetworkQosParam alloc] init] autorelease];
    zero.preference = 0;
    zero.controlMode = 0;
    record = [zero convertToCppParams];
  }
  [self media]->SetNetworkQosParam(record);
}

- (void)setLocalRenderParams:(VexaRenderParams*)params {
  [self media]->SetLocalRenderParams(internal::kVexaVideoStreamTypeBig,
                                     ToRenderParams(params));
}

- (void)setVideoEncoderRotation:(NSInteger)rotation {
  [self media]->SetVideoEncoderRotation(
      internal::kVexaVideoStreamTypeBig,
      static_cast<video::VideoRotation>(mavel::ConvertRoation(rotation)));
}

- (void)setVideoEncoderMirror:(BOOL)mirror {
  [self media]->SetVideoEncoderMirror(internal::kVexaVideoStreamTypeBig,
                                      mirror);
}

- (void)setGSensorMode:(NSInteger)mode {
  [self media]->SetGSensor(internal::kVexaVideoStreamTypeBig,
                           mavel::ConvertGSensorMode(mode));
}

- (int)enableEncSmallVideoStream:(BOOL)enable
                     withQuality:(VexaVideoEncParam*)smallVideoEncParam {
  [self media]->EnableSmallVideoStream(enable);
  if (enable) {
    [self setVideoEncodeParams:smallVideoEncParam
                     forStream:internal::kVexaVideoStreamTypeSmall];
  }
  return 0;
}

- (void)setWatermark:(VexaImageRef)image
          streamType:(NSInteger)streamType
                rect:(CGRect)rect {
  [self media]->SetWatermark(ConvertStreamType(streamType),
                             WrapImage(std::move(image)), rect.origin.x,
                             rect.origin.y, rect.size.width, false);
}

- (void)snapshotVideo:(NSString*)userId
                 type:(NSInteger)streamType
           sourceType:(NSInteger)sourceType
      completionBlock:(VexaSnapshotCompletionBlock)completionBlock {
  if (!completionBlock)
    return;
  auto block = std::make_shared<SnapshotBlock>(completionBlock);
  [self media]->SnapshotVideo(
      NSStringToSTDString(userId), ConvertStreamType(streamType),
      static_cast<video::SnapshotSourceType>(sourceType),
      mav_base::BindOnce(
          [](std::shared_ptr<SnapshotBlock> block,
             std::shared_ptr<video::ObjcWrapper<zy_shim::UIImage>> image) {
            VexaImageRef picture = image ? image->get() : nullptr;
            zy_shim::dispatch_async(zy_shim::dispatch_get_main_queue(),
                                    [block, picture] { block->Run(picture); });
          },
          block));
}

- (void)startRemoteView:(NSString*)userId
             streamType:(NSInteger)streamType
                   view:(VexaViewRef)view {
  [self media]->StartRemoteView(NSStringToSTDString(userId),
                                ConvertStreamType(streamType),
                                WrapView(std::move(view)));
}

- (void)updateRemoteView:(VexaViewRef)view
              streamType:(NSInteger)streamType
                 forUser:(NSString*)userId {
  [self media]->UpdateRemoteView(NSStringToSTDString(userId),
                                 ConvertStreamType(streamType),
                                 WrapView(std::move(view)));
}

- (void)stopRemoteView:(NSString*)userId streamType:(NSInteger)streamType {
  [self media]->StopRemoteView(NSStringToSTDString(userId),
                               ConvertStreamType(streamType), true);
}

- (void)stopAllRemoteView {
  [self media]->StopAllRemoteView(true);
}

- (void)muteRemoteVideoStream:(NSString*)userId
                   streamType:(NSInteger)streamType
                         mute:(BOOL)mute {
  [self media]->MuteRemoteVideoStream(NSStringToSTDString(userId),
                                      ConvertStreamType(streamType), mute);
}

- (void)muteAllRemoteVideoStreams:(BOOL)mute {
  [self media]->MuteAllRemoteVideoStreams(mute);
}

- (void)setRemoteRenderParams:(NSString*)userId
                   streamType:(NSInteger)streamType
                       params:(VexaRenderParams*)params {
  [self media]->SetRemoteRenderParams(NSStringToSTDString(userId),
                                      ConvertStreamType(streamType),
                                      ToRenderParams(params));
}

- (void)setRemoteVideoStreamType:(NSString*)userId type:(NSInteger)streamType {
  [self media]->SetRemoteVideoStreamType(NSStringToSTDString(userId),
                                         ConvertStreamType(streamType));
}

- (void)startScreenCapture:(NSInteger)streamType
                    source:(int32_t)source
                  encParam:(VexaVideoEncParam*)encParams
                  appGroup:(NSString*)appGroup {
  self.screenStreamType = ConvertStreamType(streamType);
  video::VideoCaptureParams params;
  params.source = source;
  _screen_source_type = source;
  const char* group = appGroup.UTF8String;
  if (source == video::kVideoSourceTypeScreenShare && group)
    params.app_group = std::string(group);
  [self media]->StartScreenCapture(
      static_cast<internal::VexaVideoStreamType>(self.screenStreamType),
      params);
  [self setVideoEncodeParams:encParams forStream:self.screenStreamType];
}

- (void)startScreenCaptureInApp:(NSInteger)streamType
                       encParam:(VexaVideoEncParam*)encParams {
  [self startScreenCapture:streamType
                    source:video::kVideoSourceTypeAppScreenShare
                  encParam:encParams
                  appGroup:nil];
}

- (void)startScreenCaptureByReplaykit:(NSInteger)streamType
                             encParam:(VexaVideoEncParam*)encParams
                             appGroup:(NSString*)appGroup {
  [self startScreenCapture:streamType
                    source:video::kVideoSourceTypeScreenShare
                  encParam:encParams
                  appGroup:appGroup];
}

- (int)stopScreenCapture {
  [self media]->StopScreenCapture(
      static_cast<internal::VexaVideoStreamType>(self.screenStreamType),
      static_cast<video::VideoSourceType>(_screen_source_type));
  return 0;
}

- (int)pauseScreenCapture {
  [self media]->PauseScreenCapture(
      static_cast<internal::VexaVideoStreamType>(self.screenStreamType));
  return 0;
}

- (int)resumeScreenCapture {
  [self media]->ResumeScreenCapture(
      static_cast<internal::VexaVideoStreamType>(self.screenStreamType));
  return 0;
}

- (void)setSubStreamEncoderParam:(VexaVideoEncParam*)param {
  if (!param)
    return;
  [self setVideoEncodeParams:param
                   forStream:_screen_source_type ==
                                     video::kVideoSourceTypeScreenShare
                                 ? self.screenStreamType
                                 : internal::kVexaVideoStreamTypeSub];
}

- (void)setSystemAudioLoopbackVolume:(uint32_t)volume {
  [self media]->SetSystemAudioLoopbackVolume(volume);
}

- (void)enableCustomVideoCapture:(NSInteger)streamType enable:(BOOL)enable {
  [self media]->EnableCustomVideoCapture(ConvertStreamType(streamType), enable);
}

- (void)sendCustomVideoData:(NSInteger)streamType frame:(VexaVideoFrame*)frame {
  @autoreleasepool {
    [self media]->SendCustomVideoData(
        ConvertStreamType(streamType),
        frame ? [frame convertToInnerFrame] : nullptr);
  }
}

- (int)setLocalVideoProcessDelegete:(id<VexaVideoFrameDelegate>)delegate
                        pixelFormat:(NSInteger)pixelFormat
                         bufferType:(NSInteger)bufferType {
  mavel::vexa::VexaPipelineClient* client = self.pipelineClient;
  client->SetVideoPreprocessDelegate(delegate);
  [self media]->SetVideoDataClient(client->weak_from_this());
  [self media]->EnableVideoCustomPreprocess(
      delegate != nil, internal::kVexaVideoStreamTypeBig,
      mavel::ConvertPixelFormat(pixelFormat),
      mavel::ConvertBufferType(bufferType));
  return 0;
}

- (int)setLocalVideoRenderDelegate:(id<VexaVideoRenderDelegate>)delegate
                       pixelFormat:(NSInteger)pixelFormat
                        bufferType:(NSInteger)bufferType {
  return [self setRemoteVideoRenderDelegate:@""
                                   delegate:delegate
                                pixelFormat:pixelFormat
                                 bufferType:bufferType];
}

- (int)setRemoteVideoRenderDelegate:(NSString*)userId
                           delegate:(id<VexaVideoRenderDelegate>)delegate
                        pixelFormat:(NSInteger)pixelFormat
                         bufferType:(NSInteger)bufferType {
  const std::string user = NSStringToSTDString(userId);
  mavel::vexa::VexaPipelineClient* client = self.pipelineClient;
  client->SetVideoRenderDelegate(
      ::vexa::ChannelId(user, ::vexa::kStreamTypeBigVideo), delegate);
  client->SetVideoRenderDelegate(
      ::vexa::ChannelId(user, ::vexa::kStreamTypeSubVideo), delegate);
  [self media]->SetVideoDataClient(client->weak_from_this());
  const video::PixelFormat format = mavel::ConvertPixelFormat(pixelFormat);
  const video::BufferType buffer = mavel::ConvertBufferType(bufferType);
  [self media]->EnableVideoCustomRender(
      delegate != nil, user, internal::kVexaVideoStreamTypeBig, format, buffer);
  [self media]->EnableVideoCustomRender(
      delegate != nil, user, internal::kVexaVideoStreamTypeSub, format, buffer);
  return 0;
}

- (void)startLocalAudio:(NSInteger)quality {
  [self media]->StartLocalAudio(
      static_cast<internal::VexaAudioQuality>(quality));
}

- (void)stopLocalAudio {
  [self media]->StopLocalAudio();
}

- (void)muteLocalAudio:(BOOL)mute {
  [self media]->MuteLocalAudio(mute);
}

- (void)muteRemoteAudio:(NSString*)userId mute:(BOOL)mute {
  [self media]->MuteRemoteAudio(NSStringToSTDString(userId), mute);
}

- (void)muteAllRemoteAudio:(BOOL)mute {
  [self media]->MuteAllRemoteAudio(mute);
}

- (void)setAudioRoute:(NSInteger)route {
  [[self deviceManager] setAudioRoute:route];
}

- (void)setRemoteAudioVolume:(NSString*)userId volume:(int)volume {
  [self media]->SetRemoteAudioVolume(NSStringToSTDString(userId),
                                     static_cast<unsigned>(volume));
}

- (void)setAudioCaptureVolume:(NSInteger)volume {
  [self media]->SetAudioCaptureVolume(static_cast<int>(volume));
}

- (NSInteger)getAudioCaptureVolume {
  return [self media]->GetAudioCaptureVolume();
}

- (void)setAudioPlayoutVolume:(NSInteger)volume {
  [self media]->SetAudioPlayoutVolume(static_cast<int>(volume));
}

- (NSInteger)getAudioPlayoutVolume {
  return [self media]->GetAudioPlayoutVolume();
}

- (void)enableAudioVolumeEvaluation:(BOOL)enable
                         withParams:(VexaAudioVolumeEvaluateParams*)params {
  [self media]->EnableAudioVolumeEvaluation(
      enable, static_cast<unsigned>(params.interval), params.enableVadDetection,
      params.enableSpectrumCalculation);
}

- (void)setRemoteAudioParallelParams:(VexaAudioParallelParams*)params {
  [self media]->SetRemoteAudioParallelParams(
      params ? [params convertToCppParams] : vexa::RemoteAudioSelectorParams());
}

- (void)enable3DSpatialAudioEffect:(BOOL)enabled {
  [self media]->Enable3DSpatialAudioEffect(enabled);
}

- (void)updateSelf3DSpatialPosition:(int*)position
                        axisForward:(float*)axisForward
                          axisRight:(float*)axisRight
                             axisUp:(float*)axisUp {
  [self media]->UpdateSelf3DSpatialPosition(position, axisForward, axisRight,
                                            axisUp);
}

- (void)updateRemote3DSpatialPosition:(NSString*)userId
                             position:(int*)position {
  [self media]->UpdateRemote3DSpatialPosition(NSStringToSTDString(userId),
                                              position);
}

- (void)set3DSpatialReceivingRange:(NSString*)userId range:(NSInteger)range {
  [self media]->Set3DSpatialReceivingRange(NSStringToSTDString(userId),
                                           static_cast<int>(range));
}

- (int)startAudioRecording:(VexaAudioRecordingParams*)param {
  internal::VexaAudioRecordingParams record;
  record.file_path = NSStringToSTDString(param.filePath);
  record.recording_content = static_cast<int32_t>(param.recordingContent);
  return [self media]->StartAudioRecording(record);
}

- (void)stopAudioRecording {
  [self media]->StopAudioRecording();
}

- (void)startLocalRecording:(VexaLocalRecordingParams*)params {
  internal::VexaLocalRecordingParams record;
  record.interval = params.interval;
  record.file_path = NSStringToSTDString(params.filePath);
  record.record_type = static_cast<int32_t>(params.recordType);
  [self media]->StartLocalRecording(record);
}

- (void)stopLocalRecording {
  [self media]->StopLocalRecording();
}

- (void)enableCustomAudioCapture:(BOOL)enable {
  [self media]->EnableCustomAudioCapture(enable);
}

- (void)sendCustomAudioData:(VexaAudioFrame*)frame {
  [self media]->SendCustomAudioData(ToEngineFrame(frame));
}

- (void)enableMixExternalAudioFrame:(BOOL)enablePublish
                            playout:(BOOL)enablePlayout {
  [self media]->EnableMixExternalAudioFrame(enablePublish, enablePlayout);
}

- (int)mixExternalAudioFrame:(VexaAudioFrame*)frame {
  return [self media]->MixExternalAudioFrame(ToEngineFrame(frame));
}

- (void)setMixExternalAudioVolume:(NSInteger)publishVolume
                    playoutVolume:(NSInteger)playoutVolume {
  [self media]->SetMixExternalAudioVolume(static_cast<int>(publishVolume),
                                          static_cast<int>(playoutVolume));
}

- (void)setAudioFrameDelegate:(id<VexaAudioFrameDelegate>)delegate {
  mavel::vexa::VexaPipelineClient* client = self.pipelineClient;
  client->SetAudioFrameDelegate(delegate);
  [self media]->SetAudioDataClient(client->weak_from_this());
  [self media]->EnableAudioFrameNotification(delegate != nil);
}

- (int)setCapturedRawAudioFrameDelegateFormat:
    (VexaAudioFrameDelegateFormat*)format {
  return [self media]->SetCapturedRawAudioFrameCallbackFormat(
      ToCallbackFormat(format));
}

- (int)setLocalProcessedAudioFrameDelegateFormat:
    (VexaAudioFrameDelegateFormat*)format {
  return [self media]->SetLocalProcessedAudioFrameCallbackFormat(
      ToCallbackFormat(format));
}

- (int)setMixedPlayAudioFrameDelegateFormat:
    (VexaAudioFrameDelegateFormat*)format {
  return [self media]->SetMixedPlayAudioFrameCallbackFormat(
      ToCallbackFormat(format));
}

- (void)enableCustomAudioRendering:(BOOL)enable {
  [self media]->EnableCustomAudioRendering(enable);
}

- (void)getCustomAudioRenderingFrame:(VexaAudioFrame*)audioFrame {
  NSData* data = audioFrame.data;
  if (!data || audioFrame.channels == 0 || audioFrame.sampleRate == 0)
    return;
  const size_t length = data.length;
  mavel::audio::AudioFrame frame(length);
  frame.SetSampleRate(static_cast<int32_t>(audioFrame.sampleRate));
  frame.SetChannels(audioFrame.channels);
  frame.SetSize(length);
  // Silence where the pipeline writes nothing.
  memset(frame.GetMutableData(), 0, length);
  [self media]->GetCustomAudioRenderingFrame(&frame);
  if (frame.GetSize() == length && length > 0)
    memcpy(const_cast<void*>(data.bytes), frame.GetData(), length);
}

- (ZyDeviceManager*)deviceManager {
  @synchronized(self) {
    if (!_deviceManager) {
      _deviceManager = [[ZyDeviceManager alloc] init];
      [_deviceManager
          setInternelDeviceManager:self.pipeline->GetDeviceManager()];
      self.pipelineClient->SetDeviceTestDelegate(_deviceManager);
    }
    return [[_deviceManager retain] autorelease];
  }
}

- (void)setDeviceManager:(ZyDeviceManager*)manager {
  @synchronized(self) {
    [manager retain];
    [_deviceManager release];
    _deviceManager = manager;
  }
}

- (ZyBeautyManager*)beautyManager {
  @synchronized(self) {
    if (!_beautyManager) {
      _beautyManager = [[ZyBeautyManager alloc] init];
      void* beauty = nullptr;
      if (self.pipeline)
        self.pipeline->QueryBeautyInterface(&beauty);
      [_beautyManager
          setBeautyInterface:static_cast<mavel::vexa::BeautyInterface*>(
                                 beauty)];
    }
    return [[_beautyManager retain] autorelease];
  }
}

- (void)setBeautyManager:(ZyBeautyManager*)manager {
  @synchronized(self) {
    [manager retain];
    [_beautyManager release];
    _beautyManager = manager;
  }
}

- (ZyAudioEffectManager*)audioEffectManager {
  @synchronized(self) {
    if (!_audioEffectManager) {
      _audioEffectManager = [[ZyAudioEffectManager alloc]
          initWithEffectManager:self.pipeline->GetAudioEffectManager()];
    }
    return [[_audioEffectManager retain] autorelease];
  }
}

- (void)setAudioEffectManager:(ZyAudioEffectManager*)manager {
  @synchronized(self) {
    [manager retain];
    [_audioEffectManager release];
    _audioEffectManager = manager;
  }
}

- (ZyDeviceManager*)getDeviceManager {
  return [self deviceManager];
}

- (ZyBeautyManager*)getBeautyManager {
  return [self beautyManager];
}

- (ZyAudioEffectManager*)getAudioEffectManager {
  return [self audioEffectManager];
}

@end
