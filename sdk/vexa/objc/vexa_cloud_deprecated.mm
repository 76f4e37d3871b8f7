#import "sdk/vexa/objc/vexa_cloud_deprecated.h"

#include <stdlib.h>

#include <string>

#import "sdk/vexa/objc/vexa_cloud_def_convert.h"
#import "sdk/vexa/objc/vexa_cloud_state.h"
#include "sdk/vexa/pipeline_interface.h"
#include "shims/uikit/ui_device.h"
#include "vexa/internal/room_records.h"
#include "video/common/video_defines.h"
#include "video/mac/Utils/objc_wrapper.h"

using mavel::NSStringToSTDString;
namespace internal = mavel::vexa::internal;

// Heard by the delegate when a legacy sound effect ends; declared for the
// compiler only.
@interface NSObject (VexaCloudEffectDelegate)
- (void)onAudioEffectFinished:(int)effectId code:(int)code;
@end

namespace {

// The old screen-share selectors need version 13 of the system.
bool SystemIsAtLeast13() {
  return atoi(zy_shim::UIDeviceCurrentDeviceSystemVersion().c_str()) >= 13;
}

}  // namespace

void VexaCloudLinkDeprecated() {}

@implementation VexaCloud (deprecated)

- (void)setMicVolumeOnMixing:(NSInteger)volume {
  [self.audioEffectManager setVoiceVolume:volume];
}

- (void)playBGM:(NSString*)path
       withBeginNotify:(ZyAudioMusicStartBlock)beginNotify
    withProgressNotify:(ZyAudioMusicProgressBlock)progressNotify
     andCompleteNotify:(ZyAudioMusicCompleteBlock)completeNotify {
  [self.audioEffectManager playBGM:path
                   withBeginNotify:beginNotify
                withProgressNotify:progressNotify
                 andCompleteNotify:completeNotify];
}

- (void)stopBGM {
  [self.audioEffectManager stopBGM];
}

- (void)pauseBGM {
  [self.audioEffectManager pauseBGM];
}

- (void)resumeBGM {
  [self.audioEffectManager resumeBGM];
}

- (NSInteger)getBGMDuration:(NSString*)path {
  return [self.audioEffectManager getBGMDuration:path];
}

- (int)setBGMPosition:(NSInteger)pos {
  return [self.audioEffectManager setBGMPosition:pos];
}

- (void)setBGMVolume:(NSInteger)volume {
  [self.audioEffectManager setBGMVolume:volume];
}

- (void)setBGMPlayoutVolume:(NSInteger)volume {
  [self.audioEffectManager setBGMPlayoutVolume:volume];
}

- (void)setBGMPublishVolume:(NSInteger)volume {
  [self.audioEffectManager setBGMPublishVolume:volume];
}

- (void)setReverbType:(NSInteger)reverbType {
  [self.audioEffectManager setVoiceReverbType:reverbType];
}

- (void)setVoiceChangerType:(NSInteger)voiceChangerType {
  [self.audioEffectManager setVoiceChangerType:voiceChangerType];
}

- (void)playAudioEffect:(VexaAudioEffectParam*)effect {
  // The block must not keep the cloud: it finds it through the link the
  // cloud clears as it goes.
  std::weak_ptr<VexaCloudLink> link = _state->self_link;
  [self.audioEffectManager
      playAudioEffect:effect
               volume:effect.volume
           onFinished:^(int effectId, int code) {
             std::shared_ptr<VexaCloudLink> alive = link.lock();
             VexaCloud* cloud = alive ? alive->cloud() : nil;
             id<VexaCloudDelegate> delegate = cloud.delegate;
             if ([delegate respondsToSelector:@selector
                           (onAudioEffectFinished:code:)]) {
               [static_cast<id>(delegate) onAudioEffectFinished:effectId
                                                           code:code];
             }
           }];
}

- (void)stopAudioEffect:(int)effectId {
  [self.audioEffectManager stopAudioEffect:effectId];
}

- (void)pauseAudioEffect:(int)effectId {
  [self.audioEffectManager pauseAudioEffect:effectId];
}

- (void)resumeAudioEffect:(int)effectId {
  [self.audioEffectManager resumeAudioEffect:effectId];
}

- (void)stopAllAudioEffects {
  [self.audioEffectManager stopAllAudioEffects];
}

- (void)setAudioEffectVolume:(int)effectId volume:(int)volume {
  [self.audioEffectManager setAudioEffectVolume:effectId volume:volume];
}

- (void)setAllAudioEffectsVolume:(int)volume {
  [self.audioEffectManager setAllAudioEffectsVolume:volume];
}

- (void)enableAudioEarMonitoring:(BOOL)enable {
  [self.audioEffectManager enableVoiceEarMonitor:enable];
}

- (void)setBeautyStyle:(NSInteger)beautyStyle
           beautyLevel:(float)beautyLevel
        whitenessLevel:(float)whitenessLevel
        ruddinessLevel:(float)ruddinessLevel {
  ZyBeautyManager* beauty = self.beautyManager;
  [beauty setBeautyStyle:beautyStyle];
  [beauty setBeautyLevel:beautyLevel];
  [beauty setWhitenessLevel:whitenessLevel];
  [beauty setRuddyLevel:ruddinessLevel];
}

- (void)setFilter:(VexaImageRef)image {
  [self.beautyManager setFilter:std::move(image)];
}

- (void)setFilterConcentration:(float)concentration {
  [self.beautyManager setFilterStrength:concentration];
}

- (void)setGreenScreenFile:(NSURL*)file {
}
- (void)setEyeScaleLevel:(float)level {
}
- (void)setFaceScaleLevel:(float)level {
}
- (void)setFaceVLevel:(float)level {
}
- (void)setChinLevel:(float)level {
}
- (void)setFaceShortLevel:(float)level {
}
- (void)setNoseSlimLevel:(float)level {
}
- (void)selectMotionTmpl:(NSString*)tmplPath {
}
- (void)setMotionMute:(BOOL)motionMute {
}

- (void)switchCamera {
  ZyDeviceManager* device = self.deviceManager;
  [device switchCamera:![device isFrontCamera]];
}

- (BOOL)isCameraZoomSupported {
  return [self.deviceManager isCameraZoomSupported];
}

- (BOOL)isCameraFocusPositionInPreviewSupported {
  return [self.deviceManager isAutoFocusEnabled];
}

- (BOOL)isCameraTorchSupported {
  return [self.deviceManager isCameraTorchSupported];
}

- (BOOL)isCameraAutoFocusFaceModeSupported {
  return [self.deviceManager isAutoFocusEnabled];
}

- (void)enableAutoFaceFoucs:(BOOL)enable {
  [self.deviceManager enableCameraAutoFocus:enable];
}

- (void)setZoom:(CGFloat)distance {
  [self.deviceManager setCameraZoomRatio:distance];
}

- (void)setFocusPosition:(CGPoint)touchPoint {
  [self.deviceManager setCameraFocusPosition:touchPoint];
}

- (BOOL)enbaleTorch:(BOOL)enable {
  return [self.deviceManager enableCameraTorch:enable] == 0 ? YES : NO;
}

- (void)setSystemVolumeType:(NSInteger)type {
  [self.deviceManager setSystemVolumeType:type];
}

- (void)startRemoteView:(NSString*)userId view:(VexaViewRef)view {
  self.pipeline->StartRemoteView(
      NSStringToSTDString(userId),
      std::make_shared<mavel::video::ObjcWrapper<zy_shim::UIView>>(
          std::move(view), false));
}

- (void)stopRemoteView:(NSString*)userId {
  [self stopRemoteView:userId streamType:0];
}

- (void)startRemoteSubStreamView:(NSString*)userId view:(VexaViewRef)view {
  [self startRemoteView:userId streamType:2 view:std::move(view)];
}

- (void)stopRemoteSubStreamView:(NSString*)userId {
  [self stopRemoteView:userId streamType:2];
}

- (void)setRemoteRender:(NSString*)userId
                 stream:(internal::VexaVideoStreamType)stream
                 params:(const mavel::video::RenderParams&)params {
  self.pipeline->SetRemoteRenderParams(NSStringToSTDString(userId), stream,
                                       params);
}

- (void)setRemoteViewFillMode:(NSString*)userId mode:(NSInteger)mode {
  mavel::video::RenderParams params;
  params.render_mode = static_cast<int32_t>(mavel::ConvertFillMode(mode));
  [self setRemoteRender:userId
                 stream:internal::kVexaVideoStreamTypeBig
                 params:params];
}

- (void)setRemoteViewRotation:(NSString*)userId rotation:(NSInteger)rotation {
  mavel::video::RenderParams params;
  params.rotation = mavel::ConvertRoation(rotation);
  [self setRemoteRender:userId
                 stream:internal::kVexaVideoStreamTypeBig
                 params:params];
}

- (void)setRemoteSubStreamViewFillMode:(NSString*)userId mode:(NSInteger)mode {
  mavel::video::RenderParams params;
  params.render_mode = static_cast<int32_t>(mavel::ConvertFillMode(mode));
  [self setRemoteRender:userId
                 stream:internal::kVexaVideoStreamTypeSub
                 params:params];
}

- (void)setRemoteSubStreamViewRotation:(NSString*)userId
                              rotation:(NSInteger)rotation {
  mavel::video::RenderParams params;
  params.rotation = mavel::ConvertRoation(rotation);
  [self setRemoteRender:userId
                 stream:internal::kVexaVideoStreamTypeSub
                 params:params];
}

- (void)setLocalViewFillMode:(NSInteger)mode {
  mavel::video::RenderParams params;
  params.render_mode = static_cast<int32_t>(mavel::ConvertFillMode(mode));
  self.pipeline->SetLocalRenderParams(internal::kVexaVideoStreamTypeBig,
                                      params);
}

- (void)setLocalViewRotation:(NSInteger)rotation {
  mavel::video::RenderParams params;
  params.rotation = mavel::ConvertRoation(rotation);
  self.pipeline->SetLocalRenderParams(internal::kVexaVideoStreamTypeBig,
                                      params);
}

- (void)setLocalViewMirror:(NSInteger)mirror {
  mavel::video::RenderParams params;
  params.mirror_mode = static_cast<int32_t>(mavel::ConvertMirrorMode(mirror));
  self.pipeline->SetLocalRenderParams(internal::kVexaVideoStreamTypeBig,
                                      params);
}

- (void)setPriorRemoteVideoStreamType:(NSInteger)streamType {
  self.pipeline->SetPriorRemoteVideoStreamType(
      mavel::ConvertStreamType(streamType));
}

- (void)muteLocalVideo:(BOOL)mute {
  [self muteLocalVideo:0 mute:mute];
}

- (void)muteRemoteVideoStream:(NSString*)userId mute:(BOOL)mute {
  [self muteRemoteVideoStream:userId streamType:0 mute:mute];
}

- (void)snapshotVideo:(NSString*)userId
                 type:(NSInteger)streamType
      completionBlock:(VexaSnapshotCompletionBlock)completionBlock {
  [self snapshotVideo:userId
                 type:streamType
           sourceType:mavel::video::kSnapshotSourceTypeView
      completionBlock:completionBlock];
}

- (void)enableCustomVideoCapture:(BOOL)enable {
  [self enableCustomVideoCapture:0 enable:enable];
}

- (void)sendCustomVideoData:(VexaVideoFrame*)frame {
  [self sendCustomVideoData:0 frame:frame];
}

- (void)startScreenCaptureInApp:(VexaVideoEncParam*)encParams {
  if (SystemIsAtLeast13())
    [self startScreenCaptureInApp:0 encParam:encParams];
}

- (void)startScreenCaptureByReplaykit:(VexaVideoEncParam*)encParams
                             appGroup:(NSString*)appGroup {
  if (SystemIsAtLeast13()) {
    [self startScreenCaptureByReplaykit:0 encParam:encParams appGroup:appGroup];
  }
}

- (void)setAudioQuality:(NSInteger)quality {
  self.pipeline->SetAudioQuality(
      static_cast<internal::VexaAudioQuality>(quality));
}

- (void)startLocalAudio {
  self.pipeline->StartLocalAudio();
}

- (void)enableAudioVolumeEvaluation:(NSUInteger)interval {
  self.pipeline->EnableAudioVolumeEvaluation(
      true, static_cast<unsigned>(interval), false, false);
}

- (void)enableAudioVolumeEvaluation:(NSUInteger)interval
                         enable_vad:(BOOL)enable_vad {
  self.pipeline->EnableAudioVolumeEvaluation(
      true, static_cast<unsigned>(interval), enable_vad, false);
}

- (void)startSpeedTest:(uint32_t)sdkAppId
                userId:(NSString*)userId
               userSig:(NSString*)userSig
            completion:(VexaLegacySpeedTestBlock)completion {
  vexa::SpeedTestParams params;
  params.sdk_app_id = sdkAppId;
  params.user_id = NSStringToSTDString(userId);
  params.user_sig = NSStringToSTDString(userSig);
  self.pipelineClient->SetLegacySpeedTestCallback(completion);
  self.pipeline->StartSpeedTest(params);
}

@end
