// The public value classes of the room API's Objective-C face: the
// parameters an app fills in and passes to VexaCloud, and the statistics,
// events and frames the callback adapter fills in for the delegates.
//
// Plain data under manual reference counting: properties marked copy keep
// an immutable copy (an array's elements are shared), strong ones keep the
// object given; setters check nothing (the conversions decide what a value
// means). Only the defaults the initialisers set differ from zero, NO and
// nil. An object is filled on one thread and then handed on.
#ifndef SDK_VEXA_OBJC_VEXA_CLOUD_DEF_H_
#define SDK_VEXA_OBJC_VEXA_CLOUD_DEF_H_

#import <Foundation/Foundation.h>

#include <stdint.h>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/uikit/cg_geometry.h"

#if !defined(__APPLE__)
typedef uint32_t UInt32;
#endif
using CGFloat = zy_shim::CGFloat;
using CGPoint = zy_shim::CGPoint;
using CGRect = zy_shim::CGRect;
using CGSize = zy_shim::CGSize;
using CVPixelBufferRef = zy_shim::CVPixelBufferRef;

// Entering a room.
@interface VexaParams : NSObject {
 @private
  UInt32 _sdkAppId;
  NSString* _userId;
  NSString* _userSig;
  UInt32 _roomId;
  NSString* _strRoomId;
  NSInteger _role;
  NSString* _streamId;
  NSString* _userDefineRecordId;
  NSString* _privateMapKey;
  NSString* _bussInfo;
}
@property(nonatomic) UInt32 sdkAppId;
@property(nonatomic, copy) NSString* userId;
@property(nonatomic, copy) NSString* userSig;
@property(nonatomic) UInt32 roomId;
@property(nonatomic, copy) NSString* strRoomId;
@property(nonatomic) NSInteger role;
@property(nonatomic, copy) NSString* streamId;
@property(nonatomic, copy) NSString* userDefineRecordId;
@property(nonatomic, copy) NSString* privateMapKey;
@property(nonatomic, copy) NSString* bussInfo;
- (id)copyWithZone:(NSZone*)zone;
@end

// Switching to another room while staying connected.
@interface VexaSwitchRoomConfig : NSObject {
 @private
  UInt32 _roomId;
  NSString* _strRoomId;
  NSString* _userSig;
  NSString* _privateMapKey;
}
@property(nonatomic) UInt32 roomId;
@property(nonatomic, copy) NSString* strRoomId;
@property(nonatomic, copy) NSString* userSig;
@property(nonatomic, copy) NSString* privateMapKey;
@end

// Video encoder parameters.
@interface VexaVideoEncParam : NSObject {
 @private
  NSInteger _videoResolution;
  NSInteger _resMode;
  int _videoFps;
  int _videoBitrate;
  int _minVideoBitrate;
  BOOL _enableAdjustRes;
  int _rcMethod;
  NSNumber* _gop;
  NSNumber* _minQP;
  NSNumber* _maxQP;
  NSNumber* _codecType;
}
@property(nonatomic) NSInteger videoResolution;
@property(nonatomic) NSInteger resMode;
@property(nonatomic) int videoFps;
@property(nonatomic) int videoBitrate;
@property(nonatomic) int minVideoBitrate;
@property(nonatomic) BOOL enableAdjustRes;
@end

// Set by no caller of the system; read by the encoder conversion.
@interface VexaVideoEncParam ()
@property(nonatomic) int rcMethod;
@property(nonatomic, strong) NSNumber* gop;
@property(nonatomic, strong) NSNumber* minQP;
@property(nonatomic, strong) NSNumber* maxQP;
@property(nonatomic, strong) NSNumber* codecType;
@end

// Network QoS preference.
@interface VexaNetworkQosParam : NSObject {
 @private
  NSInteger _preference;
  NSInteger _controlMode;
}
@property(nonatomic) NSInteger preference;
@property(nonatomic) NSInteger controlMode;
@end

// Local or remote rendering.
@interface VexaRenderParams : NSObject {
 @private
  NSInteger _rotation;
  NSInteger _fillMode;
  NSUInteger _mirrorType;
}
@property(nonatomic) NSInteger rotation;
@property(nonatomic) NSInteger fillMode;
@property(nonatomic) NSUInteger mirrorType;
@end

// One sound effect.
@interface VexaAudioEffectParam : NSObject {
 @private
  int _effectId;
  NSString* _path;
  int _loopCount;
  BOOL _publish;
  int _volume;
}
@property(nonatomic) int effectId;
@property(nonatomic, copy) NSString* path;
@property(nonatomic) int loopCount;
@property(nonatomic) BOOL publish;
@property(nonatomic) int volume;
- (instancetype)initWith:(int)effectId path:(NSString*)path;
@end

// Recording the call audio to a file.
@interface VexaAudioRecordingParams : NSObject {
 @private
  NSString* _filePath;
  NSUInteger _recordingContent;
}
@property(nonatomic, strong) NSString* filePath;
@property(nonatomic) NSUInteger recordingContent;
@end

// Recording audio and video locally.
@interface VexaLocalRecordingParams : NSObject {
 @private
  NSString* _filePath;
  NSUInteger _recordType;
  int _interval;
}
@property(nonatomic, copy) NSString* filePath;
@property(nonatomic) NSUInteger recordType;
@property(nonatomic) int interval;
@end

// The network speed test.
@interface VexaSpeedTestParams : NSObject {
 @private
  UInt32 _sdkAppId;
  NSString* _userId;
  NSString* _userSig;
  NSInteger _expectedUpBandwidth;
  NSInteger _expectedDownBandwidth;
}
@property(nonatomic) UInt32 sdkAppId;
@property(nonatomic, copy) NSString* userId;
@property(nonatomic, copy) NSString* userSig;
@property(nonatomic) NSInteger expectedUpBandwidth;
@property(nonatomic) NSInteger expectedDownBandwidth;
@end

// The format of raw-audio callbacks.
@interface VexaAudioFrameDelegateFormat : NSObject {
 @private
  NSInteger _sampleRate;
  int _channels;
  int _samplesPerCall;
  NSInteger _mode;
}
@property(nonatomic) NSInteger sampleRate;
@property(nonatomic) int channels;
@property(nonatomic) int samplesPerCall;
@property(nonatomic) NSInteger mode;
@end

// Parallel playback of remote users.
@interface VexaAudioParallelParams : NSObject {
 @private
  UInt32 _maxCount;
  NSArray* _includeUsers;
}
@property(nonatomic) UInt32 maxCount;
@property(nonatomic, strong) NSArray* includeUsers;
@end

// Volume evaluation.
@interface VexaAudioVolumeEvaluateParams : NSObject <NSCopying> {
 @private
  NSUInteger _interval;
  BOOL _enableVadDetection;
  BOOL _enableSpectrumCalculation;
}
@property(nonatomic) NSUInteger interval;
@property(nonatomic) BOOL enableVadDetection;
@property(nonatomic) BOOL enableSpectrumCalculation;
@end

// Network quality of one user; nil user id for the local user.
@interface VexaQualityInfo : NSObject {
 @private
  NSString* _userId;
  NSInteger _quality;
}
@property(nonatomic, copy) NSString* userId;
@property(nonatomic) NSInteger quality;
@end

// Voice volume of one user; nil user id for the local user.
@interface VexaVolumeInfo : NSObject {
 @private
  NSString* _userId;
  NSUInteger _volume;
  NSInteger _vad;
  NSArray* _spectrumData;
}
@property(nonatomic, copy) NSString* userId;
@property(nonatomic) NSUInteger volume;
@property(nonatomic) NSInteger vad;
@property(nonatomic, strong) NSArray* spectrumData;
- (id)copyWithZone:(NSZone*)zone;
@end

// One statistics report.
@interface VexaStatistics : NSObject {
 @private
  UInt32 _appCpu;
  UInt32 _systemCpu;
  UInt32 _upLoss;
  UInt32 _downLoss;
  UInt32 _rtt;
  UInt32 _gatewayRtt;
  uint64_t _sentBytes;
  uint64_t _receivedBytes;
  NSArray* _localStatistics;
  NSArray* _remoteStatistics;
}
@property(nonatomic) UInt32 appCpu;
@property(nonatomic) UInt32 systemCpu;
@property(nonatomic) UInt32 upLoss;
@property(nonatomic) UInt32 downLoss;
@property(nonatomic) UInt32 rtt;
@property(nonatomic) UInt32 gatewayRtt;
@property(nonatomic) uint64_t sentBytes;
@property(nonatomic) uint64_t receivedBytes;
@property(nonatomic, strong) NSArray* localStatistics;
@property(nonatomic, strong) NSArray* remoteStatistics;
@end

// Statistics of one local stream.
@interface VexaLocalStatistics : NSObject {
 @private
  UInt32 _width;
  UInt32 _height;
  UInt32 _frameRate;
  UInt32 _videoBitrate;
  UInt32 _audioSampleRate;
  UInt32 _audioBitrate;
  NSInteger _streamType;
  UInt32 _audioCaptureState;
}
@property(nonatomic) UInt32 width;
@property(nonatomic) UInt32 height;
@property(nonatomic) UInt32 frameRate;
@property(nonatomic) UInt32 videoBitrate;
@property(nonatomic) UInt32 audioSampleRate;
@property(nonatomic) UInt32 audioBitrate;
@property(nonatomic) NSInteger streamType;
@property(nonatomic) UInt32 audioCaptureState;
@end

// Statistics of one remote stream.
@interface VexaRemoteStatistics : NSObject {
 @private
  NSString* _userId;
  UInt32 _audioPacketLoss;
  UInt32 _videoPacketLoss;
  UInt32 _width;
  UInt32 _height;
  UInt32 _frameRate;
  UInt32 _videoBitrate;
  UInt32 _audioSampleRate;
  UInt32 _audioBitrate;
  UInt32 _jitterBufferDelay;
  UInt32 _point2PointDelay;
  UInt32 _audioTotalBlockTime;
  UInt32 _audioBlockRate;
  UInt32 _videoTotalBlockTime;
  UInt32 _videoBlockRate;
  UInt32 _finalLoss;
  UInt32 _remoteNetworkUplinkLoss;
  UInt32 _remoteNetworkRTT;
  NSInteger _streamType;
}
@property(nonatomic, strong) NSString* userId;
@property(nonatomic) UInt32 audioPacketLoss;
@property(nonatomic) UInt32 videoPacketLoss;
@property(nonatomic) UInt32 width;
@property(nonatomic) UInt32 height;
@property(nonatomic) UInt32 frameRate;
@property(nonatomic) UInt32 videoBitrate;
@property(nonatomic) UInt32 audioSampleRate;
@property(nonatomic) UInt32 audioBitrate;
@property(nonatomic) UInt32 jitterBufferDelay;
@property(nonatomic) UInt32 point2PointDelay;
@property(nonatomic) UInt32 audioTotalBlockTime;
@property(nonatomic) UInt32 audioBlockRate;
@property(nonatomic) UInt32 videoTotalBlockTime;
@property(nonatomic) UInt32 videoBlockRate;
@property(nonatomic) UInt32 finalLoss;
@property(nonatomic) UInt32 remoteNetworkUplinkLoss;
@property(nonatomic) UInt32 remoteNetworkRTT;
@property(nonatomic) NSInteger streamType;
@end

// One speed-test result.
@interface VexaSpeedTestResult : NSObject {
 @private
  BOOL _success;
  NSString* _errMsg;
  NSString* _ip;
  NSInteger _quality;
  float _upLostRate;
  float _downLostRate;
  UInt32 _rtt;
  NSInteger _availableUpBandwidth;
  NSInteger _availableDownBandwidth;
}
@property(nonatomic) BOOL success;
@property(nonatomic, copy) NSString* errMsg;
@property(nonatomic, copy) NSString* ip;
@property(nonatomic) NSInteger quality;
@property(nonatomic) float upLostRate;
@property(nonatomic) float downLostRate;
@property(nonatomic) UInt32 rtt;
@property(nonatomic) NSInteger availableUpBandwidth;
@property(nonatomic) NSInteger availableDownBandwidth;
@end

// One raw video frame. The pixel buffer is not retained.
@interface VexaVideoFrame : NSObject {
 @private
  NSInteger _pixelFormat;
  NSInteger _bufferType;
  CVPixelBufferRef _pixelBuffer;
  NSData* _data;
  UInt32 _textureId;
  UInt32 _width;
  UInt32 _height;
  uint64_t _timestamp;
  NSInteger _rotation;
}
@property(nonatomic) NSInteger pixelFormat;
@property(nonatomic) NSInteger bufferType;
@property(nonatomic) CVPixelBufferRef pixelBuffer;
@property(nonatomic, strong) NSData* data;
@property(nonatomic) UInt32 textureId;
@property(nonatomic) UInt32 width;
@property(nonatomic) UInt32 height;
@property(nonatomic) uint64_t timestamp;
@property(nonatomic) NSInteger rotation;
@end

// One block of PCM audio.
@interface VexaAudioFrame : NSObject {
 @private
  NSData* _data;
  NSInteger _sampleRate;
  int _channels;
  uint64_t _timestamp;
  NSData* _extraData;
}
@property(nonatomic, strong) NSData* data;
@property(nonatomic) NSInteger sampleRate;
@property(nonatomic) int channels;
@property(nonatomic) uint64_t timestamp;
@property(nonatomic, strong) NSData* extraData;
@end

// Relaying to an outside CDN.
@interface VexaPublishCDNParam : NSObject {
 @private
  int _appId;
  int _bizId;
  NSString* _url;
  NSString* _streamId;
}
@property(nonatomic) int appId;
@property(nonatomic) int bizId;
@property(nonatomic, strong) NSString* url;
@property(nonatomic, strong) NSString* streamId;
@end

// One user in a cloud mix.
@interface VexaMixUser : NSObject {
 @private
  NSString* _userId;
  NSString* _roomID;
  CGRect _rect;
  int _zOrder;
  NSInteger _streamType;
  BOOL _pureAudio;
  NSUInteger _inputType;
  int _renderMode;
  int _soundLevel;
  NSString* _image;
}
@property(nonatomic, copy) NSString* userId;
@property(nonatomic, copy) NSString* roomID;
@property(nonatomic) CGRect rect;
@property(nonatomic) int zOrder;
@property(nonatomic) NSInteger streamType;
@property(nonatomic) BOOL pureAudio;
@property(nonatomic) NSUInteger inputType;
@property(nonatomic) int renderMode;
@property(nonatomic) int soundLevel;
@property(nonatomic, copy) NSString* image;
@end

// A cloud mix.
@interface VexaTranscodingConfig : NSObject {
 @private
  NSInteger _mode;
  int _appId;
  int _bizId;
  int _videoWidth;
  int _videoHeight;
  int _videoBitrate;
  int _videoFramerate;
  int _videoGOP;
  int _backgroundColor;
  NSString* _backgroundImage;
  int _audioSampleRate;
  int _audioBitrate;
  int _audioChannels;
  int _audioCodec;
  NSArray* _mixUsers;
  NSString* _streamId;
}
@property(nonatomic) NSInteger mode;
@property(nonatomic) int appId;
@property(nonatomic) int bizId;
@property(nonatomic) int videoWidth;
@property(nonatomic) int videoHeight;
@property(nonatomic) int videoBitrate;
@property(nonatomic) int videoFramerate;
@property(nonatomic) int videoGOP;
@property(nonatomic) int backgroundColor;
@property(nonatomic, copy) NSString* backgroundImage;
@property(nonatomic) int audioSampleRate;
@property(nonatomic) int audioBitrate;
@property(nonatomic) int audioChannels;
@property(nonatomic) int audioCodec;
@property(nonatomic, copy) NSArray* mixUsers;
@property(nonatomic, copy) NSString* streamId;
@end

// A user identity.
@interface VexaUser : NSObject <NSCopying> {
 @private
  NSString* _userId;
  UInt32 _intRoomId;
  NSString* _strRoomId;
}
@property(nonatomic, copy) NSString* userId;
@property(nonatomic) UInt32 intRoomId;
@property(nonatomic, copy) NSString* strRoomId;
@end

// One push address.
@interface VexaPublishCdnUrl : NSObject <NSCopying> {
 @private
  NSString* _rtmpUrl;
  BOOL _isInternalLine;
}
@property(nonatomic, copy) NSString* rtmpUrl;
@property(nonatomic) BOOL isInternalLine;
@end

// Where a publishing task goes.
@interface VexaPublishTarget : NSObject {
 @private
  NSUInteger _mode;
  NSArray* _cdnUrlList;
  VexaUser* _mixStreamIdentity;
}
@property(nonatomic) NSUInteger mode;
@property(nonatomic, copy) NSArray* cdnUrlList;
@property(nonatomic, copy) VexaUser* mixStreamIdentity;
@end

// One picture of a mix.
@interface VexaVideoLayout : NSObject <NSCopying> {
 @private
  CGRect _rect;
  int _zOrder;
  NSInteger _fillMode;
  int _backgroundColor;
  NSString* _placeHolderImage;
  VexaUser* _fixedVideoUser;
  NSInteger _fixedVideoStreamType;
}
@property(nonatomic) CGRect rect;
@property(nonatomic) int zOrder;
@property(nonatomic) NSInteger fillMode;
@property(nonatomic) int backgroundColor;
@property(nonatomic, copy) NSString* placeHolderImage;
@property(nonatomic, copy) VexaUser* fixedVideoUser;
@property(nonatomic) NSInteger fixedVideoStreamType;
@end

// One watermark of a mix.
@interface VexaWatermark : NSObject <NSCopying> {
 @private
  NSString* _watermarkUrl;
  CGRect _rect;
  int _zOrder;
}
@property(nonatomic, copy) NSString* watermarkUrl;
@property(nonatomic) CGRect rect;
@property(nonatomic) int zOrder;
@end

// Encoding of a published or mixed stream.
@interface VexaStreamEncoderParam : NSObject {
 @private
  int _videoEncodedWidth;
  int _videoEncodedHeight;
  int _videoEncodedFPS;
  int _videoEncodedGOP;
  int _videoEncodedKbps;
  int _audioEncodedSampleRate;
  int _audioEncodedChannelNum;
  int _audioEncodedKbps;
  int _audioEncodedCodecType;
}
@property(nonatomic) int videoEncodedWidth;
@property(nonatomic) int videoEncodedHeight;
@property(nonatomic) int videoEncodedFPS;
@property(nonatomic) int videoEncodedGOP;
@property(nonatomic) int videoEncodedKbps;
@property(nonatomic) int audioEncodedSampleRate;
@property(nonatomic) int audioEncodedChannelNum;
@property(nonatomic) int audioEncodedKbps;
@property(nonatomic) int audioEncodedCodecType;
@end

// The layout of a mix.
@interface VexaStreamMixingConfig : NSObject {
 @private
  int _backgroundColor;
  NSString* _backgroundImage;
  NSArray* _videoLayoutList;
  NSArray* _audioMixUserList;
  NSArray* _watermarkList;
}
@property(nonatomic) int backgroundColor;
@property(nonatomic, copy) NSString* backgroundImage;
@property(nonatomic, copy) NSArray* videoLayoutList;
@property(nonatomic, copy) NSArray* audioMixUserList;
@property(nonatomic, copy) NSArray* watermarkList;
@end

#endif  // SDK_VEXA_OBJC_VEXA_CLOUD_DEF_H_
