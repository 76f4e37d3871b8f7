#import "sdk/live/apple/v2_zy_live_def.h"

@implementation V2ZyLiveDefInner
@end

@implementation V2ZyLiveProperty
@end

@implementation V2ZyLiveVideoFrame

@synthesize pixelFormat = _pixelFormat;
@synthesize bufferType = _bufferType;
@synthesize data = _data;
@synthesize width = _width;
@synthesize height = _height;
@synthesize rotation = _rotation;
@synthesize textureId = _textureId;

- (void)dealloc {
  [_data release];
  if (_pixelBuffer)
    zy_shim::CVPixelBufferRelease(_pixelBuffer);
  [super dealloc];
}

- (CVPixelBufferRef)pixelBuffer {
  return _pixelBuffer;
}

- (void)setPixelBuffer:(CVPixelBufferRef)pixelBuffer {
  if (pixelBuffer == _pixelBuffer)
    return;
  if (_pixelBuffer)
    zy_shim::CVPixelBufferRelease(_pixelBuffer);
  _pixelBuffer =
      pixelBuffer ? zy_shim::CVPixelBufferRetain(pixelBuffer) : nullptr;
}

- (NSString*)description {
  return [NSString
      stringWithFormat:@"V2ZyLiveVideoFrame:%p{pixelFormat:%@,bufferType:%@,"
                       @"dataLen:%@,pixelBuffer:%p,width:%@,height:%@,"
                       @"rotation:%@}",
                       self, @(_pixelFormat), @(_bufferType), @([_data length]),
                       _pixelBuffer, @(_width), @(_height), @(_rotation)];
}
@end

@implementation V2ZyLiveAudioFrame

@synthesize data = _data;
@synthesize sampleRate = _sampleRate;
@synthesize channel = _channel;
@synthesize timestamp = _timestamp;

- (instancetype)init {
  if ((self = [super init])) {
    _sampleRate = 48000;
    _channel = 1;
    _timestamp = 0;
  }
  return self;
}

- (void)dealloc {
  [_data release];
  [super dealloc];
}

- (NSString*)description {
  return [NSString stringWithFormat:@"{data:%@ sampleRate:%@,channel:%@},"
                                    @"timestamp:%@",
                                    _data, @(_sampleRate), @(_channel),
                                    @(_timestamp)];
}
@end

@implementation V2ZyLiveAudioFrameObserverFormat

@synthesize sampleRate = _sampleRate;
@synthesize channel = _channel;
@synthesize samplesPerCall = _samplesPerCall;
@synthesize mode = _mode;
@end

namespace {

struct EncoderBitrates {
  int bitrate;
  int min_bitrate;
};

// By resolution index; any other index takes the last row.
constexpr EncoderBitrates kEncoderBitrates[] = {
    {150, 100},   {300, 200},   {525, 350},  {375, 250}, {600, 400},
    {900, 600},   {400, 250},   {550, 350},  {900, 500}, {1500, 800},
    {1800, 1000}, {3000, 2500}, {1500, 800},
};
constexpr NSUInteger kKnownResolutions = 12;

}  // namespace

@implementation V2ZyLiveVideoEncoderParam

@synthesize videoResolution = _videoResolution;
@synthesize videoResolutionMode = _videoResolutionMode;
@synthesize videoFps = _videoFps;
@synthesize videoBitrate = _videoBitrate;
@synthesize minVideoBitrate = _minVideoBitrate;

- (instancetype)init {
  return [self initWith:9];
}

- (instancetype)initWith:(NSInteger)resolution {
  if ((self = [super init]))
    [self configWith:resolution];
  return self;
}

- (void)configWith:(NSInteger)resolution {
  _videoResolution = resolution;
  _videoResolutionMode = 1;
  _videoFps = 15;
  // A negative index reads as a large unsigned one.
  NSUInteger index = static_cast<NSUInteger>(resolution);
  if (index >= kKnownResolutions)
    index = kKnownResolutions;
  _videoBitrate = kEncoderBitrates[index].bitrate;
  _minVideoBitrate = kEncoderBitrates[index].min_bitrate;
}

- (NSString*)description {
  return [NSString
      stringWithFormat:@"V2ZyLiveVideoEncoderParam:%p{videoResolution:%ld,"
                       @"videoResolutionMode:%ld,videoFps:%d,videoBitrate:%d,"
                       @"minVideoBitrate:%d}",
                       self, static_cast<long>(_videoResolution),
                       static_cast<long>(_videoResolutionMode), _videoFps,
                       _videoBitrate, _minVideoBitrate];
}
@end

@implementation V2ZyLivePusherStatistics

@synthesize appCpu = _appCpu;
@synthesize systemCpu = _systemCpu;
@synthesize width = _width;
@synthesize height = _height;
@synthesize fps = _fps;
@synthesize videoBitrate = _videoBitrate;
@synthesize audioBitrate = _audioBitrate;

- (NSString*)description {
  return [NSString
      stringWithFormat:@"V2ZyLivePusherStatistics:%p{CPU\tApp: %@%%, Sys: "
                       @"%@%%, Size: %@ x %@, fps: %@, Video: %@Kbps, Audio: "
                       @"%@Kbps}\n",
                       self, @(_appCpu), @(_systemCpu), @(_width), @(_height),
                       @(_fps), @(_videoBitrate), @(_audioBitrate)];
}
@end

@implementation V2ZyLivePlayerStatistics

@synthesize appCpu = _appCpu;
@synthesize systemCpu = _systemCpu;
@synthesize width = _width;
@synthesize height = _height;
@synthesize fps = _fps;
@synthesize videoBitrate = _videoBitrate;
@synthesize audioBitrate = _audioBitrate;
@synthesize audioPacketLoss = _audioPacketLoss;
@synthesize videoPacketLoss = _videoPacketLoss;
@synthesize jitterBufferDelay = _jitterBufferDelay;
@synthesize audioTotalBlockTime = _audioTotalBlockTime;
@synthesize audioBlockRate = _audioBlockRate;
@synthesize videoTotalBlockTime = _videoTotalBlockTime;
@synthesize videoBlockRate = _videoBlockRate;
@synthesize rtt = _rtt;

- (NSString*)description {
  return [NSString
      stringWithFormat:@"V2ZyLivePlayerStatistics:%p{CPU\tApp: %@%%, Sys: "
                       @"%@%%, Size: %@ x %@, FPS: %@, Video: %@Kbps, Audio: "
                       @"%@Kbps}\n",
                       self, @(_appCpu), @(_systemCpu), @(_width), @(_height),
                       @(_fps), @(_videoBitrate), @(_audioBitrate)];
}
@end

@implementation V2ZyLiveMixStream

@synthesize userId = _userId;
@synthesize streamId = _streamId;
@synthesize x = _x;
@synthesize y = _y;
@synthesize width = _width;
@synthesize height = _height;
@synthesize zOrder = _zOrder;
@synthesize inputType = _inputType;

- (instancetype)init {
  if ((self = [super init])) {
    _userId = [@"" copy];
    _streamId = nil;
    _zOrder = 1;
  }
  return self;
}

- (void)dealloc {
  [_userId release];
  [_streamId release];
  [super dealloc];
}

- (NSString*)description {
  return [NSString
      stringWithFormat:@"V2ZyLiveMixStream:%p{userId: %@, streamId: %@, x: "
                       @"%ld y:%ld, width: %ld, height: %ld zOrder: %ld "
                       @"inputType: %ld}\n",
                       self, _userId, _streamId, static_cast<long>(_x),
                       static_cast<long>(_y), static_cast<long>(_width),
                       static_cast<long>(_height), static_cast<long>(_zOrder),
                       static_cast<long>(_inputType)];
}
@end

@implementation V2ZyLiveTranscodingConfig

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
@synthesize mixStreams = _mixStreams;
@synthesize outputStreamId = _outputStreamId;

- (instancetype)init {
  if ((self = [super init])) {
    _videoFramerate = 15;
    _videoGOP = 2;
    _audioSampleRate = 48000;
    _audioBitrate = 64;
    _audioChannels = 1;
    _mixStreams = [[NSArray alloc] init];
  }
  return self;
}

- (void)dealloc {
  [_backgroundImage release];
  [_mixStreams release];
  [_outputStreamId release];
  [super dealloc];
}

- (id)copyWithZone:(NSZone*)zone {
  V2ZyLiveTranscodingConfig* copy = [[[self class] allocWithZone:zone] init];
  copy.videoWidth = _videoWidth;
  copy.videoHeight = _videoHeight;
  copy.videoBitrate = _videoBitrate;
  copy.videoFramerate = _videoFramerate;
  copy.videoGOP = _videoGOP;
  copy.backgroundColor = _backgroundColor;
  copy.backgroundImage = _backgroundImage;
  copy.audioSampleRate = _audioSampleRate;
  copy.audioBitrate = _audioBitrate;
  copy.audioChannels = _audioChannels;
  copy.outputStreamId = _outputStreamId;
  NSMutableArray* streams =
      [NSMutableArray arrayWithCapacity:[_mixStreams count]];
  for (V2ZyLiveMixStream* stream in _mixStreams) {
    V2ZyLiveMixStream* each = [[V2ZyLiveMixStream alloc] init];
    each.userId = stream.userId;
    each.streamId = stream.streamId;
    each.x = stream.x;
    each.y = stream.y;
    each.width = stream.width;
    each.height = stream.height;
    each.zOrder = stream.zOrder;
    each.inputType = stream.inputType;
    [streams addObject:each];
    [each release];
  }
  copy.mixStreams = streams;
  return copy;
}

- (NSString*)description {
  return [NSString
      stringWithFormat:@"V2ZyLiveTranscodingConfig:%p{videoWidth: %ld, "
                       @"videoHeight: %ld, videoBitrate: %ld "
                       @"videoFramerate:%ld, videoGOP: %ld, backgroundColor: "
                       @"%ld audioSampleRate: %ld audioBitrate: %ld "
                       @"audioChannels: %ld mixStreams:%p}\n",
                       self, static_cast<long>(_videoWidth),
                       static_cast<long>(_videoHeight),
                       static_cast<long>(_videoBitrate),
                       static_cast<long>(_videoFramerate),
                       static_cast<long>(_videoGOP),
                       static_cast<long>(_backgroundColor),
                       static_cast<long>(_audioSampleRate),
                       static_cast<long>(_audioBitrate),
                       static_cast<long>(_audioChannels), _mixStreams];
}
@end

@implementation V2ZyLiveLocalRecordingParams

@synthesize filePath = _filePath;
@synthesize recordMode = _recordMode;
@synthesize interval = _interval;

- (instancetype)init {
  if ((self = [super init])) {
    _interval = -1;
    _recordMode = 0;
  }
  return self;
}

- (void)dealloc {
  [_filePath release];
  [super dealloc];
}
@end

@implementation V2ZyLiveLogConfig

@synthesize logLevel = _logLevel;
@synthesize enableObserver = _enableObserver;
@synthesize enableConsole = _enableConsole;
@synthesize enableLogFile = _enableLogFile;
@synthesize logPath = _logPath;

- (instancetype)init {
  if ((self = [super init])) {
    _enableConsole = NO;
    _enableLogFile = YES;
    _enableObserver = NO;
    _logLevel = 0;
    _logPath = nil;
  }
  return self;
}

- (void)dealloc {
  [_logPath release];
  [super dealloc];
}

- (id)copyWithZone:(NSZone*)zone {
  V2ZyLiveLogConfig* copy = [[V2ZyLiveLogConfig alloc] init];
  copy.logLevel = _logLevel;
  copy.enableConsole = _enableConsole;
  copy.enableObserver = _enableObserver;
  copy.enableLogFile = _enableLogFile;
  copy.logPath = _logPath;
  return copy;
}

- (NSString*)description {
  return [NSString stringWithFormat:@"V2ZyLiveLogConfig:%p enableObserver:%d "
                                    @"enableConsole:%d             "
                                    @"enableLogFile:%d, logPath:%@",
                                    self, _enableObserver, _enableConsole,
                                    _enableLogFile, _logPath];
}
@end

@implementation V2ZyLiveStreamInfo

@synthesize width = _width;
@synthesize height = _height;
@synthesize url = _url;

- (void)dealloc {
  [_url release];
  [super dealloc];
}

- (NSString*)description {
  return [NSString
      stringWithFormat:@"V2ZyLiveStreamInfo:%p{width: %@, height: %@, url: "
                       @"%@}\n",
                       self, @(_width), @(_height), _url];
}
@end
