// VexaCloud: the room engine's Objective-C face. The process-wide main
// cloud (sharedInstance) shares the main-room pipeline with the C++ face;
// sub clouds and clouds made with plain init each own a pipeline of their
// own. Every method converts its arguments into the pipeline's records and
// calls one pipeline operation, returning at once; the pipeline checks and
// reports through the delegate (VexaPipelineClient).
//
// Any thread. The delegates are non-retaining references (the runtime has
// no zeroing weak references): an app clears a delegate before releasing
// it. The shared instance is made, handed out and dropped under one lock;
// the manager getters are synchronized on the cloud.
#ifndef SDK_VEXA_OBJC_VEXA_CLOUD_H_
#define SDK_VEXA_OBJC_VEXA_CLOUD_H_

#import <Foundation/Foundation.h>

#include <stdint.h>

#include <memory>

#import "sdk/vexa/objc/vexa_cloud_def.h"
#import "sdk/vexa/objc/vexa_cloud_delegate.h"
#import "sdk/vexa/objc/zy_audio_effect_manager.h"
#import "sdk/vexa/objc/zy_beauty_manager.h"
#import "sdk/vexa/objc/zy_device_manager.h"
#include "shims/dispatch/dispatch.h"
#include "shims/uikit/ui_image.h"
#include "shims/uikit/ui_view.h"

namespace mavel {
namespace vexa {
class PipelineInterface;
class VexaPipelineClient;
}  // namespace vexa
}  // namespace mavel

using VexaViewRef = std::shared_ptr<zy_shim::UIView>;
using VexaImageRef = std::shared_ptr<zy_shim::UIImage>;

typedef void (^VexaSnapshotCompletionBlock)(VexaImageRef image);

struct VexaCloudState;

@interface VexaCloud : NSObject {
 @private
  VexaCloudState* _state;
  int32_t _screenStreamType;
  int32_t _screen_source_type;
  zy_shim::dispatch_queue_t _delegateQueue;
  ZyDeviceManager* _deviceManager;
  ZyBeautyManager* _beautyManager;
  ZyAudioEffectManager* _audioEffectManager;
  NSMutableArray* _vexaSubClouds;
}
@property(atomic, assign) id<VexaCloudDelegate> delegate;
@property(nonatomic, assign) zy_shim::dispatch_queue_t delegateQueue;
@property(nonatomic) int32_t screenStreamType;
@property(atomic, assign, readonly) VexaCloud* mainCloud;
@property(nonatomic, strong, readonly) NSMutableArray* vexaSubClouds;
@property(nonatomic, strong) ZyDeviceManager* deviceManager;
@property(nonatomic, strong) ZyBeautyManager* beautyManager;
@property(nonatomic, strong) ZyAudioEffectManager* audioEffectManager;

+ (instancetype)sharedInstance;
// Spelled so.
+ (void)destroySharedIntance;
+ (void)setNetEnv:(int32_t)env;
+ (NSString*)getSDKVersion;
+ (uint64_t)generateCustomPTS;
+ (void)setLogLevel:(NSInteger)level;
+ (void)setConsoleEnabled:(BOOL)enabled;
+ (void)setLogCompressEnabled:(BOOL)enabled;
+ (void)setLogDirPath:(NSString*)path;
// Any object; only one answering onLog:LogLevel:WhichModule: hears the
// log lines (on the thread that writes them). Not retained.
+ (void)setLogDelegate:(id)delegate;

// A cloud with a pipeline of its own.
- (instancetype)init;
- (instancetype)initMainCloud;
- (instancetype)initSubCloudWithMainCloud:(VexaCloud*)mainCloud;
// Nil, with an error line, on a sub cloud.
- (VexaCloud*)createSubCloud;
- (void)destroySubCloud:(VexaCloud*)subCloud;
// Valid while the cloud lives.
- (mavel::vexa::PipelineInterface*)pipeline;
- (mavel::vexa::VexaPipelineClient*)pipelineClient;
- (void)apiLog:(NSString*)text;

// Room.
- (void)enterRoom:(VexaParams*)param appScene:(NSInteger)scene;
- (void)exitRoom;
- (void)switchRole:(NSInteger)role;
- (void)switchRole:(NSInteger)role privateMapKey:(NSString*)privateMapKey;
- (void)switchRoom:(VexaSwitchRoomConfig*)config;
- (void)connectOtherRoom:(NSString*)param;
- (void)disconnectOtherRoom;
- (void)setDefaultStreamRecvMode:(BOOL)autoRecvAudio video:(BOOL)autoRecvVideo;
- (void)startPublishing:(NSString*)streamId type:(NSInteger)type;
- (void)stopPublishing;
- (void)startPublishCDNStream:(VexaPublishCDNParam*)param;
- (void)stopPublishCDNStream;
- (void)setMixTranscodingConfig:(VexaTranscodingConfig*)config;
- (void)startPublishMediaStream:(VexaPublishTarget*)target
                   encoderParam:(VexaStreamEncoderParam*)params
                   mixingConfig:(VexaStreamMixingConfig*)config;
- (void)updatePublishMediaStream:(NSString*)taskId
                   publishTarget:(VexaPublishTarget*)target
                    encoderParam:(VexaStreamEncoderParam*)params
                    mixingConfig:(VexaStreamMixingConfig*)config;
- (void)stopPublishMediaStream:(NSString*)taskId;
- (BOOL)sendCustomCmdMsg:(NSInteger)cmdID
                    data:(NSData*)data
                reliable:(BOOL)reliable
                 ordered:(BOOL)ordered;
// With a count of zero or less the pipeline decides, whatever the data.
- (BOOL)sendSEIMsg:(NSData*)data repeatCount:(int)repeatCount;
- (int)startSpeedTest:(VexaSpeedTestParams*)params;
- (void)stopSpeedTest;
- (void)showDebugView:(NSInteger)showType;
- (void)setDebugViewMargin:(NSString*)userId margin:(NSInteger)margin;
// Nil when the pipeline gives no answer at once.
- (NSString*)callExperimentalAPI:(NSString*)jsonStr;
@end

// The media operations.
@interface VexaCloud (MediaOperations)
// Local video.
- (void)startLocalPreview:(BOOL)frontCamera view:(VexaViewRef)view;
- (void)updateLocalView:(VexaViewRef)view;
- (void)stopLocalPreview;
- (void)muteLocalVideo:(NSInteger)streamType mute:(BOOL)mute;
- (void)setVideoMuteImage:(VexaImageRef)image fps:(NSInteger)fps;
- (void)setVideoEncoderParam:(VexaVideoEncParam*)param;
// `stream` is the engine's stream type, passed as it is.
- (void)setVideoEncodeParams:(VexaVideoEncParam*)param
                   forStream:(int32_t)stream;
- (void)setNetworkQosParam:(VexaNetworkQosParam*)param;
- (void)setLocalRenderParams:(VexaRenderParams*)params;
- (void)setVideoEncoderRotation:(NSInteger)rotation;
- (void)setVideoEncoderMirror:(BOOL)mirror;
- (void)setGSensorMode:(NSInteger)mode;
- (int)enableEncSmallVideoStream:(BOOL)enable
                     withQuality:(VexaVideoEncParam*)smallVideoEncParam;
- (void)setWatermark:(VexaImageRef)image
          streamType:(NSInteger)streamType
                rect:(CGRect)rect;
// Nothing without a block; the block runs on the main queue.
- (void)snapshotVideo:(NSString*)userId
                 type:(NSInteger)streamType
           sourceType:(NSInteger)sourceType
      completionBlock:(VexaSnapshotCompletionBlock)completionBlock;

// Remote video.
- (void)startRemoteView:(NSString*)userId
             streamType:(NSInteger)streamType
                   view:(VexaViewRef)view;
- (void)updateRemoteView:(VexaViewRef)view
              streamType:(NSInteger)streamType
                 forUser:(NSString*)userId;
- (void)stopRemoteView:(NSString*)userId streamType:(NSInteger)streamType;
- (void)stopAllRemoteView;
- (void)muteRemoteVideoStream:(NSString*)userId
                   streamType:(NSInteger)streamType
                         mute:(BOOL)mute;
- (void)muteAllRemoteVideoStreams:(BOOL)mute;
- (void)setRemoteRenderParams:(NSString*)userId
                   streamType:(NSInteger)streamType
                       params:(VexaRenderParams*)params;
- (void)setRemoteVideoStreamType:(NSString*)userId type:(NSInteger)streamType;

// Screen sharing.
- (void)startScreenCaptureInApp:(NSInteger)streamType
                       encParam:(VexaVideoEncParam*)encParams;
- (void)startScreenCaptureByReplaykit:(NSInteger)streamType
                             encParam:(VexaVideoEncParam*)encParams
                             appGroup:(NSString*)appGroup;
- (int)stopScreenCapture;
- (int)pauseScreenCapture;
- (int)resumeScreenCapture;
- (void)setSubStreamEncoderParam:(VexaVideoEncParam*)param;
- (void)setSystemAudioLoopbackVolume:(uint32_t)volume;

// Custom video.
- (void)enableCustomVideoCapture:(NSInteger)streamType enable:(BOOL)enable;
- (void)sendCustomVideoData:(NSInteger)streamType frame:(VexaVideoFrame*)frame;
// Spelled so.
- (int)setLocalVideoProcessDelegete:(id<VexaVideoFrameDelegate>)delegate
                        pixelFormat:(NSInteger)pixelFormat
                         bufferType:(NSInteger)bufferType;
- (int)setLocalVideoRenderDelegate:(id<VexaVideoRenderDelegate>)delegate
                       pixelFormat:(NSInteger)pixelFormat
                        bufferType:(NSInteger)bufferType;
- (int)setRemoteVideoRenderDelegate:(NSString*)userId
                           delegate:(id<VexaVideoRenderDelegate>)delegate
                        pixelFormat:(NSInteger)pixelFormat
                         bufferType:(NSInteger)bufferType;

// Audio.
- (void)startLocalAudio:(NSInteger)quality;
- (void)stopLocalAudio;
- (void)muteLocalAudio:(BOOL)mute;
- (void)muteRemoteAudio:(NSString*)userId mute:(BOOL)mute;
- (void)muteAllRemoteAudio:(BOOL)mute;
- (void)setAudioRoute:(NSInteger)route;
- (void)setRemoteAudioVolume:(NSString*)userId volume:(int)volume;
- (void)setAudioCaptureVolume:(NSInteger)volume;
- (NSInteger)getAudioCaptureVolume;
- (void)setAudioPlayoutVolume:(NSInteger)volume;
- (NSInteger)getAudioPlayoutVolume;
- (void)enableAudioVolumeEvaluation:(BOOL)enable
                         withParams:(VexaAudioVolumeEvaluateParams*)params;
- (void)setRemoteAudioParallelParams:(VexaAudioParallelParams*)params;
- (void)enable3DSpatialAudioEffect:(BOOL)enabled;
- (void)updateSelf3DSpatialPosition:(int*)position
                        axisForward:(float*)axisForward
                          axisRight:(float*)axisRight
                             axisUp:(float*)axisUp;
- (void)updateRemote3DSpatialPosition:(NSString*)userId position:(int*)position;
- (void)set3DSpatialReceivingRange:(NSString*)userId range:(NSInteger)range;

// Recording.
- (int)startAudioRecording:(VexaAudioRecordingParams*)param;
- (void)stopAudioRecording;
- (void)startLocalRecording:(VexaLocalRecordingParams*)params;
- (void)stopLocalRecording;

// Custom audio and audio frames.
- (void)enableCustomAudioCapture:(BOOL)enable;
- (void)sendCustomAudioData:(VexaAudioFrame*)frame;
- (void)enableMixExternalAudioFrame:(BOOL)enablePublish
                            playout:(BOOL)enablePlayout;
- (int)mixExternalAudioFrame:(VexaAudioFrame*)frame;
- (void)setMixExternalAudioVolume:(NSInteger)publishVolume
                    playoutVolume:(NSInteger)playoutVolume;
- (void)setAudioFrameDelegate:(id<VexaAudioFrameDelegate>)delegate;
// 0, or -1 for a format the pipeline does not support.
- (int)setCapturedRawAudioFrameDelegateFormat:
    (VexaAudioFrameDelegateFormat*)format;
- (int)setLocalProcessedAudioFrameDelegateFormat:
    (VexaAudioFrameDelegateFormat*)format;
- (int)setMixedPlayAudioFrameDelegateFormat:
    (VexaAudioFrameDelegateFormat*)format;
- (void)enableCustomAudioRendering:(BOOL)enable;
// Fills the frame's data in place when the pipeline gives exactly its
// length (the data must be the caller's mutable storage).
- (void)getCustomAudioRenderingFrame:(VexaAudioFrame*)audioFrame;

// Managers, made once per cloud.
- (ZyDeviceManager*)getDeviceManager;
- (ZyBeautyManager*)getBeautyManager;
- (ZyAudioEffectManager*)getAudioEffectManager;
@end

#endif  // SDK_VEXA_OBJC_VEXA_CLOUD_H_
