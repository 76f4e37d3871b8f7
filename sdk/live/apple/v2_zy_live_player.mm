#import "sdk/live/apple/v2_zy_live_player.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/threading/thread.h"
#import "sdk/live/apple/live_objc_convert.h"
#include "sdk/live/apple/live_objc_player_factory.h"
#import "sdk/live/apple/v2_zy_live_player_observer_impl.h"
#include "sdk/live/player/player.h"
#include "video/common/video_defines.h"
#include "video/mac/Utils/objc_wrapper.h"

using mavel::live::V2ZyLivePlayerObserverImpl;

// The C++ half of one player.
struct V2ZyLivePlayerState {
  std::unique_ptr<mav_base::Thread> thread;
  mavel::live::Player* player = nullptr;
  std::shared_ptr<V2ZyLivePlayerObserverImpl> client;
  mavel::live::Config config;
  bool clear_last_image = true;
};

namespace {

bool ToEnginePixelFormat(NSInteger format, mavel::video::PixelFormat* out) {
  switch (format) {
    case 1:
      *out = mavel::video::kPixelFormatI420;
      return true;
    case 2:
      *out = mavel::video::kPixelFormatNV12;
      return true;
    case 3:
      *out = mavel::video::kPixelFormatBGRA;
      return true;
    default:
      return false;
  }
}

bool ToEngineBufferType(NSInteger type, mavel::video::BufferType* out) {
  switch (type) {
    case 1:
      *out = mavel::video::kBufferTypePixelBuffer;
      return true;
    case 2:
      *out = mavel::video::kBufferTypeByteBuffer;
      return true;
    default:
      return false;
  }
}

}  // namespace

@implementation V2ZyLivePlayer

- (instancetype)init {
  if ((self = [super init])) {
    LOG(INFO) << "V2ZyLivePlayer init";
    _state = new V2ZyLivePlayerState();
    _state->client = std::make_shared<V2ZyLivePlayerObserverImpl>();
    _state->client->setPlayer(self);
    _state->thread = std::make_unique<mav_base::Thread>("LivePlayer");
    _state->thread->Start();
    mavel::live::CreateObjcPlayer(&_state->player, _state->client,
                                  _state->thread.get());
    _state->clear_last_image = true;
  }
  return self;
}

- (void)dealloc {
  LOG(INFO) << "V2ZyLivePlayer dealloc";
  // No message may reach this object from here on.
  _state->client->setObserver(nil);
  _state->client->setPlayer(nil);
  if (_state->player) {
    _state->player->SetView(nullptr);
    mavel::live::DestroyObjcPlayer(_state->player, std::move(_state->thread));
  }
  _state->player = nullptr;
  _state->client.reset();
  delete _state;
  [super dealloc];
}

- (void)setObserver:(id<V2ZyLivePlayerObserver>)observer {
  _state->client->setObserver(observer);
}

- (NSInteger)setRenderView:(V2ZyLiveViewRef)view {
  _state->player->SetView(std::make_shared<mavel::video::ObjcWrapper<zy_shim::UIView>>(
      std::move(view), false));
  return 0;
}

- (NSInteger)setRenderRotation:(NSInteger)rotation {
  mavel::video::RenderParams params;
  switch (rotation) {
    case 0:
      params.rotation = 0;
      break;
    case 1:
      params.rotation = 90;
      break;
    case 2:
      params.rotation = 180;
      break;
    case 3:
      params.rotation = 270;
      break;
    default:
      break;
  }
  _state->player->SetRenderParams(params);
  return 0;
}

- (NSInteger)setRenderFillMode:(NSInteger)mode {
  mavel::video::RenderParams params;
  switch (mode) {
    case 0:
      params.render_mode = mavel::video::kFillModeFill;
      break;
    case 1:
      params.render_mode = mavel::video::kFillModeFit;
      break;
    case 2:
      params.render_mode = mavel::video::kFillModeScaleFill;
      break;
    default:
      break;
  }
  _state->player->SetRenderParams(params);
  return 0;
}

- (NSInteger)startLivePlay:(NSString*)url {
  _state->config.url = mavel::live::ToStdString(url);
  return _state->player->Start(_state->config);
}

- (NSInteger)stopPlay {
  _state->player->Stop(_state->clear_last_image);
  return 0;
}

- (int)isPlaying {
  return _state->player->IsPlaying() ? 1 : 0;
}

- (NSInteger)pauseAudio {
  _state->player->MuteAudio(true);
  return 0;
}

- (NSInteger)resumeAudio {
  _state->player->MuteAudio(false);
  return 0;
}

- (NSInteger)pauseVideo {
  _state->player->MuteVideo(true);
  return 0;
}

- (NSInteger)resumeVideo {
  _state->player->MuteVideo(false);
  return 0;
}

- (NSInteger)setPlayoutVolume:(NSUInteger)volume {
  return _state->player->SetVolume(static_cast<int>(volume)) ? 0 : -2;
}

- (NSInteger)setCacheParams:(double)minTime maxTime:(double)maxTime {
  mavel::live::CacheParams params;
  params.force = true;
  params.target = static_cast<int32_t>(maxTime * 1000);
  params.min = static_cast<int32_t>(minTime * 1000);
  params.max = static_cast<int32_t>(maxTime * 1000);
  return _state->player->SetCacheParams(params) ? 0 : -2;
}

- (NSInteger)switchStream:(NSString*)url {
  if (![url length]) {
    LOG(ERROR) << "Invalid params.";
    return -2;
  }
  return _state->player->Switch(mavel::live::ToStdString(url)) ? 0 : -2;
}

- (NSArray*)getStreamList {
  const std::vector<mavel::live::StreamInfo> list =
      _state->player->GetStreamList();
  if (list.empty())
    return [NSArray array];
  NSMutableArray* out = [NSMutableArray arrayWithCapacity:list.size()];
  for (const mavel::live::StreamInfo& entry : list) {
    V2ZyLiveStreamInfo* info = [[V2ZyLiveStreamInfo alloc] init];
    info.width = entry.width;
    info.height = entry.height;
    info.url = mavel::live::ToNSString(entry.url);
    [out addObject:info];
    [info release];
  }
  return [NSArray arrayWithArray:out];
}

- (NSInteger)setProperty:(NSString*)key value:(id)value {
  if (!key || !value) {
    LOG(WARNING) << "setProperty error, key or value is empty.";
    return -2;
  }
  const bool is_number = [value isKindOfClass:[NSNumber class]];
  const bool is_string = [value isKindOfClass:[NSString class]];
  if ([key isEqualToString:@"clearLastImage"]) {
    if (!is_number && !is_string)
      return -2;
    _state->clear_last_image = [value boolValue] ? true : false;
    return 0;
  }
  const std::string name = mavel::live::ToStdString(key);
  if (is_string) {
    const char* text = [static_cast<NSString*>(value) UTF8String];
    if (!text) {
      LOG(WARNING) << "setProperty error, value is invalid. key:" << name
                   << ", value:" << 1;
      return -2;
    }
    return _state->player->SetProperty(name, text);
  }
  if (is_number) {
    const int number = [value intValue];
    return _state->player->SetProperty(name, &number);
  }
  return -4;
}

- (NSInteger)enableVolumeEvaluation:(NSUInteger)intervalMs {
  _state->player->EnableVolumeEvaluation(static_cast<int>(intervalMs));
  return 0;
}

- (NSInteger)snapshot {
  _state->player->Snapshot(mavel::video::kSnapshotSourceTypeStream);
  return 0;
}

- (NSInteger)enableObserveVideoFrame:(BOOL)enable
                         pixelFormat:(NSInteger)pixelFormat
                          bufferType:(NSInteger)bufferType {
  mavel::video::PixelFormat format = mavel::video::kPixelFormatNV12;
  mavel::video::BufferType type = mavel::video::kBufferTypePixelBuffer;
  const bool known = ToEnginePixelFormat(pixelFormat, &format) &&
                     ToEngineBufferType(bufferType, &type);
  if (enable) {
    if (known)
      _state->player->EnableCustomRender(true, format, type);
    return 0;
  }
  if (!known) {
    format = mavel::video::kPixelFormatNV12;
    type = mavel::video::kBufferTypePixelBuffer;
  }
  _state->player->EnableCustomRender(false, format, type);
  return 0;
}

- (NSInteger)enableObserveAudioFrame:(BOOL)enable {
  _state->player->EnableCustomAudioProcess(enable);
  return 0;
}

- (NSInteger)enableReceiveSeiMessage:(BOOL)enable payloadType:(int)payloadType {
  _state->player->EnableSEIMessage(enable, payloadType);
  return 0;
}

- (void)showDebugView:(BOOL)isShow {
  _state->player->ShowDashboard(isShow);
}

@end
