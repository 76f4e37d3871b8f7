// The selectors of the older room API, kept working on VexaCloud: each one
// goes to a current method, to one of the manager objects, or to the
// pipeline with fixed values for what it lacks; a few do nothing. The
// category has no state of its own. Any thread, as VexaCloud.
#ifndef SDK_VEXA_OBJC_VEXA_CLOUD_DEPRECATED_H_
#define SDK_VEXA_OBJC_VEXA_CLOUD_DEPRECATED_H_

#import <Foundation/Foundation.h>

#import "sdk/vexa/objc/vexa_cloud.h"
#import "sdk/vexa/objc/vexa_pipeline_client.h"

@interface VexaCloud (deprecated)
// Audio effects and music.
- (void)setMicVolumeOnMixing:(NSInteger)volume;
- (void)playBGM:(NSString*)path
       withBeginNotify:(ZyAudioMusicStartBlock)beginNotify
    withProgressNotify:(ZyAudioMusicProgressBlock)progressNotify
     andCompleteNotify:(ZyAudioMusicCompleteBlock)completeNotify;
- (void)stopBGM;
- (void)pauseBGM;
- (void)resumeBGM;
- (NSInteger)getBGMDuration:(NSString*)path;
- (int)setBGMPosition:(NSInteger)pos;
- (void)setBGMVolume:(NSInteger)volume;
- (void)setBGMPlayoutVolume:(NSInteger)volume;
- (void)setBGMPublishVolume:(NSInteger)volume;
- (void)setReverbType:(NSInteger)reverbType;
- (void)setVoiceChangerType:(NSInteger)voiceChangerType;
// The delegate hears onAudioEffectFinished:code: when it ends.
- (void)playAudioEffect:(VexaAudioEffectParam*)effect;
- (void)stopAudioEffect:(int)effectId;
- (void)pauseAudioEffect:(int)effectId;
- (void)resumeAudioEffect:(int)effectId;
- (void)stopAllAudioEffects;
- (void)setAudioEffectVolume:(int)effectId volume:(int)volume;
- (void)setAllAudioEffectsVolume:(int)volume;
- (void)enableAudioEarMonitoring:(BOOL)enable;

// Beauty; the shape and motion settings are no longer offered and do
// nothing.
- (void)setBeautyStyle:(NSInteger)beautyStyle
           beautyLevel:(float)beautyLevel
        whitenessLevel:(float)whitenessLevel
        ruddinessLevel:(float)ruddinessLevel;
- (void)setFilter:(VexaImageRef)image;
- (void)setFilterConcentration:(float)concentration;
- (void)setGreenScreenFile:(NSURL*)file;
- (void)setEyeScaleLevel:(float)level;
- (void)setFaceScaleLevel:(float)level;
- (void)setFaceVLevel:(float)level;
- (void)setChinLevel:(float)level;
- (void)setFaceShortLevel:(float)level;
- (void)setNoseSlimLevel:(float)level;
- (void)selectMotionTmpl:(NSString*)tmplPath;
- (void)setMotionMute:(BOOL)motionMute;

// Camera and audio devices.
- (void)switchCamera;
- (BOOL)isCameraZoomSupported;
- (BOOL)isCameraFocusPositionInPreviewSupported;
- (BOOL)isCameraTorchSupported;
- (BOOL)isCameraAutoFocusFaceModeSupported;
// Spelled so.
- (void)enableAutoFaceFoucs:(BOOL)enable;
- (void)setZoom:(CGFloat)distance;
- (void)setFocusPosition:(CGPoint)touchPoint;
// Spelled so. YES exactly when the device manager reports success.
- (BOOL)enbaleTorch:(BOOL)enable;
- (void)setSystemVolumeType:(NSInteger)type;

// Views, rendering and video.
- (void)startRemoteView:(NSString*)userId view:(VexaViewRef)view;
- (void)stopRemoteView:(NSString*)userId;
- (void)startRemoteSubStreamView:(NSString*)userId view:(VexaViewRef)view;
- (void)stopRemoteSubStreamView:(NSString*)userId;
- (void)setRemoteViewFillMode:(NSString*)userId mode:(NSInteger)mode;
- (void)setRemoteViewRotation:(NSString*)userId rotation:(NSInteger)rotation;
- (void)setRemoteSubStreamViewFillMode:(NSString*)userId mode:(NSInteger)mode;
- (void)setRemoteSubStreamViewRotation:(NSString*)userId
                              rotation:(NSInteger)rotation;
- (void)setLocalViewFillMode:(NSInteger)mode;
- (void)setLocalViewRotation:(NSInteger)rotation;
- (void)setLocalViewMirror:(NSInteger)mirror;
- (void)setPriorRemoteVideoStreamType:(NSInteger)streamType;
- (void)muteLocalVideo:(BOOL)mute;
- (void)muteRemoteVideoStream:(NSString*)userId mute:(BOOL)mute;
- (void)snapshotVideo:(NSString*)userId
                 type:(NSInteger)streamType
      completionBlock:(VexaSnapshotCompletionBlock)completionBlock;
- (void)enableCustomVideoCapture:(BOOL)enable;
- (void)sendCustomVideoData:(VexaVideoFrame*)frame;
// Only on systems of version 13 and later.
- (void)startScreenCaptureInApp:(VexaVideoEncParam*)encParams;
- (void)startScreenCaptureByReplaykit:(VexaVideoEncParam*)encParams
                             appGroup:(NSString*)appGroup;

// Audio.
- (void)setAudioQuality:(NSInteger)quality;
- (void)startLocalAudio;
- (void)enableAudioVolumeEvaluation:(NSUInteger)interval;
- (void)enableAudioVolumeEvaluation:(NSUInteger)interval
                         enable_vad:(BOOL)enable_vad;

// The speed test with a progress block in place of delegate messages.
- (void)startSpeedTest:(uint32_t)sdkAppId
                userId:(NSString*)userId
               userSig:(NSString*)userSig
            completion:(VexaLegacySpeedTestBlock)completion;
@end

#endif  // SDK_VEXA_OBJC_VEXA_CLOUD_DEPRECATED_H_
