#import "platform/objc/zy_value_classes.h"

@implementation ZyLoginParams

@synthesize sdkAppId = _sdkAppId;
@synthesize userId = _userId;
@synthesize token = _token;
@synthesize password = _password;
@synthesize type = _type;

- (void)dealloc {
  [_userId release];
  [_token release];
  [_password release];
  [super dealloc];
}

@end

@implementation ZyLoginInfo

@synthesize userId = _userId;
@synthesize userAor = _userAor;
@synthesize otherInfo = _otherInfo;

- (void)dealloc {
  [_userId release];
  [_userAor release];
  [_otherInfo release];
  [super dealloc];
}

@end

@implementation ZyStartCallParams

@synthesize to = _to;
@synthesize remark = _remark;
@synthesize uui = _uui;
@synthesize skillGroupId = _skillGroupId;
@synthesize callerPhoneNumber = _callerPhoneNumber;
@synthesize phoneEncodeType = _phoneEncodeType;
@synthesize servingNumberGroupIds = _servingNumberGroupIds;
@synthesize type = _type;

- (void)dealloc {
  [_to release];
  [_remark release];
  [_uui release];
  [_skillGroupId release];
  [_callerPhoneNumber release];
  [_phoneEncodeType release];
  [_servingNumberGroupIds release];
  [super dealloc];
}

@end

@implementation ZySessionInfo

@synthesize sessionID = _sessionID;
@synthesize toUserID = _toUserID;
@synthesize toAor = _toAor;
@synthesize fromUserID = _fromUserID;
@synthesize fromAor = _fromAor;
@synthesize customHeaderJson = _customHeaderJson;
@synthesize sessionDirection = _sessionDirection;

- (void)dealloc {
  [_sessionID release];
  [_toUserID release];
  [_toAor release];
  [_fromUserID release];
  [_fromAor release];
  [_customHeaderJson release];
  [super dealloc];
}

@end

@implementation ZyTransferParams

@synthesize sessionId = _sessionId;

- (void)dealloc {
  [_sessionId release];
  [super dealloc];
}

@end

@implementation ZyQualityInfo

@synthesize userId = _userId;
@synthesize quality = _quality;

- (void)dealloc {
  [_userId release];
  [super dealloc];
}

@end

@implementation ZySpeedTestParams

@synthesize sdkAppId = _sdkAppId;
@synthesize userId = _userId;
@synthesize userSig = _userSig;
@synthesize expectedUpBandwidth = _expectedUpBandwidth;
@synthesize expectedDownBandwidth = _expectedDownBandwidth;

- (void)dealloc {
  [_userId release];
  [_userSig release];
  [super dealloc];
}

@end

@implementation KoraSpeedTestResult

@synthesize success = _success;
@synthesize errMsg = _errMsg;
@synthesize ip = _ip;
@synthesize quality = _quality;
@synthesize upLostRate = _upLostRate;
@synthesize downLostRate = _downLostRate;
@synthesize rtt = _rtt;
@synthesize availableUpBandwidth = _availableUpBandwidth;
@synthesize availableDownBandwidth = _availableDownBandwidth;

- (void)dealloc {
  [_errMsg release];
  [_ip release];
  [super dealloc];
}

@end

@implementation ZyVolumeInfo

@synthesize userId = _userId;
@synthesize volume = _volume;

- (void)dealloc {
  [_userId release];
  [super dealloc];
}

@end

@implementation ZyLocalStatistics

@synthesize width = _width;
@synthesize height = _height;
@synthesize frameRate = _frameRate;
@synthesize videoBitrate = _videoBitrate;
@synthesize audioSampleRate = _audioSampleRate;
@synthesize audioBitrate = _audioBitrate;
@synthesize streamType = _streamType;
@synthesize audioCaptureState = _audioCaptureState;

@end

@implementation ZyRemoteStatistics

@synthesize userId = _userId;
@synthesize audioPacketLoss = _audioPacketLoss;
@synthesize videoPacketLoss = _videoPacketLoss;
@synthesize width = _width;
@synthesize height = _height;
@synthesize frameRate = _frameRate;
@synthesize videoBitrate = _videoBitrate;
@synthesize audioSampleRate = _audioSampleRate;
@synthesize audioBitrate = _audioBitrate;
@synthesize jitterBufferDelay = _jitterBufferDelay;
@synthesize point2PointDelay = _point2PointDelay;
@synthesize audioTotalBlockTime = _audioTotalBlockTime;
@synthesize audioBlockRate = _audioBlockRate;
@synthesize videoTotalBlockTime = _videoTotalBlockTime;
@synthesize videoBlockRate = _videoBlockRate;
@synthesize finalLoss = _finalLoss;
@synthesize streamType = _streamType;

- (void)dealloc {
  [_userId release];
  [super dealloc];
}

@end

@implementation ZyStatistics

@synthesize appCpu = _appCpu;
@synthesize systemCpu = _systemCpu;
@synthesize upLoss = _upLoss;
@synthesize downLoss = _downLoss;
@synthesize rtt = _rtt;
@synthesize gatewayRtt = _gatewayRtt;
@synthesize sentBytes = _sentBytes;
@synthesize receivedBytes = _receivedBytes;
@synthesize localStatisticsArray = _localStatisticsArray;
@synthesize remoteStatisticsArray = _remoteStatisticsArray;

- (void)dealloc {
  [_localStatisticsArray release];
  [_remoteStatisticsArray release];
  [super dealloc];
}

@end
