// ZyLivePlayer: the first-generation live player. It plays one stream into
// a view with a ZyLivePlayConfig, reports the engine's event codes and net
// status to a play listener, records to MP4 with a record listener, and
// hands custom-render pixel buffers, PCM and volumes to its delegates and
// blocks. The start address and configuration are applied on every start.
//
// Owns a "LivePlayer" thread and one engine player on it; methods may be
// called on any thread and return at once. Delegates are held without
// being retained (clear them before releasing them); blocks are copied.
// Callbacks run on the engine's callback thread (the main queue for events,
// the audio thread for PCM).
#ifndef SDK_LIVE_APPLE_ZY_LIVE_PLAYER_H_
#define SDK_LIVE_APPLE_ZY_LIVE_PLAYER_H_

#import <Foundation/Foundation.h>

#include <memory>

#import "sdk/live/apple/v2_zy_live_def.h"
#import "sdk/live/apple/v2_zy_live_player.h"
#include "shims/uikit/cg_geometry.h"

using CGRect = zy_shim::CGRect;
using ZyLiveViewRef = V2ZyLiveViewRef;
using ZyLiveImageRef = V2ZyLiveImageRef;

typedef void (^ZyLiveSnapshotBlock)(ZyLiveImageRef image);
typedef void (^ZyLiveVolumeBlock)(int volume);

// The play configuration; cache times in seconds.
@interface ZyLivePlayConfig : NSObject {
 @private
  float _cacheTime;
  BOOL _bAutoAdjustCacheTime;
  float _maxAutoAdjustCacheTime;
  float _minAutoAdjustCacheTime;
  int _videoBlockThreshold;
  int _connectRetryCount;
  int _connectRetryInterval;
  BOOL _enableMessage;
  BOOL _enableMetaData;
  NSString* _flvSessionKey;
  unsigned int _playerPixelFormatType;
  NSDictionary* _headers;
  BOOL _enableAEC;
  BOOL _enableNearestIP;
  int _rtmpChannelType;
  NSString* _cacheFolderPath;
  int _maxCacheItems;
}
@property(nonatomic) float cacheTime;
@property(nonatomic) BOOL bAutoAdjustCacheTime;
@property(nonatomic) float maxAutoAdjustCacheTime;
@property(nonatomic) float minAutoAdjustCacheTime;
@property(nonatomic) int videoBlockThreshold;
@property(nonatomic) int connectRetryCount;
// Seconds.
@property(nonatomic) int connectRetryInterval;
@property(nonatomic) BOOL enableMessage;
@property(nonatomic) BOOL enableMetaData;
@property(nonatomic, copy) NSString* flvSessionKey;
// '420f' (875704422, the default) or 'y420' (2033463856).
@property(nonatomic) unsigned int playerPixelFormatType;
@property(nonatomic, strong) NSDictionary* headers;
@property(nonatomic) BOOL enableAEC;
@property(nonatomic) BOOL enableNearestIP;
@property(nonatomic) int rtmpChannelType;
@property(nonatomic, strong) NSString* cacheFolderPath;
@property int maxCacheItems;
@end

@interface ZyRecordResult : NSObject {
 @private
  NSInteger _retCode;
  NSString* _descMsg;
  NSString* _videoPath;
  ZyLiveImageRef* _coverImage;
}
@property(nonatomic) NSInteger retCode;
@property(nonatomic, strong) NSString* descMsg;
@property(nonatomic, strong) NSString* videoPath;
@property(nonatomic) ZyLiveImageRef coverImage;
@end

@protocol ZyLivePlayListener <NSObject>
@optional
- (void)onPlayEvent:(int)EvtID withParam:(NSDictionary*)param;
- (void)onNetStatus:(NSDictionary*)param;
@end

@protocol ZyLiveRecordListener <NSObject>
@optional
- (void)onRecordProgress:(NSInteger)milliSecond;
- (void)onRecordComplete:(ZyRecordResult*)result;
@end

@protocol ZyVideoCustomProcessDelegate <NSObject>
@optional
- (void)onPlayerPixelBuffer:(CVPixelBufferRef)pixelBuffer;
@end

@protocol ZyAudioRawDataDelegate <NSObject>
@optional
// The data is valid only during the call.
- (void)onPcmDataAvailable:(NSData*)data pts:(unsigned long)timestamp;
- (void)onAudioInfoChanged:(int)sampleRate channels:(int)channels;
@end

struct ZyLivePlayerState;

@interface ZyLivePlayer : NSObject {
 @private
  ZyLivePlayerState* _state;
  ZyLivePlayConfig* _config;
  BOOL _enableHWAcceleration;
  BOOL _isAutoPlay;
}
@property(nonatomic, assign) id<ZyLivePlayListener> delegate;
@property(nonatomic, assign) id<ZyVideoCustomProcessDelegate>
    videoProcessDelegate;
@property(nonatomic, assign) id<ZyAudioRawDataDelegate> audioRawDataDelegate;
@property(nonatomic, assign) id<ZyLiveRecordListener> recordDelegate;
@property(nonatomic) BOOL enableHWAcceleration;
// Kept as given (not copied).
@property(nonatomic, copy) ZyLivePlayConfig* config;
@property(nonatomic) BOOL isAutoPlay;

- (void)setupVideoWidget:(CGRect)frame
             containView:(ZyLiveViewRef)view
             insertIndex:(unsigned int)idx;
- (void)removeVideoWidget;
// -1 for a nil or empty address; type 5 plays the accelerated (real-time)
// RTMP pull.
- (int)startLivePlay:(NSString*)url type:(NSInteger)playType;
- (int)stopPlay;
- (BOOL)isPlaying;
- (void)pause;
- (void)resume;
- (int)prepareLiveSeek:(NSString*)domain bizId:(NSInteger)bizId;
- (int)seek:(float)time;
- (int)resumeLive;
- (void)setRate:(float)rate;
- (void)setLogViewMargin:(NSInteger)margin;
- (void)showVideoDebugLog:(BOOL)isShow;
// 0: 90 degrees, 1: none, 2: 270, 3: 180.
- (void)setRenderRotation:(int)rotation;
// 0 fill, 1 fit.
- (void)setRenderMode:(int)renderMode;
- (void)setMute:(BOOL)bEnable;
- (void)setVolume:(int)volume;
// Records to a new MP4 in the temporary directory; always 0.
- (int)startRecord:(int)recordType;
- (int)stopRecord;
- (void)snapshot:(ZyLiveSnapshotBlock)snapshotCompletionBlock;
+ (void)setAudioRoute:(int)audioRoute;
- (void)setAudioVolumeEvaluationListener:
    (ZyLiveVolumeBlock)volumeEvaluationBlock;
- (void)enableAudioVolumeEvaluation:(NSUInteger)intervalMs;
- (int)switchStream:(NSString*)playUrl;
- (NSUInteger)getCurrentRenderPts;
- (void)callExperimentalAPI:(NSString*)jsonStr;
// "prefix_yyyyMMdd_HHmmss.type" in local time ("prefix_yyyyMMdd_HHmmss"
// for an empty type).
- (NSString*)getFileNameByTimeNow:(NSString*)prefix fileType:(NSString*)type;
@end

#endif  // SDK_LIVE_APPLE_ZY_LIVE_PLAYER_H_
