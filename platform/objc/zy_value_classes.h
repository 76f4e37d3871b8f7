// The value classes of the workstation's Objective-C face: parameters going
// in and results and event data coming out. Plain data: synthesized
// properties over explicit instance variables, no behaviour of their own.
// Texts are copied, arrays retained (manual reference counting); a new
// object holds zero, NO and nil. Made and read on any thread, not shared
// between threads while being changed.
#ifndef PLATFORM_OBJC_ZY_VALUE_CLASSES_H_
#define PLATFORM_OBJC_ZY_VALUE_CLASSES_H_

#import <Foundation/Foundation.h>

// In; read by KoraWorkstation's login.
@interface ZyLoginParams : NSObject {
 @private
  unsigned int _sdkAppId;
  NSString* _userId;
  NSString* _token;
  NSString* _password;
  NSInteger _type;
}
@property(nonatomic) unsigned int sdkAppId;
@property(nonatomic, copy) NSString* userId;
@property(nonatomic, copy) NSString* token;
@property(nonatomic, copy) NSString* password;
@property(nonatomic) NSInteger type;
@end

// Out; the log-in result.
@interface ZyLoginInfo : NSObject {
 @private
  NSString* _userId;
  NSString* _userAor;
  NSString* _otherInfo;
}
@property(nonatomic, copy) NSString* userId;
@property(nonatomic, copy) NSString* userAor;
@property(nonatomic, copy) NSString* otherInfo;
@end

// In; read by KoraWorkstation's call.
@interface ZyStartCallParams : NSObject {
 @private
  NSString* _to;
  NSString* _remark;
  NSString* _uui;
  NSString* _skillGroupId;
  NSString* _callerPhoneNumber;
  NSString* _phoneEncodeType;
  NSArray* _servingNumberGroupIds;
  NSInteger _type;
}
@property(nonatomic, copy) NSString* to;
@property(nonatomic, copy) NSString* remark;
@property(nonatomic, copy) NSString* uui;
@property(nonatomic, copy) NSString* skillGroupId;
@property(nonatomic, copy) NSString* callerPhoneNumber;
@property(nonatomic, copy) NSString* phoneEncodeType;
@property(nonatomic, strong) NSArray* servingNumberGroupIds;
@property(nonatomic) NSInteger type;
@end

// Out; a new session.
@interface ZySessionInfo : NSObject {
 @private
  NSString* _sessionID;
  NSString* _toUserID;
  NSString* _toAor;
  NSString* _fromUserID;
  NSString* _fromAor;
  NSString* _customHeaderJson;
  NSInteger _sessionDirection;
}
@property(nonatomic, copy) NSString* sessionID;
@property(nonatomic, copy) NSString* toUserID;
@property(nonatomic, copy) NSString* toAor;
@property(nonatomic, copy) NSString* fromUserID;
@property(nonatomic, copy) NSString* fromAor;
@property(nonatomic, copy) NSString* customHeaderJson;
@property(nonatomic) NSInteger sessionDirection;
@end

// No operation takes it yet.
@interface ZyTransferParams : NSObject {
 @private
  NSString* _sessionId;
}
@property(nonatomic, copy) NSString* sessionId;
@end

// Out; one network-quality rating.
@interface ZyQualityInfo : NSObject {
 @private
  NSString* _userId;
  NSInteger _quality;
}
@property(nonatomic, copy) NSString* userId;
@property(nonatomic) NSInteger quality;
@end

// No operation takes it yet.
@interface ZySpeedTestParams : NSObject {
 @private
  unsigned int _sdkAppId;
  NSString* _userId;
  NSString* _userSig;
  unsigned int _expectedUpBandwidth;
  unsigned int _expectedDownBandwidth;
}
@property(nonatomic) unsigned int sdkAppId;
@property(nonatomic, copy) NSString* userId;
@property(nonatomic, copy) NSString* userSig;
@property(nonatomic) unsigned int expectedUpBandwidth;
@property(nonatomic) unsigned int expectedDownBandwidth;
@end

// No operation returns it yet.
@interface KoraSpeedTestResult : NSObject {
 @private
  BOOL _success;
  NSString* _errMsg;
  NSString* _ip;
  NSInteger _quality;
  float _upLostRate;
  float _downLostRate;
  unsigned int _rtt;
  unsigned int _availableUpBandwidth;
  unsigned int _availableDownBandwidth;
}
@property(nonatomic) BOOL success;
@property(nonatomic, copy) NSString* errMsg;
@property(nonatomic, copy) NSString* ip;
@property(nonatomic) NSInteger quality;
@property(nonatomic) float upLostRate;
@property(nonatomic) float downLostRate;
@property(nonatomic) unsigned int rtt;
@property(nonatomic) unsigned int availableUpBandwidth;
@property(nonatomic) unsigned int availableDownBandwidth;
@end

// Volumes do not reach delegates, so nothing makes it.
@interface ZyVolumeInfo : NSObject {
 @private
  NSString* _userId;
  unsigned int _volume;
}
@property(nonatomic, copy) NSString* userId;
@property(nonatomic) unsigned int volume;
@end

// Out; one local stream of ZyStatistics.
@interface ZyLocalStatistics : NSObject {
 @private
  unsigned int _width;
  unsigned int _height;
  unsigned int _frameRate;
  unsigned int _videoBitrate;
  unsigned int _audioSampleRate;
  unsigned int _audioBitrate;
  NSInteger _streamType;
  unsigned int _audioCaptureState;
}
@property(nonatomic) unsigned int width;
@property(nonatomic) unsigned int height;
@property(nonatomic) unsigned int frameRate;
@property(nonatomic) unsigned int videoBitrate;
@property(nonatomic) unsigned int audioSampleRate;
@property(nonatomic) unsigned int audioBitrate;
@property(nonatomic) NSInteger streamType;
@property(nonatomic) unsigned int audioCaptureState;
@end

// Out; one remote stream of ZyStatistics.
@interface ZyRemoteStatistics : NSObject {
 @private
  NSString* _userId;
  unsigned int _audioPacketLoss;
  unsigned int _videoPacketLoss;
  unsigned int _width;
  unsigned int _height;
  unsigned int _frameRate;
  unsigned int _videoBitrate;
  unsigned int _audioSampleRate;
  unsigned int _audioBitrate;
  unsigned int _jitterBufferDelay;
  unsigned int _point2PointDelay;
  unsigned int _audioTotalBlockTime;
  unsigned int _audioBlockRate;
  unsigned int _videoTotalBlockTime;
  unsigned int _videoBlockRate;
  unsigned int _finalLoss;
  NSInteger _streamType;
}
@property(nonatomic, copy) NSString* userId;
@property(nonatomic) unsigned int audioPacketLoss;
@property(nonatomic) unsigned int videoPacketLoss;
@property(nonatomic) unsigned int width;
@property(nonatomic) unsigned int height;
@property(nonatomic) unsigned int frameRate;
@property(nonatomic) unsigned int videoBitrate;
@property(nonatomic) unsigned int audioSampleRate;
@property(nonatomic) unsigned int audioBitrate;
@property(nonatomic) unsigned int jitterBufferDelay;
@property(nonatomic) unsigned int point2PointDelay;
@property(nonatomic) unsigned int audioTotalBlockTime;
@property(nonatomic) unsigned int audioBlockRate;
@property(nonatomic) unsigned int videoTotalBlockTime;
@property(nonatomic) unsigned int videoBlockRate;
@property(nonatomic) unsigned int finalLoss;
@property(nonatomic) NSInteger streamType;
@end

// Out; the room's statistics.
@interface ZyStatistics : NSObject {
 @private
  unsigned int _appCpu;
  unsigned int _systemCpu;
  unsigned int _upLoss;
  unsigned int _downLoss;
  unsigned int _rtt;
  unsigned int _gatewayRtt;
  unsigned int _sentBytes;
  unsigned int _receivedBytes;
  NSArray* _localStatisticsArray;
  NSArray* _remoteStatisticsArray;
}
@property(nonatomic) unsigned int appCpu;
@property(nonatomic) unsigned int systemCpu;
@property(nonatomic) unsigned int upLoss;
@property(nonatomic) unsigned int downLoss;
@property(nonatomic) unsigned int rtt;
@property(nonatomic) unsigned int gatewayRtt;
@property(nonatomic) unsigned int sentBytes;
@property(nonatomic) unsigned int receivedBytes;
@property(nonatomic, strong) NSArray* localStatisticsArray;
@property(nonatomic, strong) NSArray* remoteStatisticsArray;
@end

#endif  // PLATFORM_OBJC_ZY_VALUE_CLASSES_H_
