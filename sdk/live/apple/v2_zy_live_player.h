// V2ZyLivePlayer: the second-generation live player an app makes to play
// one RTMP or HTTP-FLV stream into a view, with an observer that hears
// what happens (V2ZyLivePlayerObserver; observers that also adopt
// V2ZyLivePlayerObserverTamo get the first generation's event codes and
// net status too).
//
// Owns a "LivePlayer" thread and one engine player on it; every method
// returns at once, may be called on any thread, and leaves the work to the
// engine player. The observer is held without being retained (clear it
// before releasing it); its methods run on the thread of the engine's
// callback (the main queue for events, the audio thread for audio).
#ifndef SDK_LIVE_APPLE_V2_ZY_LIVE_PLAYER_H_
#define SDK_LIVE_APPLE_V2_ZY_LIVE_PLAYER_H_

#import <Foundation/Foundation.h>

#include <memory>

#import "sdk/live/apple/v2_zy_live_def.h"

// Platform view and image objects pass through the player unopened.
namespace zy_shim {
class UIView;
class UIImage;
}  // namespace zy_shim
using V2ZyLiveViewRef = std::shared_ptr<zy_shim::UIView>;
using V2ZyLiveImageRef = std::shared_ptr<zy_shim::UIImage>;

@protocol V2ZyLivePlayer;

@protocol V2ZyLivePlayerObserver <NSObject>
@optional
- (void)onError:(id<V2ZyLivePlayer>)player
           code:(NSInteger)code
        message:(NSString*)msg
      extraInfo:(NSDictionary*)extraInfo;
- (void)onWarning:(id<V2ZyLivePlayer>)player
             code:(NSInteger)code
          message:(NSString*)msg
        extraInfo:(NSDictionary*)extraInfo;
- (void)onVideoResolutionChanged:(id<V2ZyLivePlayer>)player
                           width:(NSInteger)width
                          height:(NSInteger)height;
- (void)onConnected:(id<V2ZyLivePlayer>)player
          extraInfo:(NSDictionary*)extraInfo;
- (void)onVideoPlaying:(id<V2ZyLivePlayer>)player
             firstPlay:(BOOL)firstPlay
             extraInfo:(NSDictionary*)extraInfo;
- (void)onVideoLoading:(id<V2ZyLivePlayer>)player
             extraInfo:(NSDictionary*)extraInfo;
- (void)onAudioPlaying:(id<V2ZyLivePlayer>)player
             firstPlay:(BOOL)firstPlay
             extraInfo:(NSDictionary*)extraInfo;
- (void)onAudioLoading:(id<V2ZyLivePlayer>)player
             extraInfo:(NSDictionary*)extraInfo;
- (void)onStatisticsUpdate:(id<V2ZyLivePlayer>)player
                statistics:(V2ZyLivePlayerStatistics*)statistics;
- (void)onPlayoutVolumeUpdate:(id<V2ZyLivePlayer>)player
                       volume:(NSInteger)volume;
- (void)onSnapshotComplete:(id<V2ZyLivePlayer>)player
                     image:(V2ZyLiveImageRef)image;
- (void)onReceiveSeiMessage:(id<V2ZyLivePlayer>)player
                payloadType:(int)payloadType
                       data:(NSData*)data;
// The data is valid only during the call.
- (void)onPlayoutAudioFrame:(id<V2ZyLivePlayer>)player
                      frame:(V2ZyLiveAudioFrame*)frame;
- (void)onRenderVideoFrame:(id<V2ZyLivePlayer>)player
                     frame:(V2ZyLiveVideoFrame*)videoFrame;
@end

@protocol V2ZyLivePlayerObserverTamo <V2ZyLivePlayerObserver>
@optional
- (void)onPlayEvent:(int)evtID param:(NSDictionary*)param;
- (void)onPlayNetStatus:(NSDictionary*)param;
- (void)onNetworkQuality:(int)quality;
@end

// Results: 0 success, -2 a refused parameter, -4 a value of an unsupported
// kind; startLivePlay: passes the engine's start result on.
@protocol V2ZyLivePlayer <NSObject>
- (void)setObserver:(id<V2ZyLivePlayerObserver>)observer;
- (NSInteger)setRenderView:(V2ZyLiveViewRef)view;
// 0, 1, 2, 3: 0, 90, 180, 270 degrees.
- (NSInteger)setRenderRotation:(NSInteger)rotation;
// 0 fill, 1 fit, 2 scale fill.
- (NSInteger)setRenderFillMode:(NSInteger)mode;
- (NSInteger)startLivePlay:(NSString*)url;
- (NSInteger)stopPlay;
- (int)isPlaying;
- (NSInteger)pauseAudio;
- (NSInteger)resumeAudio;
- (NSInteger)pauseVideo;
- (NSInteger)resumeVideo;
- (NSInteger)setPlayoutVolume:(NSUInteger)volume;
// Seconds.
- (NSInteger)setCacheParams:(double)minTime maxTime:(double)maxTime;
- (NSInteger)switchStream:(NSString*)url;
- (NSArray*)getStreamList;
- (NSInteger)setProperty:(NSString*)key value:(id)value;
- (NSInteger)enableVolumeEvaluation:(NSUInteger)intervalMs;
- (NSInteger)snapshot;
// Pixel format 1 I420, 2 NV12, 3 BGRA; buffer type 1 pixel buffer, 2 bytes.
- (NSInteger)enableObserveVideoFrame:(BOOL)enable
                         pixelFormat:(NSInteger)pixelFormat
                          bufferType:(NSInteger)bufferType;
- (NSInteger)enableObserveAudioFrame:(BOOL)enable;
- (NSInteger)enableReceiveSeiMessage:(BOOL)enable payloadType:(int)payloadType;
- (void)showDebugView:(BOOL)isShow;
@end

struct V2ZyLivePlayerState;

@interface V2ZyLivePlayer : NSObject <V2ZyLivePlayer> {
 @private
  V2ZyLivePlayerState* _state;
}
@end

#endif  // SDK_LIVE_APPLE_V2_ZY_LIVE_PLAYER_H_
