#import "sdk/vexa/objc/vexa_cloud_def.h"

@implementation VexaParams

@synthesize sdkAppId = _sdkAppId;
@synthesize userId = _userId;
@synthesize userSig = _userSig;
@synthesize roomId = _roomId;
@synthesize strRoomId = _strRoomId;
@synthesize role = _role;
@synthesize streamId = _streamId;
@synthesize userDefineRecordId = _userDefineRecordId;
@synthesize privateMapKey = _privateMapKey;
@synthesize bussInfo = _bussInfo;

- (instancetype)init {
  if ((self = [super init])) {
    _userId = [@"" copy];
    _userSig = [@"" copy];
    _role = 20;
    _privateMapKey = [@"" copy];
    _bussInfo = [@"" copy];
  }
  return self;
}

- (void)dealloc {
  [_userId release];
  [_userSig release];
  [_strRoomId release];
  [_streamId release];
  [_userDefineRecordId release];
  [_privateMapKey release];
  [_bussInfo release];
  [super dealloc];
}

// Every property through the setters, so the texts are copied again.
- (id)copyWithZone:(NSZone*)zone {
  VexaParams* copy = [[[self class] allocWithZone:zone] init];
  copy.sdkAppId = _sdkAppId;
  copy.userId = _userId;
  copy.userSig = _userSig;
  copy.roomId = _roomId;
  copy.strRoomId = _strRoomId;
  copy.role = _role;
  copy.streamId = _streamId;
  copy.userDefineRecordId = _userDefineRecordId;
  copy.privateMapKey = _privateMapKey;
  copy.bussInfo = _bussInfo;
  return copy;
}
@end

@implementation VexaSwitchRoomConfig

@synthesize roomId = _roomId;
@synthesize strRoomId = _strRoomId;
@synthesize userSig = _userSig;
@synthesize privateMapKey = _privateMapKey;

- (void)dealloc {
  [_strRoomId release];
  [_userSig release];
  [_privateMapKey release];
  [super dealloc];
}

@end

@implementation VexaVideoEncParam

@synthesize videoResolution = _videoResolution;
@synthesize resMode = _resMode;
@synthesize videoFps = _videoFps;
@synthesize videoBitrate = _videoBitrate;
@synthesize minVideoBitrate = _minVideoBitrate;
@synthesize enableAdjustRes = _enableAdjustRes;
@synthesize rcMethod = _rcMethod;
@synthesize gop = _gop;
@synthesize minQP = _minQP;
@synthesize maxQP = _maxQP;
@synthesize codecType = _codecType;

- (instancetype)init {
  if ((self = [super init])) {
    _videoResolution = 108;
    _resMode = 1;
    _videoFps = 15;
    _videoBitrate = 500;
  }
  return self;
}

- (void)dealloc {
  [_gop release];
  [_minQP release];
  [_maxQP release];
  [_codecType release];
  [super dealloc];
}

- (NSString*)description {
  return [NSString
      stringWithFormat:@"resolution: %@, resMode: %@, fps: %@, bitrate: %@, "
                       @"AdjustRes: %@",
                       @(_videoResolution), @(_resMode), @(_videoFps),
                       @(_videoBitrate), @(_enableAdjustRes ? 1 : 0)];
}
@end

@implementation VexaNetworkQosParam

@synthesize preference = _preference;
@synthesize controlMode = _controlMode;

- (instancetype)init {
  if ((self = [super init])) {
    _preference = 2;
    _controlMode = 1;
  }
  return self;
}

@end

@implementation VexaRenderParams

@synthesize rotation = _rotation;
@synthesize fillMode = _fillMode;
@synthesize mirrorType = _mirrorType;

- (NSString*)description {
  return
      [NSString stringWithFormat:@"fillMode: %@, rotation: %@, mirrorType: %@",
                                 @(_fillMode), @(_rotation), @(_mirrorType)];
}
@end

@implementation VexaAudioEffectParam

@synthesize effectId = _effectId;
@synthesize path = _path;
@synthesize loopCount = _loopCount;
@synthesize publish = _publish;
@synthesize volume = _volume;

- (void)dealloc {
  [_path release];
  [super dealloc];
}

- (instancetype)initWith:(int)effectId path:(NSString*)path {
  if ((self = [super init])) {
    _path = [path copy];
    _loopCount = 0;
    _publish = NO;
    _volume = 100;
    _effectId = effectId;
  }
  return self;
}
@end

@implementation VexaAudioRecordingParams

@synthesize filePath = _filePath;
@synthesize recordingContent = _recordingContent;

- (instancetype)init {
  if ((self = [super init])) {
    _recordingContent = 0;
  }
  return self;
}

- (void)dealloc {
  [_filePath release];
  [super dealloc];
}

@end

@implementation VexaLocalRecordingParams

@synthesize filePath = _filePath;
@synthesize recordType = _recordType;
@synthesize interval = _interval;

- (instancetype)init {
  if ((self = [super init])) {
    _recordType = 2;
    _interval = -1;
  }
  return self;
}

- (void)dealloc {
  [_filePath release];
  [super dealloc];
}

@end

@implementation VexaSpeedTestParams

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

// The signature is not shown.
- (NSString*)description {
  return [NSString stringWithFormat:@"sdkAppId: %u, userId: %@, "
                                    @"expectedUpBandwidth: %ld, "
                                    @"expectedDownBandwidth: %ld",
                                    _sdkAppId, _userId,
                                    static_cast<long>(_expectedUpBandwidth),
                                    static_cast<long>(_expectedDownBandwidth)];
}
@end

@implementation VexaAudioFrameDelegateFormat

@synthesize sampleRate = _sampleRate;
@synthesize channels = _channels;
@synthesize samplesPerCall = _samplesPerCall;
@synthesize mode = _mode;

@end

@implementation VexaAudioParallelParams

@synthesize maxCount = _maxCount;
@synthesize includeUsers = _includeUsers;

- (instancetype)init {
  if ((self = [super init])) {
    _maxCount = 0;
    _includeUsers = [[NSArray alloc] init];
  }
  return self;
}

- (void)dealloc {
  [_includeUsers release];
  [super dealloc];
}

@end

@implementation VexaAudioVolumeEvaluateParams

@synthesize interval = _interval;
@synthesize enableVadDetection = _enableVadDetection;
@synthesize enableSpectrumCalculation = _enableSpectrumCalculation;

- (instancetype)init {
  if ((self = [super init])) {
    _interval = 300;
  }
  return self;
}

- (id)copyWithZone:(NSZone*)zone {
  VexaAudioVolumeEvaluateParams* copy =
      [[[self class] allocWithZone:zone] init];
  copy.interval = _interval;
  copy.enableVadDetection = _enableVadDetection;
  copy.enableSpectrumCalculation = _enableSpectrumCalculation;
  return copy;
}
@end

@implementation VexaQualityInfo

@synthesize userId = _userId;
@synthesize quality = _quality;

- (void)dealloc {
  [_userId release];
  [super dealloc];
}

@end

@implementation VexaVolumeInfo

@synthesize userId = _userId;
@synthesize volume = _volume;
@synthesize vad = _vad;
@synthesize spectrumData = _spectrumData;

- (void)dealloc {
  [_userId release];
  [_spectrumData release];
  [super dealloc];
}

// Always of this class; the copy shares the spectrum array.
- (id)copyWithZone:(NSZone*)zone {
  VexaVolumeInfo* copy = [[VexaVolumeInfo alloc] init];
  copy.userId = _userId;
  copy.volume = _volume;
  copy.vad = _vad;
  copy.spectrumData = _spectrumData;
  return copy;
}
@end

@implementation VexaStatistics

@synthesize appCpu = _appCpu;
@synthesize systemCpu = _systemCpu;
@synthesize upLoss = _upLoss;
@synthesize downLoss = _downLoss;
@synthesize rtt = _rtt;
@synthesize gatewayRtt = _gatewayRtt;
@synthesize sentBytes = _sentBytes;
@synthesize receivedBytes = _receivedBytes;
@synthesize localStatistics = _localStatistics;
@synthesize remoteStatistics = _remoteStatistics;

- (void)dealloc {
  [_localStatistics release];
  [_remoteStatistics release];
  [super dealloc];
}

- (NSString*)description {
  return [NSString
      stringWithFormat:@"CPU\tApp: %d%%, Sys: %u%%,  RTT: %u, Receive: %lluB, "
                       @"Sent: %lluB\nLocal: %@, Remote: %@",
                       static_cast<int>(_appCpu), _systemCpu, _rtt,
                       static_cast<unsigned long long>(_receivedBytes),
                       static_cast<unsigned long long>(_sentBytes),
                       _localStatistics, _remoteStatistics];
}
@end

@implementation VexaLocalStatistics

@synthesize width = _width;
@synthesize height = _height;
@synthesize frameRate = _frameRate;
@synthesize videoBitrate = _videoBitrate;
@synthesize audioSampleRate = _audioSampleRate;
@synthesize audioBitrate = _audioBitrate;
@synthesize streamType = _streamType;
@synthesize audioCaptureState = _audioCaptureState;

- (NSString*)description {
  return [NSString stringWithFormat:@"Size: %u x %u, fps: %u, Video: %uKbps, "
                                    @"Audio: %u Hz, %u Kbps, Type: %d",
                                    _width, _height, _frameRate, _videoBitrate,
                                    _audioSampleRate, _audioBitrate,
                                    static_cast<int>(_streamType)];
}
@end

@implementation VexaRemoteStatistics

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
@synthesize remoteNetworkUplinkLoss = _remoteNetworkUplinkLoss;
@synthesize remoteNetworkRTT = _remoteNetworkRTT;
@synthesize streamType = _streamType;

- (void)dealloc {
  [_userId release];
  [super dealloc];
}

- (NSString*)description {
  return [NSString
      stringWithFormat:@"userId: %@, Loss: %u%%, Size: %u x %u, fps: %u, "
                       @"Video: %uKbps, Audio: %u Hz, %u Kbps, jitter: %u ms, "
                       @"p2p delay: %u msAudio block %ums %u%%, Video block "
                       @"%ums %u%%, Type: %d",
                       _userId, _finalLoss, _width, _height, _frameRate,
                       _videoBitrate, _audioSampleRate, _audioBitrate,
                       _jitterBufferDelay, _point2PointDelay,
                       _audioTotalBlockTime, _audioBlockRate,
                       _videoTotalBlockTime, _videoBlockRate,
                       static_cast<int>(_streamType)];
}
@end

@implementation VexaSpeedTestResult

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

- (NSString*)description {
  // The percentages are taken in single precision, then printed.
  const float up = _upLostRate * 100.0f;
  const float down = _downLostRate * 100.0f;
  return [NSString stringWithFormat:@"ip: %@, quality: %ld, upLostRate: "
                                    @"%.2f%%, downLostRate: %.2f%%, rtt: %u",
                                    _ip, static_cast<long>(_quality),
                                    static_cast<double>(up),
                                    static_cast<double>(down), _rtt];
}
@end

@implementation VexaVideoFrame

@synthesize pixelFormat = _pixelFormat;
@synthesize bufferType = _bufferType;
@synthesize pixelBuffer = _pixelBuffer;
@synthesize data = _data;
@synthesize textureId = _textureId;
@synthesize width = _width;
@synthesize height = _height;
@synthesize timestamp = _timestamp;
@synthesize rotation = _rotation;

- (instancetype)init {
  if ((self = [super init])) {
    _pixelFormat = 0;
    _bufferType = 0;
    _pixelBuffer = NULL;
    _data = nil;
    _textureId = 0;
    _width = 0;
    _height = 0;
    _timestamp = 0;
    _rotation = 0;
  }
  return self;
}

- (void)dealloc {
  [_data release];
  [super dealloc];
}

// The pixel buffer is a plain pointer: key-value coding stores it as given,
// without retaining it.
- (void)setValue:(id)value forKey:(NSString*)key {
  if ([key isEqualToString:@"pixelBuffer"]) {
    _pixelBuffer = reinterpret_cast<CVPixelBufferRef>(value);
    return;
  }
  [super setValue:value forKey:key];
}

- (void)setValue:(id)value forUndefinedKey:(NSString*)key {
  if ([key isEqualToString:@"pixelBuffer"])
    return;
  [super setValue:value forUndefinedKey:key];
}
@end

@implementation VexaAudioFrame

@synthesize data = _data;
@synthesize sampleRate = _sampleRate;
@synthesize channels = _channels;
@synthesize timestamp = _timestamp;
@synthesize extraData = _extraData;

- (instancetype)init {
  if ((self = [super init])) {
    _sampleRate = 48000;
    _channels = 1;
    _timestamp = 0;
  }
  return self;
}

- (void)dealloc {
  [_data release];
  [_extraData release];
  [super dealloc];
}

@end

@implementation VexaPublishCDNParam

@synthesize appId = _appId;
@synthesize bizId = _bizId;
@synthesize url = _url;
@synthesize streamId = _streamId;

- (instancetype)init {
  if ((self = [super init])) {
    _appId = 0;
    _bizId = 0;
    _url = [@"" copy];
  }
  return self;
}

- (void)dealloc {
  [_url release];
  [_streamId release];
  [super dealloc];
}

@end

@implementation VexaMixUser

@synthesize userId = _userId;
@synthesize roomID = _roomID;
@synthesize rect = _rect;
@synthesize zOrder = _zOrder;
@synthesize streamType = _streamType;
@synthesize pureAudio = _pureAudio;
@synthesize inputType = _inputType;
@synthesize renderMode = _renderMode;
@synthesize soundLevel = _soundLevel;
@synthesize image = _image;

- (instancetype)init {
  if ((self = [super init])) {
    _userId = [@"" copy];
    _zOrder = 1;
    _streamType = 0;
    _inputType = 0;
    _renderMode = 0;
    _soundLevel = 100;
    _image = [@"" copy];
  }
  return self;
}

- (void)dealloc {
  [_userId release];
  [_roomID release];
  [_image release];
  [super dealloc];
}

@end

@implementation VexaTranscodingConfig

@synthesize mode = _mode;
@synthesize appId = _appId;
@synthesize bizId = _bizId;
@synthesize videoWidth = _videoWidth;
@synthesize videoHeight = _videoHeight;
@synthesize videoBitrate = _videoBitrate;
@synthesize videoFramerate = _videoFramerate;
@synthesize videoGOP = _videoGOP;
@synthesize backgroundColor = _backgroundColor;
@synthesize backgroundImage = _backgroundImage;
@synthesize audioSampleRate = _audioSampleRate;
@synthesize audioBitrate = _audioBitrate;
@synthesize audioChannels = _audioChannels;
@synthesize audioCodec = _audioCodec;
@synthesize mixUsers = _mixUsers;
@synthesize streamId = _streamId;

- (instancetype)init {
  if ((self = [super init])) {
    _mode = 0;
    _appId = 0;
    _bizId = 0;
    _videoWidth = 0;
    _videoHeight = 0;
    _videoBitrate = 0;
    _videoFramerate = 15;
    _videoGOP = 2;
    _backgroundColor = 0;
    _backgroundImage = [@"" copy];
    _audioSampleRate = 48000;
    _audioBitrate = 64;
    _audioChannels = 1;
    _audioCodec = 0;
    _mixUsers = [[NSArray alloc] init];
    _streamId = [@"" copy];
  }
  return self;
}

- (void)dealloc {
  [_backgroundImage release];
  [_mixUsers release];
  [_streamId release];
  [super dealloc];
}

@end

@implementation VexaUser

@synthesize userId = _userId;
@synthesize intRoomId = _intRoomId;
@synthesize strRoomId = _strRoomId;

- (instancetype)init {
  if ((self = [super init])) {
    _userId = [@"" copy];
    _intRoomId = 0;
    _strRoomId = [@"" copy];
  }
  return self;
}

- (void)dealloc {
  [_userId release];
  [_strRoomId release];
  [super dealloc];
}

- (id)copyWithZone:(NSZone*)zone {
  VexaUser* copy = [[[self class] allocWithZone:zone] init];
  copy.userId = _userId;
  copy.intRoomId = _intRoomId;
  copy.strRoomId = _strRoomId;
  return copy;
}
@end

@implementation VexaPublishCdnUrl

@synthesize rtmpUrl = _rtmpUrl;
@synthesize isInternalLine = _isInternalLine;

- (instancetype)init {
  if ((self = [super init])) {
    _rtmpUrl = [@"" copy];
    _isInternalLine = YES;
  }
  return self;
}

- (void)dealloc {
  [_rtmpUrl release];
  [super dealloc];
}

- (id)copyWithZone:(NSZone*)zone {
  VexaPublishCdnUrl* copy = [[[self class] allocWithZone:zone] init];
  copy.rtmpUrl = _rtmpUrl;
  copy.isInternalLine = _isInternalLine;
  return copy;
}
@end

@implementation VexaPublishTarget

@synthesize mode = _mode;
@synthesize cdnUrlList = _cdnUrlList;
@synthesize mixStreamIdentity = _mixStreamIdentity;

- (instancetype)init {
  if ((self = [super init])) {
    _mode = 0;
    _cdnUrlList = [[NSArray alloc] init];
    _mixStreamIdentity = [[VexaUser alloc] init];
  }
  return self;
}

- (void)dealloc {
  [_cdnUrlList release];
  [_mixStreamIdentity release];
  [super dealloc];
}

@end

@implementation VexaVideoLayout

@synthesize rect = _rect;
@synthesize zOrder = _zOrder;
@synthesize fillMode = _fillMode;
@synthesize backgroundColor = _backgroundColor;
@synthesize placeHolderImage = _placeHolderImage;
@synthesize fixedVideoUser = _fixedVideoUser;
@synthesize fixedVideoStreamType = _fixedVideoStreamType;

- (instancetype)init {
  if ((self = [super init])) {
    _zOrder = 0;
    _fillMode = 0;
    _backgroundColor = 0;
    _placeHolderImage = [@"" copy];
    _fixedVideoUser = [[VexaUser alloc] init];
    _fixedVideoStreamType = 0;
  }
  return self;
}

- (void)dealloc {
  [_placeHolderImage release];
  [_fixedVideoUser release];
  [super dealloc];
}

- (id)copyWithZone:(NSZone*)zone {
  VexaVideoLayout* copy = [[[self class] allocWithZone:zone] init];
  copy.rect = _rect;
  copy.zOrder = _zOrder;
  copy.fillMode = _fillMode;
  copy.backgroundColor = _backgroundColor;
  copy.placeHolderImage = _placeHolderImage;
  copy.fixedVideoUser = [[_fixedVideoUser copyWithZone:zone] autorelease];
  copy.fixedVideoStreamType = _fixedVideoStreamType;
  return copy;
}
@end

@implementation VexaWatermark

@synthesize watermarkUrl = _watermarkUrl;
@synthesize rect = _rect;
@synthesize zOrder = _zOrder;

- (instancetype)init {
  if ((self = [super init])) {
    _watermarkUrl = [@"" copy];
    _zOrder = 0;
  }
  return self;
}

- (void)dealloc {
  [_watermarkUrl release];
  [super dealloc];
}

- (id)copyWithZone:(NSZone*)zone {
  VexaWatermark* copy = [[[self class] allocWithZone:zone] init];
  copy.watermarkUrl = _watermarkUrl;
  copy.rect = _rect;
  copy.zOrder = _zOrder;
  return copy;
}
@end

@implementation VexaStreamEncoderParam

@synthesize videoEncodedWidth = _videoEncodedWidth;
@synthesize videoEncodedHeight = _videoEncodedHeight;
@synthesize videoEncodedFPS = _videoEncodedFPS;
@synthesize videoEncodedGOP = _videoEncodedGOP;
@synthesize videoEncodedKbps = _videoEncodedKbps;
@synthesize audioEncodedSampleRate = _audioEncodedSampleRate;
@synthesize audioEncodedChannelNum = _audioEncodedChannelNum;
@synthesize audioEncodedKbps = _audioEncodedKbps;
@synthesize audioEncodedCodecType = _audioEncodedCodecType;

- (instancetype)init {
  if ((self = [super init])) {
    _videoEncodedWidth = 0;
    _videoEncodedHeight = 0;
    _videoEncodedFPS = 0;
    _videoEncodedGOP = 0;
    _videoEncodedKbps = 0;
    _audioEncodedSampleRate = 0;
    _audioEncodedChannelNum = 0;
    _audioEncodedKbps = 0;
    _audioEncodedCodecType = 0;
  }
  return self;
}

@end

@implementation VexaStreamMixingConfig

@synthesize backgroundColor = _backgroundColor;
@synthesize backgroundImage = _backgroundImage;
@synthesize videoLayoutList = _videoLayoutList;
@synthesize audioMixUserList = _audioMixUserList;
@synthesize watermarkList = _watermarkList;

- (instancetype)init {
  if ((self = [super init])) {
    _backgroundColor = 0;
    _backgroundImage = [@"" copy];
    _videoLayoutList = [[NSArray alloc] init];
    _audioMixUserList = [[NSArray alloc] init];
    _watermarkList = [[NSArray alloc] init];
  }
  return self;
}

- (void)dealloc {
  [_backgroundImage release];
  [_videoLayoutList release];
  [_audioMixUserList release];
  [_watermarkList release];
  [super dealloc];
}

@end
