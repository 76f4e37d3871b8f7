#import "sdk/vexa/objc/zy_audio_effect_manager.h"

#include <utility>
#include <vector>

#include "base/logging.h"
#import "sdk/vexa/objc/vexa_cloud_def_convert.h"

namespace {

using mavel::manager::AudioEffectManager;
namespace internal = mavel::manager::internal;

constexpr int64_t kLegacyBgmId = int64_t{1} << 32;
constexpr int64_t kLegacyEffectBase = int64_t{1} << 33;

// The line of a call that finds the manager gone, named after the method.
void WarnGone(const char* method) {
  if (mav_logging::ShouldCreateLogMessage(mav_logging::LOG_WARNING)) {
    mav_logging::LogMessage(__FILE__, __LINE__, method,
                            mav_logging::LOG_WARNING)
            .stream()
        << "ZyAudioEffectManager effectManager is nullptr.";
  }
}

template <typename Block>
Block CopyBlock(Block block) {
  if (!block)
    return nullptr;
  return Block_copy(block);
}

template <typename Block>
void ReleaseBlock(Block block) {
  if (block)
    Block_release(block);
}

// A param whose fields are all zero (what a nil param gives).
internal::AudioMusicParam ZeroMusicParam() {
  internal::AudioMusicParam param;
  param.publish = false;
  param.cache_clean_mode = internal::kAudioMusicCacheCleanByLRU;
  return param;
}

}  // namespace

struct ZyAudioEffectManagerState {
  std::weak_ptr<AudioEffectManager> manager;
  scoped_refptr<mavel::vexa::MusicPreloadObserverAdapter> preload_adapter;
};

@implementation ZyAudioMusicParam

@synthesize ID = _ID;
@synthesize path = _path;
@synthesize loopCount = _loopCount;
@synthesize publish = _publish;
@synthesize isShortFile = _isShortFile;
@synthesize startTimeMS = _startTimeMS;
@synthesize endTimeMS = _endTimeMS;

- (instancetype)init {
  if ((self = [super init]))
    _publish = YES;
  return self;
}

- (instancetype)initWithBGMID:(int)ID path:(NSString*)path {
  if ((self = [super init])) {
    _ID = ID;
    _path = [path copy];
    _publish = YES;
  }
  return self;
}

- (instancetype)initWithBGMID:(int)ID
                         path:(NSString*)path
                    loopCount:(NSInteger)loopCount
                      publish:(BOOL)publish
                  enableCache:(BOOL)enableCache {
  if ((self = [super init])) {
    _ID = ID;
    _path = [path copy];
    _loopCount = loopCount;
    _publish = publish;
    _isShortFile = enableCache;
  }
  return self;
}

- (void)dealloc {
  [_path release];
  [super dealloc];
}

- (NSString*)description {
  return [NSString stringWithFormat:@"ZyAudioMusicParam ID: %@, path: %@, "
                                    @"loopCount: %@, publish: %@, "
                                    @"enableCache: %@",
                                    @(_ID), _path, @(_loopCount), @(_publish),
                                    @(_isShortFile)];
}

- (internal::AudioMusicParam)getInternalMusicParam:(BOOL)forPreload {
  internal::AudioMusicParam param;
  param.id = _ID;
  param.path = mavel::NSStringToSTDString(_path);
  param.loop_count = static_cast<int32_t>(_loopCount);
  param.publish = _publish;
  param.cache_clean_mode = forPreload ? internal::kAudioMusicCacheNonClean
                                      : internal::kAudioMusicCacheCleanByLRU;
  param.start_time_ms = _startTimeMS;
  param.end_time_ms = _endTimeMS;
  param.enable_seek_precisely = forPreload;
  return param;
}

@end

namespace mavel {
namespace vexa {

MusicPlayObserverAdapter::MusicPlayObserverAdapter(
    ZyAudioMusicStartBlock start,
    ZyAudioMusicProgressBlock progress,
    ZyAudioMusicCompleteBlock complete)
    : start_(CopyBlock(start)),
      progress_(CopyBlock(progress)),
      complete_(CopyBlock(complete)) {}

MusicPlayObserverAdapter::~MusicPlayObserverAdapter() {
  ReleaseBlock(start_);
  ReleaseBlock(progress_);
  ReleaseBlock(complete_);
}

void MusicPlayObserverAdapter::onStart(int64_t id, int code) {
  if (start_)
    start_(code);
}

void MusicPlayObserverAdapter::onPlayProgress(int64_t id,
                                              int64_t position,
                                              int64_t duration) {
  if (progress_)
    progress_(static_cast<NSInteger>(position),
              static_cast<NSInteger>(duration));
}

void MusicPlayObserverAdapter::onComplete(int64_t id, int code) {
  if (complete_)
    complete_(code);
}

PreloadBlocks::PreloadBlocks(ZyAudioMusicPreloadProgressBlock progress,
                             ZyAudioMusicPreloadErrorBlock error)
    : progress_(CopyBlock(progress)), error_(CopyBlock(error)) {}

PreloadBlocks::PreloadBlocks(const PreloadBlocks& other)
    : progress_(CopyBlock(other.progress_)), error_(CopyBlock(other.error_)) {}

PreloadBlocks& PreloadBlocks::operator=(const PreloadBlocks& other) {
  if (this != &other) {
    ZyAudioMusicPreloadProgressBlock progress = CopyBlock(other.progress_);
    ZyAudioMusicPreloadErrorBlock error = CopyBlock(other.error_);
    ReleaseBlock(progress_);
    ReleaseBlock(error_);
    progress_ = progress;
    error_ = error;
  }
  return *this;
}

PreloadBlocks::~PreloadBlocks() {
  ReleaseBlock(progress_);
  ReleaseBlock(error_);
}

MusicPreloadObserverAdapter::MusicPreloadObserverAdapter() = default;
MusicPreloadObserverAdapter::~MusicPreloadObserverAdapter() = default;

void MusicPreloadObserverAdapter::AddObserver(int64_t music_id,
                                              const PreloadBlocks& blocks) {
  mav_base::AutoLock hold(lock_);
  observers_[music_id] = blocks;
}

void MusicPreloadObserverAdapter::RemoveObserver(int64_t music_id) {
  PreloadBlocks dropped;
  mav_base::AutoLock hold(lock_);
  auto it = observers_.find(music_id);
  if (it == observers_.end())
    return;
  dropped = it->second;
  observers_.erase(it);
}

void MusicPreloadObserverAdapter::onLoadProgress(int64_t id, int progress) {
  PreloadBlocks blocks;
  {
    mav_base::AutoLock hold(lock_);
    auto it = observers_.find(id);
    if (it == observers_.end())
      return;
    blocks = it->second;
    if (progress >= 100)
      observers_.erase(it);
  }
  if (blocks.progress())
    blocks.progress()(progress);
}

void MusicPreloadObserverAdapter::onLoadError(int64_t id, int code) {
  PreloadBlocks blocks;
  {
    mav_base::AutoLock hold(lock_);
    auto it = observers_.find(id);
    if (it == observers_.end())
      return;
    blocks = it->second;
    observers_.erase(it);
  }
  if (blocks.error())
    blocks.error()(code);
}

}  // namespace vexa
}  // namespace mavel

@implementation ZyAudioEffectManager

@synthesize effectIds = _effectIds;
@synthesize delegate = _delegate;

- (instancetype)initWithEffectManager:
    (std::shared_ptr<mavel::manager::AudioEffectManager>)manager {
  if ((self = [super init])) {
    _state = new ZyAudioEffectManagerState();
    _effectIds = [[NSMutableArray alloc] init];
    _state->manager = manager;
    if (manager) {
      _state->preload_adapter =
          mav_base::MakeRefCounted<mavel::vexa::MusicPreloadObserverAdapter>();
      manager->SetPreloadObserver(_state->preload_adapter);
    } else {
      WarnGone(__func__);
    }
  }
  return self;
}

- (void)dealloc {
  delete _state;
  [_effectIds release];
  [super dealloc];
}

- (std::shared_ptr<AudioEffectManager>)manager {
  return _state->manager.lock();
}

// Voice effects.

- (void)enableVoiceEarMonitor:(BOOL)enable {
  if (auto manager = [self manager])
    manager->EnableAudioEarMonitoring(enable);
  else
    WarnGone(__func__);
}

- (void)setVoiceEarMonitorVolume:(NSInteger)volume {
  if (auto manager = [self manager])
    manager->SetAudioEarMonitoringVolume(static_cast<int>(volume));
  else
    WarnGone(__func__);
}

- (void)setVoiceReverbType:(NSInteger)type {
  if (auto manager = [self manager])
    manager->SetVoiceReverbType(static_cast<internal::VoiceReverbType>(type));
  else
    WarnGone(__func__);
}

- (void)setVoiceChangerType:(NSInteger)type {
  if (auto manager = [self manager])
    manager->SetVoiceChangerType(static_cast<internal::VoiceChangerType>(type));
  else
    WarnGone(__func__);
}

- (void)setVoiceVolume:(NSInteger)volume {
  if (auto manager = [self manager])
    manager->SetVoiceCaptureVolume(static_cast<int>(volume));
  else
    WarnGone(__func__);
}

- (void)setVoicePitch:(double)pitch {
  if (auto manager = [self manager])
    manager->SetVoicePitch(pitch);
  else
    WarnGone(__func__);
}

// Music by the app's ids.

- (void)startPlayMusic:(ZyAudioMusicParam*)param
               onStart:(ZyAudioMusicStartBlock)startBlock
            onProgress:(ZyAudioMusicProgressBlock)progressBlock
            onComplete:(ZyAudioMusicCompleteBlock)completeBlock {
  [self _startPlayMusic:param.ID
                  param:param
                onStart:startBlock
             onProgress:progressBlock
             onComplete:completeBlock];
}

- (void)stopPlayMusic:(int)ID {
  [self _stopPlayMusic:ID];
}

- (void)pausePlayMusic:(int)ID {
  [self _pausePlayMusic:ID];
}

- (void)resumePlayMusic:(int)ID {
  [self _resumePlayMusic:ID];
}

- (void)setMusicPublishVolume:(int)ID volume:(NSInteger)volume {
  [self _setMusicPublishVolume:ID volume:volume];
}

- (void)setMusicPlayoutVolume:(int)ID volume:(NSInteger)volume {
  [self _setMusicPlayoutVolume:ID volume:volume];
}

- (void)setMusicPitch:(int)ID pitch:(double)pitch {
  [self _setMusicPitch:ID pitch:pitch];
}

- (void)setMusicSpeedRate:(int)ID speedRate:(double)speedRate {
  [self _setMusicSpeedRate:ID speedRate:speedRate];
}

- (void)setMusicScratchSpeedRate:(int)ID speedRate:(double)speedRate {
  [self _setMusicScratchSpeedRate:ID speedRate:speedRate];
}

- (NSInteger)getMusicCurrentPosInMS:(int)ID {
  return [self _getMusicCurrentPosInMS:ID];
}

- (void)seekMusicToPosInMS:(int)ID pts:(NSInteger)pts {
  [self _seekMusicToPosInMS:ID pts:pts];
}

- (void)preloadMusic:(ZyAudioMusicParam*)param
          onProgress:(ZyAudioMusicPreloadProgressBlock)progressBlock
             onError:(ZyAudioMusicPreloadErrorBlock)errorBlock {
  [self _preloadMusic:param onProgress:progressBlock onError:errorBlock];
}

- (void)setAllMusicVolume:(NSInteger)volume {
  if (auto manager = [self manager])
    manager->SetAllMusicVolume(static_cast<int>(volume));
  else
    WarnGone(__func__);
}

- (NSInteger)getMusicDurationInMS:(NSString*)path {
  auto manager = [self manager];
  if (!manager) {
    WarnGone(__func__);
    return 0;
  }
  if (!path)
    return -1;
  return static_cast<NSInteger>(
      manager->GetMusicDurationInMS(mavel::NSStringToSTDString(path)));
}

- (void)stopAll {
  if (auto manager = [self manager])
    manager->StopAllPlayMusic();
  else
    WarnGone(__func__);
}

- (void)pauseAll {
  if (![self manager])
    WarnGone(__func__);
}

- (void)resumeAll {
  if (![self manager])
    WarnGone(__func__);
}

// Music by 64-bit ids.

- (void)_startPlayMusic:(int64_t)musicId
                  param:(ZyAudioMusicParam*)param
                onStart:(ZyAudioMusicStartBlock)startBlock
             onProgress:(ZyAudioMusicProgressBlock)progressBlock
             onComplete:(ZyAudioMusicCompleteBlock)completeBlock {
  auto manager = [self manager];
  if (!manager) {
    WarnGone(__func__);
    return;
  }
  internal::AudioMusicParam music =
      param ? [param getInternalMusicParam:NO] : ZeroMusicParam();
  // The id argument wins: this is how the legacy ranges reach the manager.
  music.id = musicId;
  manager->SetMusicObserver(
      musicId, mav_base::MakeRefCounted<mavel::vexa::MusicPlayObserverAdapter>(
                   startBlock, progressBlock, completeBlock));
  manager->StartPlayMusic(music);
}

- (void)_stopPlayMusic:(int64_t)musicId {
  auto manager = [self manager];
  if (!manager) {
    WarnGone(__func__);
    return;
  }
  manager->StopPlayMusic(musicId);
  manager->SetMusicObserver(musicId, nullptr);
  if (_state->preload_adapter)
    _state->preload_adapter->RemoveObserver(musicId);
}

- (void)_pausePlayMusic:(int64_t)musicId {
  if (auto manager = [self manager])
    manager->PausePlayMusic(musicId);
  else
    WarnGone(__func__);
}

- (void)_resumePlayMusic:(int64_t)musicId {
  if (auto manager = [self manager])
    manager->ResumePlayMusic(musicId);
  else
    WarnGone(__func__);
}

- (void)_setMusicPublishVolume:(int64_t)musicId volume:(NSInteger)volume {
  if (auto manager = [self manager])
    manager->SetMusicPublishVolume(musicId, static_cast<int>(volume));
  else
    WarnGone(__func__);
}

- (void)_setMusicPlayoutVolume:(int64_t)musicId volume:(NSInteger)volume {
  if (auto manager = [self manager])
    manager->SetMusicPlayoutVolume(musicId, static_cast<int>(volume));
  else
    WarnGone(__func__);
}

- (void)_setMusicPitch:(int64_t)musicId pitch:(double)pitch {
  if (auto manager = [self manager])
    manager->SetMusicPitch(musicId, static_cast<float>(pitch));
  else
    WarnGone(__func__);
}

- (void)_setMusicSpeedRate:(int64_t)musicId speedRate:(double)speedRate {
  if (auto manager = [self manager])
    manager->SetMusicSpeedRate(musicId, static_cast<float>(speedRate));
  else
    WarnGone(__func__);
}

- (void)_setMusicScratchSpeedRate:(int64_t)musicId speedRate:(double)speedRate {
  if (auto manager = [self manager])
    manager->SetMusicScratchSpeedRate(musicId, static_cast<float>(speedRate));
  else
    WarnGone(__func__);
}

- (NSInteger)_getMusicCurrentPosInMS:(int64_t)musicId {
  auto manager = [self manager];
  if (!manager) {
    WarnGone(__func__);
    return 0;
  }
  return static_cast<NSInteger>(manager->GetMusicCurrentPosInMS(musicId));
}

- (void)_seekMusicToPosInMS:(int64_t)musicId pts:(NSInteger)pts {
  if (auto manager = [self manager])
    manager->SeekMusicToPosInTime(musicId, pts);
  else
    WarnGone(__func__);
}

- (void)_preloadMusic:(ZyAudioMusicParam*)param
           onProgress:(ZyAudioMusicPreloadProgressBlock)progressBlock
              onError:(ZyAudioMusicPreloadErrorBlock)errorBlock {
  auto manager = [self manager];
  if (!manager) {
    WarnGone(__func__);
    return;
  }
  internal::AudioMusicParam music =
      param ? [param getInternalMusicParam:YES] : ZeroMusicParam();
  if (_state->preload_adapter) {
    _state->preload_adapter->AddObserver(
        param.ID, mavel::vexa::PreloadBlocks(progressBlock, errorBlock));
  }
  manager->PreloadMusic(music);
}

// The legacy background music.

- (int64_t)legacyBGMID {
  return kLegacyBgmId;
}

- (void)playBGM:(NSString*)path
       withBeginNotify:(ZyAudioMusicStartBlock)beginNotify
    withProgressNotify:(ZyAudioMusicProgressBlock)progressNotify
     andCompleteNotify:(ZyAudioMusicCompleteBlock)completeNotify {
  ZyAudioMusicParam* param = [[[ZyAudioMusicParam alloc]
      initWithBGMID:static_cast<int>(static_cast<uint32_t>(kLegacyBgmId))
               path:path] autorelease];
  [self _startPlayMusic:kLegacyBgmId
      param:param
      onStart:^(NSInteger code) {
        if (beginNotify)
          beginNotify(code);
      }
      onProgress:^(NSInteger position, NSInteger duration) {
        if (progressNotify)
          progressNotify(position, duration);
      }
      onComplete:^(NSInteger code) {
        if (completeNotify)
          completeNotify(code);
      }];
}

- (void)stopBGM {
  [self _stopPlayMusic:kLegacyBgmId];
}

- (void)pauseBGM {
  [self _pausePlayMusic:kLegacyBgmId];
}

- (void)resumeBGM {
  [self _resumePlayMusic:kLegacyBgmId];
}

- (NSInteger)getBGMDuration:(NSString*)path {
  return [self getMusicDurationInMS:path];
}

- (int)setBGMPosition:(NSInteger)pos {
  [self _seekMusicToPosInMS:kLegacyBgmId pts:pos];
  return 0;
}

- (void)setBGMVolume:(NSInteger)volume {
  [self _setMusicPlayoutVolume:kLegacyBgmId volume:volume];
  [self _setMusicPublishVolume:kLegacyBgmId volume:volume];
}

- (void)setBGMPlayoutVolume:(NSInteger)volume {
  [self _setMusicPlayoutVolume:kLegacyBgmId volume:volume];
}

- (void)setBGMPublishVolume:(NSInteger)volume {
  [self _setMusicPublishVolume:kLegacyBgmId volume:volume];
}

// Legacy sound effects.

- (NSInteger)newEffectIDFrom:(NSInteger)effectId {
  return static_cast<NSInteger>(
      static_cast<int64_t>(static_cast<uint32_t>(effectId)) +
      kLegacyEffectBase);
}

- (void)playAudioEffect:(VexaAudioEffectParam*)effect
                 volume:(int)volume
             onFinished:(ZyAudioEffectFinishedBlock)finished {
  const int effect_id = effect.effectId;
  [self setAudioEffectVolume:effect_id volume:volume];
  const int64_t music_id = [self newEffectIDFrom:effect_id];
  ZyAudioMusicParam* param = [[[ZyAudioMusicParam alloc]
      initWithBGMID:static_cast<int>(static_cast<uint32_t>(music_id))
               path:effect.path
          loopCount:effect.loopCount
            publish:effect.publish
        enableCache:YES] autorelease];
  @synchronized(self) {
    NSNumber* number = [NSNumber numberWithInt:effect_id];
    if (![_effectIds containsObject:number])
      [_effectIds addObject:number];
  }
  [self _startPlayMusic:music_id
      param:param
      onStart:^(NSInteger code) {
        // A start that succeeded is not the end.
        if (code != 0 && finished)
          finished(effect_id, static_cast<int>(code));
      }
      onProgress:nil
      onComplete:^(NSInteger code) {
        if (finished)
          finished(effect_id, static_cast<int>(code));
      }];
}

- (void)stopAudioEffect:(int)effectId {
  @synchronized(self) {
    [_effectIds removeObject:[NSNumber numberWithInt:effectId]];
  }
  [self _stopPlayMusic:[self newEffectIDFrom:effectId]];
}

- (void)stopAllAudioEffects {
  NSArray* ids = nil;
  @synchronized(self) {
    ids = [[_effectIds copy] autorelease];
    [_effectIds removeAllObjects];
  }
  for (NSNumber* number in ids)
    [self _stopPlayMusic:[self newEffectIDFrom:[number intValue]]];
}

- (void)setAudioEffectVolume:(int)effectId volume:(int)volume {
  const int64_t music_id = [self newEffectIDFrom:effectId];
  [self _setMusicPlayoutVolume:music_id volume:volume];
  [self _setMusicPublishVolume:music_id volume:volume];
}

- (void)setAllAudioEffectsVolume:(int)volume {
  NSArray* ids = nil;
  @synchronized(self) {
    ids = [[_effectIds copy] autorelease];
  }
  for (NSNumber* number in ids)
    [self setAudioEffectVolume:[number intValue] volume:volume];
}

- (void)pauseAudioEffect:(int)effectId {
  [self _pausePlayMusic:[self newEffectIDFrom:effectId]];
}

- (void)resumeAudioEffect:(int)effectId {
  [self _resumePlayMusic:[self newEffectIDFrom:effectId]];
}

@end
