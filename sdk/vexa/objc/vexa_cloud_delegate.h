// The delegate protocols of the room API's Objective-C face. Every method
// is optional: the callback adapter asks respondsToSelector: before each
// message and drops what the delegate does not answer.
#ifndef SDK_VEXA_OBJC_VEXA_CLOUD_DELEGATE_H_
#define SDK_VEXA_OBJC_VEXA_CLOUD_DELEGATE_H_

#import <Foundation/Foundation.h>

#include <stdint.h>

#import "sdk/vexa/objc/vexa_cloud_def.h"

// The engine's error and warning codes, as the 32-bit numbers they are.
typedef int32_t ZyMavelError;
typedef int32_t ZyMavelWarning;

// Room events, on the room's delegate queue.
@protocol VexaCloudDelegate <NSObject>
@optional
- (void)onEnterRoom:(NSInteger)result;
- (void)onExitRoom:(NSInteger)reason;
- (void)onSwitchRoom:(ZyMavelError)errCode errMsg:(NSString*)errMsg;
- (void)onSwitchRole:(ZyMavelError)errCode errMsg:(NSString*)errMsg;
- (void)onError:(ZyMavelError)errCode
         errMsg:(NSString*)errMsg
        extInfo:(NSDictionary*)extInfo;
- (void)onWarning:(ZyMavelWarning)warningCode
       warningMsg:(NSString*)warningMsg
          extInfo:(NSDictionary*)extInfo;
- (void)onRemoteUserEnterRoom:(NSString*)userId;
- (void)onRemoteUserLeaveRoom:(NSString*)userId reason:(NSInteger)reason;
- (void)onUserVideoAvailable:(NSString*)userId available:(BOOL)available;
- (void)onUserSubStreamAvailable:(NSString*)userId available:(BOOL)available;
- (void)onUserAudioAvailable:(NSString*)userId available:(BOOL)available;
- (void)onConnectOtherRoom:(NSString*)userId
                   errCode:(ZyMavelError)errCode
                    errMsg:(NSString*)errMsg;
- (void)onDisconnectOtherRoom:(ZyMavelError)errCode errMsg:(NSString*)errMsg;
- (void)onStartPublishing:(int)err errMsg:(NSString*)errMsg;
- (void)onStopPublishing:(int)err errMsg:(NSString*)errMsg;
- (void)onStartPublishCDNStream:(int)err errMsg:(NSString*)errMsg;
- (void)onStopPublishCDNStream:(int)err errMsg:(NSString*)errMsg;
- (void)onSetMixTranscodingConfig:(int)err errMsg:(NSString*)errMsg;
- (void)onFirstAudioFrame:(NSString*)userId;
- (void)onSendFirstLocalAudioFrame;
- (void)onFirstVideoFrame:(NSString*)userId
               streamType:(NSInteger)streamType
                    width:(int)width
                   height:(int)height;
- (void)onSendFirstLocalVideoFrame:(NSInteger)streamType;
- (void)onConnectionLost;
- (void)onTryToReconnect;
- (void)onConnectionRecovery;
- (void)onCameraDidReady;
- (void)onScreenCaptureStarted;
- (void)onScreenCaptureStoped:(int)reason;
- (void)onScreenCapturePaused:(int)reason;
- (void)onScreenCaptureResumed:(int)reason;
- (void)onMicDidReady;
- (void)onUserVoiceVolume:(NSArray*)userVolumes
              totalVolume:(NSInteger)totalVolume;
- (void)onStatistics:(VexaStatistics*)statistics;
- (void)onNetworkQuality:(VexaQualityInfo*)localQuality
           remoteQuality:(NSArray*)remoteQuality;
- (void)onAudioRouteChanged:(NSInteger)route fromRoute:(NSInteger)fromRoute;
- (void)onRecvCustomCmdMsgUserId:(NSString*)userId
                           cmdID:(NSInteger)cmdID
                             seq:(UInt32)seq
                         message:(NSData*)message;
- (void)onMissCustomCmdMsgUserId:(NSString*)userId
                           cmdID:(NSInteger)cmdID
                         errCode:(NSInteger)errCode
                          missed:(NSInteger)missed;
- (void)onRecvSEIMsg:(NSString*)userId message:(NSData*)message;
- (void)onLocalRecordBegin:(NSInteger)errCode storagePath:(NSString*)path;
- (void)onLocalRecording:(NSInteger)duration storagePath:(NSString*)path;
- (void)onLocalRecordComplete:(NSInteger)errCode storagePath:(NSString*)path;
- (void)onSpeedTestResult:(VexaSpeedTestResult*)result;
- (void)onRemoteVideoStatusUpdated:(NSString*)userId
                        streamType:(NSInteger)streamType
                      streamStatus:(NSInteger)status
                            reason:(NSInteger)reason
                         extrainfo:(NSDictionary*)info;
- (void)onRemoteAudioStatusUpdated:(NSString*)userId
                      streamStatus:(NSInteger)status
                            reason:(NSInteger)reason
                         extrainfo:(NSDictionary*)info;
- (void)onUserVideoSizeChanged:(NSString*)userId
                    streamType:(NSInteger)streamType
                      newWidth:(int)newWidth
                     newHeight:(int)newHeight;
- (void)onUserEnter:(NSString*)userId;
- (void)onUserExit:(NSString*)userId reason:(NSInteger)reason;
- (void)onStartPublishMediaStream:(NSString*)taskId
                             code:(int)code
                          message:(NSString*)message
                        extraInfo:(NSDictionary*)extraInfo;
- (void)onUpdatePublishMediaStream:(NSString*)taskId
                              code:(int)code
                           message:(NSString*)message
                         extraInfo:(NSDictionary*)extraInfo;
- (void)onStopPublishMediaStream:(NSString*)taskId
                            code:(int)code
                         message:(NSString*)message
                       extraInfo:(NSDictionary*)extraInfo;
- (void)onCdnStreamStateChanged:(NSString*)cdnUrl
                         status:(int)status
                           code:(int)code
                            msg:(NSString*)msg
                      extraInfo:(NSDictionary*)extraInfo;
@end

// Custom preprocessing of the local big stream, on its video queue.
@protocol VexaVideoFrameDelegate <NSObject>
@optional
- (uint32_t)onProcessVideoFrame:(VexaVideoFrame*)srcFrame
                       dstFrame:(VexaVideoFrame*)dstFrame;
- (void)onGLContextDestory;
@end

// Custom rendering of one user's streams, on the video threads.
@protocol VexaVideoRenderDelegate <NSObject>
@optional
- (void)onRenderVideoFrame:(VexaVideoFrame*)frame
                    userId:(NSString*)userId
                streamType:(NSInteger)streamType;
@end

// Raw audio, on the audio engine's threads; the PCM bytes are valid only
// during the call.
@protocol VexaAudioFrameDelegate <NSObject>
@optional
- (void)onCapturedRawAudioFrame:(VexaAudioFrame*)frame;
- (void)onLocalProcessedAudioFrame:(VexaAudioFrame*)frame;
- (void)onRemoteUserAudioFrame:(VexaAudioFrame*)frame userId:(NSString*)userId;
- (void)onMixedPlayAudioFrame:(VexaAudioFrame*)frame;
- (void)onMixedAllAudioFrame:(VexaAudioFrame*)frame;
@end

// Device tests (microphone and speaker volume).
@protocol ZyDeviceTestDelegate <NSObject>
@optional
- (void)onTestMicVolume:(unsigned int)volume;
- (void)onTestSpeakerVolume:(unsigned int)volume;
@end

#endif  // SDK_VEXA_OBJC_VEXA_CLOUD_DELEGATE_H_
