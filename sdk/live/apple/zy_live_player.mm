#import "sdk/live/apple/zy_live_player.h"

#include <stdint.h>
#include <time.h>

#include <memory>
#include <string>
#include <utility>

#include "base/logging.h"
#include "base/threading/thread.h"
#import "sdk/live/apple/live_objc_convert.h"
#include "sdk/live/apple/live_objc_player_factory.h"
#import "sdk/live/apple/zy_live_player_observer_impl.h"
#include "sdk/live/player/player.h"
#include "video/common/video_defines.h"
#include "video/mac/Utils/objc_wrapper.h"

using mavel::live::ZyLivePlayerObserverImpl;

namespace {

// CoreVideo's four-character pixel formats the custom render maps.
constexpr unsigned int kPixelFormat420f = 875704422;   // '420f'
constexpr unsigned int kPixelFormatY420 = 2033463856;  // 'y420'

// SEI payload types a config's enableMessage switches.
constexpr int kMessageSeiTypes[] = {5, 100, 242, 243};

// The progress interval of recordings, in milliseconds.
constexpr int kRecordProgressIntervalMs = 2000;

}  // namespace

@implementation ZyLivePlayConfig

@synthesize cacheTime = _cacheTime;
@synthesize bAutoAdjustCacheTime = _bAutoAdjustCacheTime;
@synthesize maxAutoAdjustCacheTime = _maxAutoAdjustCacheTime;
@synthesize minAutoAdjustCacheTime = _minAutoAdjustCacheTime;
@synthesize videoBlockThreshold = _videoBlockThreshold;
@synthesize connectRetryCount = _connectRetryCount;
@synthesize connectRetryInterval = _connectRetryInterval;
@synthesize enableMessage = _enableMessage;
@synthesize enableMetaData = _enableMetaData;
@synthesize flvSessionKey = _flvSessionKey;
@synthesize playerPixelFormatType = _playerPixelFormatType;
@synthesize headers = _headers;
@synthesize enableAEC = _enableAEC;
@synthesize enableNearestIP = _enableNearestIP;
@synthesize rtmpChannelType = _rtmpChannelType;
@synthesize cacheFolderPath = _cacheFolderPath;

- (instancetype)init {
  if ((self = [super init])) {
    _cacheTime = 5;
    _bAutoAdjustCacheTime = YES;
    _maxAutoAdjustCacheTime = 5;
    _minAutoAdjustCacheTime = 1;
    _videoBlockThreshold = 800;
    _connectRetryCount = 3;
    _connectRetryInterval = 3;
    _enableMessage = NO;
    _enableMetaData = NO;
    _flvSessionKey = [@"" copy];
    _playerPixelFormatType = kPixelFormat420f;
    _enableAEC = NO;
    _enableNearestIP = YES;
    _rtmpChannelType = 0;
    _maxCacheItems = 0;
  }
  return self;
}

- (void)dealloc {
  [_flvSessionKey release];
  [_headers release];
  [_cacheFolderPath release];
  [super dealloc];
}

- (int)maxCacheItems {
  @synchronized(self) {
    return _maxCacheItems;
  }
}

- (void)setMaxCacheItems:(int)maxCacheItems {
  @synchronized(self) {
    _maxCacheItems = maxCacheItems;
  }
}

- (NSString*)description {
  return [NSString
      stringWithFormat:@"{cacheTime:%.2f, maxAutoAdjustCacheTime:%.2f, "
                       @"minAutoAdjustCacheTime:%.2f, "
                       @"bAutoAdjustCacheTime:%d, videoBlockThreshold:%d, "
                       @"connectRetryCount:%d, connectRetryInterval:%d, "
                       @"enableAEC:%d, enableMessage:%d, enableMetaData:%d}",
                       _cacheTime, _maxAutoAdjustCacheTime,
                       _minAutoAdjustCacheTime, _bAutoAdjustCacheTime,
                       _videoBlockThreshold, _connectRetryCount,
                       _connectRetryInterval, _enableAEC, _enableMessage,
                       _enableMetaData];
}
@end

@implementation ZyRecordResult

@synthesize retCode = _retCode;
@synthesize descMsg = _descMsg;
@synthesize videoPath = _videoPath;

- (void)dealloc {
  [_descMsg release];
  [_videoPath release];
  delete _coverImage;
  [super dealloc];
}

- (ZyLiveImageRef)coverImage {
  return _coverImage ? *_coverImage : nullptr;
}

- (void)setCoverImage:(ZyLiveImageRef)coverImage {
  delete _coverImage;
  _coverImage = new ZyLiveImageRef(std::move(coverImage));
}

- (NSString*)description {
  return [NSString
      stringWithFormat:@"RecordResult: {retCode:%@ descMsg:%@,videoPath:%@}",
                       @(_retCode), _descMsg, _videoPath];
}
@end

// The C++ half of one player.
struct ZyLivePlayerState {
  std::unique_ptr<mav_base::Thread> thread;
  mavel::live::Player* player = nullptr;
  mavel::live::Config inner_config;
  std::shared_ptr<ZyLivePlayerObserverImpl> client;
  ZyLiveViewRef contain_view;
  std::atomic<void*> delegate{nullptr};
  std::atomic<void*> video_delegate{nullptr};
  std::atomic<void*> audio_delegate{nullptr};
  std::atomic<void*> record_delegate{nullptr};
};

@implementation ZyLivePlayer

@synthesize isAutoPlay = _isAutoPlay;

- (instancetype)init {
  if ((self = [super init])) {
    _config = [[ZyLivePlayConfig alloc] init];
    LOG(INFO) << "ZyLivePlayer init";
    _state = new ZyLivePlayerState();
    _state->client = std::make_shared<ZyLivePlayerObserverImpl>();
    _state->client->SetPlayer(self);
    _state->thread = std::make_unique<mav_base::Thread>("LivePlayer");
    _state->thread->Start();
    mavel::live::CreateObjcPlayer(&_state->player, _state->client,
                                  _state->thread.get());
  }
  return self;
}

- (void)dealloc {
  _state->client->Clear();
  _state->client.reset();
  if (_state->player) {
    _state->player->SetView(nullptr);
    mavel::live::DestroyObjcPlayer(_state->player, std::move(_state->thread));
  }
  delete _state;
  [_config release];
  LOG(INFO) << "ZyLivePlayer dealloc";
  [super dealloc];
}

- (id<ZyLivePlayListener>)delegate {
  return static_cast<id>(_state->delegate.load());
}

- (void)setDelegate:(id<ZyLivePlayListener>)delegate {
  _state->delegate.store(static_cast<void*>(delegate));
  _state->client->SetPlayListener(delegate);
}

- (id<ZyAudioRawDataDelegate>)audioRawDataDelegate {
  return static_cast<id>(_state->audio_delegate.load());
}

- (void)setAudioRawDataDelegate:(id<ZyAudioRawDataDelegate>)delegate {
  _state->audio_delegate.store(static_cast<void*>(delegate));
  _state->player->EnableCustomAudioProcess(delegate != nil);
  _state->client->SetAudioDelegate(delegate);
}

- (id<ZyVideoCustomProcessDelegate>)videoProcessDelegate {
  return static_cast<id>(_state->video_delegate.load());
}

- (void)setVideoProcessDelegate:(id<ZyVideoCustomProcessDelegate>)delegate {
  _state->video_delegate.store(static_cast<void*>(delegate));
  const unsigned int format = _config.playerPixelFormatType;
  if (format == kPixelFormat420f) {
    _state->player->EnableCustomRender(delegate != nil,
                                       mavel::video::kPixelFormatNV12,
                                       mavel::video::kBufferTypePixelBuffer);
  } else if (format == kPixelFormatY420) {
    _state->player->EnableCustomRender(delegate != nil,
                                       mavel::video::kPixelFormatI420,
                                       mavel::video::kBufferTypePixelBuffer);
  }
  _state->client->SetVideoDelegate(delegate);
}

- (id<ZyLiveRecordListener>)recordDelegate {
  return static_cast<id>(_state->record_delegate.load());
}

- (void)setRecordDelegate:(id<ZyLiveRecordListener>)delegate {
  _state->record_delegate.store(static_cast<void*>(delegate));
  _state->client->SetRecordListener(delegate);
}

- (ZyLivePlayConfig*)config {
  return _config;
}

- (void)setConfig:(ZyLivePlayConfig*)config {
  if (!config)
    return;
  if (config != _config) {
    [config retain];
    [_config release];
    _config = config;
  }
  mavel::live::CacheParams cache;
  cache.force = !config.bAutoAdjustCacheTime;
  cache.target = static_cast<int32_t>(config.cacheTime * 1000);
  cache.min = static_cast<int32_t>(config.minAutoAdjustCacheTime * 1000);
  cache.max = static_cast<int32_t>(config.maxAutoAdjustCacheTime * 1000);
  _state->player->SetCacheParams(cache);
  _state->player->SetVideoBlockThreshold(config.videoBlockThreshold);
  for (int type : kMessageSeiTypes)
    _state->player->EnableSEIMessage(config.enableMessage, type);
  mavel::live::Config& inner = _state->inner_config;
  inner.retry_limits = static_cast<uint8_t>(config.connectRetryCount);
  inner.retry_intervals_ms = config.connectRetryInterval * 1000;
  inner.enable_meta_data = config.enableMetaData;
  if ([config.flvSessionKey length])
    inner.flv_session_key = mavel::live::ToStdString(config.flvSessionKey);
  if ([config.headers count]) {
    for (id key in config.headers) {
      id value = [config.headers objectForKey:key];
      if (![key isKindOfClass:[NSString class]] ||
          ![value isKindOfClass:[NSString class]])
        continue;
      inner.header[mavel::live::ToStdString(key)] =
          mavel::live::ToStdString(value);
    }
  }
}

- (BOOL)enableHWAcceleration {
  return _enableHWAcceleration;
}

- (void)setEnableHWAcceleration:(BOOL)enable {
  _enableHWAcceleration = enable;
  _state->player->EnableHardwareDecoder(enable);
}

- (void)setupVideoWidget:(CGRect)frame
             containView:(ZyLiveViewRef)view
             insertIndex:(unsigned int)idx {
  _state->contain_view = view;
  _state->player->SetView(std::make_shared<mavel::video::ObjcWrapper<zy_shim::UIView>>(
      std::move(view), false));
}

- (void)removeVideoWidget {
  _state->player->SetView(nullptr);
  _state->contain_view.reset();
}

- (int)startLivePlay:(NSString*)url type:(NSInteger)playType {
  if (![url length])
    return -1;
  _state->inner_config.url = mavel::live::ToStdString(url);
  _state->inner_config.enable_realtime = playType == 5;
  [self setConfig:_config];
  return _state->player->Start(_state->inner_config);
}

- (int)stopPlay {
  _state->player->Stop(false);
  _state->inner_config.url.clear();
  return 0;
}

- (BOOL)isPlaying {
  return _state->player->IsPlaying() ? YES : NO;
}

- (void)pause {
  if (_state->player->IsPlaying())
    _state->player->Stop(false);
}

- (void)resume {
  if (!_state->inner_config.url.empty() && !_state->player->IsPlaying())
    _state->player->Start(_state->inner_config);
}

- (int)prepareLiveSeek:(NSString*)domain bizId:(NSInteger)bizId {
  return 0;
}

- (int)seek:(float)time {
  return 0;
}

- (int)resumeLive {
  return 0;
}

- (void)setRate:(float)rate {
}

- (void)setLogViewMargin:(NSInteger)margin {
}

- (void)showVideoDebugLog:(BOOL)isShow {
  _state->player->ShowDashboard(isShow);
}

- (void)setRenderRotation:(int)rotation {
  mavel::video::RenderParams params;
  switch (rotation) {
    case 0:
      params.rotation = 90;
      break;
    case 1:
      params.rotation = 0;
      break;
    case 2:
      params.rotation = 270;
      break;
    case 3:
      params.rotation = 180;
      break;
    default:
      break;
  }
  _state->player->SetRenderParams(params);
}

- (void)setRenderMode:(int)renderMode {
  mavel::video::RenderParams params;
  if (renderMode == 0)
    params.render_mode = mavel::video::kFillModeFill;
  else if (renderMode == 1)
    params.render_mode = mavel::video::kFillModeFit;
  _state->player->SetRenderParams(params);
}

- (void)setMute:(BOOL)bEnable {
  _state->player->MuteAudio(bEnable);
}

- (void)setVolume:(int)volume {
  _state->player->SetVolume(volume);
}

- (int)startRecord:(int)recordType {
  NSString* name = [self getFileNameByTimeNow:@"ZyKVR" fileType:@"mp4"];
  NSString* path = [NSTemporaryDirectory() stringByAppendingPathComponent:name];
  _state->player->StartRecord(mavel::live::ToStdString(path), recordType,
                              kRecordProgressIntervalMs);
  return 0;
}

- (int)stopRecord {
  _state->player->StopRecord();
  return 0;
}

- (void)snapshot:(ZyLiveSnapshotBlock)snapshotCompletionBlock {
  _state->client->SetSnapshotBlock(snapshotCompletionBlock);
  _state->player->Snapshot(mavel::video::kSnapshotSourceTypeStream);
}

+ (void)setAudioRoute:(int)audioRoute {
  mavel::live::Player::SetAudioRoute(
      audioRoute == 1 ? mavel::audio::kAudioRouteEarPhone
                      : mavel::audio::kAudioRouteSpeakerPhone);
}

- (void)setAudioVolumeEvaluationListener:
    (ZyLiveVolumeBlock)volumeEvaluationBlock {
  _state->client->SetVolumeBlock(volumeEvaluationBlock);
}

- (void)enableAudioVolumeEvaluation:(NSUInteger)intervalMs {
  _state->player->EnableVolumeEvaluation(static_cast<int>(intervalMs));
}

- (int)switchStream:(NSString*)playUrl {
  if (![playUrl length]) {
    LOG(ERROR) << "Invalid params.";
    return -1;
  }
  const std::string url = mavel::live::ToStdString(playUrl);
  if (!_state->player->Switch(url))
    return -1;
  _state->inner_config.url = url;
  return 0;
}

- (NSUInteger)getCurrentRenderPts {
  return static_cast<uint32_t>(_state->player->GetRenderingTimestamp());
}

- (void)callExperimentalAPI:(NSString*)jsonStr {
  if (jsonStr)
    _state->player->CallExperimentalAPI(mavel::live::ToStdString(jsonStr));
}

- (NSString*)getFileNameByTimeNow:(NSString*)prefix fileType:(NSString*)type {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32] = {};
  strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &local);
  NSString* time_text = [NSString stringWithUTF8String:stamp];
  if ([type length])
    return [NSString stringWithFormat:@"%@_%@.%@", prefix, time_text, type];
  return [NSString stringWithFormat:@"%@_%@", prefix, time_text];
}

@end
