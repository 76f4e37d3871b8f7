// The second-generation live API's value classes: frames, audio observer
// formats, encoder parameters, statistics, mixing and transcoding
// settings, recording parameters, the log configuration and stream
// entries. Plain values made and read on any one thread at a time; object
// properties are copies unless marked strong.
#ifndef SDK_LIVE_APPLE_V2_ZY_LIVE_DEF_H_
#define SDK_LIVE_APPLE_V2_ZY_LIVE_DEF_H_

#import <Foundation/Foundation.h>

#include "shims/corevideo/cv_pixel_buffer.h"

using CVPixelBufferRef = zy_shim::CVPixelBufferRef;

// Internal definitions and property keys; no members.
@interface V2ZyLiveDefInner : NSObject
@end

@interface V2ZyLiveProperty : NSObject
@end

// One video frame for custom rendering. The pixel buffer is retained while
// the frame holds it.
@interface V2ZyLiveVideoFrame : NSObject {
 @private
  NSInteger _pixelFormat;
  NSInteger _bufferType;
  NSData* _data;
  CVPixelBufferRef _pixelBuffer;
  NSUInteger _width;
  NSUInteger _height;
  NSInteger _rotation;
  unsigned int _textureId;
}
// 1 I420, 2 NV12, 3 BGRA, 0 unknown.
@property(nonatomic) NSInteger pixelFormat;
// 1 pixel buffer, 2 byte data, 0 unknown.
@property(nonatomic) NSInteger bufferType;
@property(nonatomic, strong) NSData* data;
@property(nonatomic) CVPixelBufferRef pixelBuffer;
@property(nonatomic) NSUInteger width;
@property(nonatomic) NSUInteger height;
@property(nonatomic) NSInteger rotation;
@property(nonatomic) unsigned int textureId;
@end

// One block of PCM audio; timestamp in milliseconds.
@interface V2ZyLiveAudioFrame : NSObject {
 @private
  NSData* _data;
  int _sampleRate;
  int _channel;
  NSUInteger _timestamp;
}
@property(nonatomic, strong) NSData* data;
@property(nonatomic) int sampleRate;
@property(nonatomic) int channel;
@property(nonatomic) NSUInteger timestamp;
@end

// What an app asks of an audio data observer; mode 1 is read only.
@interface V2ZyLiveAudioFrameObserverFormat : NSObject {
 @private
  int _sampleRate;
  int _channel;
  int _samplesPerCall;
  NSInteger _mode;
}
@property(nonatomic) int sampleRate;
@property(nonatomic) int channel;
@property(nonatomic) int samplesPerCall;
@property(nonatomic) NSInteger mode;
@end

// Encoder settings; bit rates in kbit/s follow the resolution index.
@interface V2ZyLiveVideoEncoderParam : NSObject {
 @private
  NSInteger _videoResolution;
  NSInteger _videoResolutionMode;
  int _videoFps;
  int _videoBitrate;
  int _minVideoBitrate;
}
@property(nonatomic) NSInteger videoResolution;
@property(nonatomic) NSInteger videoResolutionMode;
@property(nonatomic) int videoFps;
@property(nonatomic) int videoBitrate;
@property(nonatomic) int minVideoBitrate;
- (instancetype)initWith:(NSInteger)resolution;
- (void)configWith:(NSInteger)resolution;
@end

@interface V2ZyLivePusherStatistics : NSObject {
 @private
  NSUInteger _appCpu;
  NSUInteger _systemCpu;
  NSUInteger _width;
  NSUInteger _height;
  NSUInteger _fps;
  NSUInteger _videoBitrate;
  NSUInteger _audioBitrate;
}
@property(nonatomic) NSUInteger appCpu;
@property(nonatomic) NSUInteger systemCpu;
@property(nonatomic) NSUInteger width;
@property(nonatomic) NSUInteger height;
@property(nonatomic) NSUInteger fps;
@property(nonatomic) NSUInteger videoBitrate;
@property(nonatomic) NSUInteger audioBitrate;
@end

@interface V2ZyLivePlayerStatistics : NSObject {
 @private
  NSUInteger _appCpu;
  NSUInteger _systemCpu;
  NSUInteger _width;
  NSUInteger _height;
  NSUInteger _fps;
  NSUInteger _videoBitrate;
  NSUInteger _audioBitrate;
  NSUInteger _audioPacketLoss;
  NSUInteger _videoPacketLoss;
  NSUInteger _jitterBufferDelay;
  NSUInteger _audioTotalBlockTime;
  NSUInteger _audioBlockRate;
  NSUInteger _videoTotalBlockTime;
  NSUInteger _videoBlockRate;
  NSUInteger _rtt;
}
@property(nonatomic) NSUInteger appCpu;
@property(nonatomic) NSUInteger systemCpu;
@property(nonatomic) NSUInteger width;
@property(nonatomic) NSUInteger height;
@property(nonatomic) NSUInteger fps;
@property(nonatomic) NSUInteger videoBitrate;
@property(nonatomic) NSUInteger audioBitrate;
@property(nonatomic) NSUInteger audioPacketLoss;
@property(nonatomic) NSUInteger videoPacketLoss;
@property(nonatomic) NSUInteger jitterBufferDelay;
@property(nonatomic) NSUInteger audioTotalBlockTime;
@property(nonatomic) NSUInteger audioBlockRate;
@property(nonatomic) NSUInteger videoTotalBlockTime;
@property(nonatomic) NSUInteger videoBlockRate;
@property(nonatomic) NSUInteger rtt;
@end

@interface V2ZyLiveMixStream : NSObject {
 @private
  NSString* _userId;
  NSString* _streamId;
  NSInteger _x;
  NSInteger _y;
  NSInteger _width;
  NSInteger _height;
  NSUInteger _zOrder;
  NSInteger _inputType;
}
@property(nonatomic, copy) NSString* userId;
@property(nonatomic, copy) NSString* streamId;
@property(nonatomic) NSInteger x;
@property(nonatomic) NSInteger y;
@property(nonatomic) NSInteger width;
@property(nonatomic) NSInteger height;
@property(nonatomic) NSUInteger zOrder;
@property(nonatomic) NSInteger inputType;
@end

// A copy shares no mix-stream object with its original.
@interface V2ZyLiveTranscodingConfig : NSObject <NSCopying> {
 @private
  NSUInteger _videoWidth;
  NSUInteger _videoHeight;
  NSUInteger _videoBitrate;
  NSUInteger _videoFramerate;
  NSUInteger _videoGOP;
  NSUInteger _backgroundColor;
  NSString* _backgroundImage;
  NSUInteger _audioSampleRate;
  NSUInteger _audioBitrate;
  NSUInteger _audioChannels;
  NSArray* _mixStreams;
  NSString* _outputStreamId;
}
@property(nonatomic) NSUInteger videoWidth;
@property(nonatomic) NSUInteger videoHeight;
@property(nonatomic) NSUInteger videoBitrate;
@property(nonatomic) NSUInteger videoFramerate;
@property(nonatomic) NSUInteger videoGOP;
@property(nonatomic) NSUInteger backgroundColor;
@property(nonatomic, copy) NSString* backgroundImage;
@property(nonatomic) NSUInteger audioSampleRate;
@property(nonatomic) NSUInteger audioBitrate;
@property(nonatomic) NSUInteger audioChannels;
@property(nonatomic, copy) NSArray* mixStreams;
@property(nonatomic, copy) NSString* outputStreamId;
@end

@interface V2ZyLiveLocalRecordingParams : NSObject {
 @private
  NSString* _filePath;
  NSUInteger _recordMode;
  int _interval;
}
@property(nonatomic, copy) NSString* filePath;
@property(nonatomic) NSUInteger recordMode;
@property(nonatomic) int interval;
@end

@interface V2ZyLiveLogConfig : NSObject <NSCopying> {
 @private
  NSInteger _logLevel;
  BOOL _enableObserver;
  BOOL _enableConsole;
  BOOL _enableLogFile;
  NSString* _logPath;
}
@property(nonatomic) NSInteger logLevel;
@property(nonatomic) BOOL enableObserver;
@property(nonatomic) BOOL enableConsole;
@property(nonatomic) BOOL enableLogFile;
@property(nonatomic, copy) NSString* logPath;
@end

@interface V2ZyLiveStreamInfo : NSObject {
 @private
  int _width;
  int _height;
  NSString* _url;
}
@property(nonatomic) int width;
@property(nonatomic) int height;
@property(nonatomic, copy) NSString* url;
@end

#endif  // SDK_LIVE_APPLE_V2_ZY_LIVE_DEF_H_
