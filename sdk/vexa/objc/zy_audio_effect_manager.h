// ZyAudioEffectManager: the Objective-C face of a room's voice effects and
// music players. It converts arguments, forwards each call to the
// pipeline's AudioEffectManager and turns the app's blocks into the
// manager's observers. It also carries two older interfaces on top of the
// music players, each in a music-id range of its own: one background-music
// track (id 4294967296) and numbered sound effects (8589934592 plus the
// effect id's low 32 bits); an app's own music ids are 32-bit.
//
// Made by the room API object, which keeps it; holds the manager weakly:
// once the manager is gone, every call writes the warning line
// "ZyAudioEffectManager effectManager is nullptr." and does nothing.
// Methods may be called from any thread; the blocks run on the room's
// delegate queue, where the manager's dispatcher calls them.
#ifndef SDK_VEXA_OBJC_ZY_AUDIO_EFFECT_MANAGER_H_
#define SDK_VEXA_OBJC_ZY_AUDIO_EFFECT_MANAGER_H_

#import <Foundation/Foundation.h>

#include <stdint.h>

#include <memory>
#include <unordered_map>

#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "sdk/common/manager/audio_effect_manager.h"
#include "sdk/common/manager/audio_effect_manager_types.h"
#import "sdk/vexa/objc/vexa_cloud_def.h"

typedef void (^ZyAudioMusicStartBlock)(NSInteger errCode);
typedef void (^ZyAudioMusicProgressBlock)(NSInteger progressMs,
                                          NSInteger durationMs);
typedef void (^ZyAudioMusicCompleteBlock)(NSInteger errCode);
typedef void (^ZyAudioMusicPreloadProgressBlock)(NSInteger progress);
typedef void (^ZyAudioMusicPreloadErrorBlock)(NSInteger errorCode);
typedef void (^ZyAudioEffectFinishedBlock)(int effectId, int code);

// Stored by the facade, never called.
@protocol ZyAudioEffectManagerDelegate <NSObject>
@end

// One music file.
@interface ZyAudioMusicParam : NSObject {
 @private
  int _ID;
  NSString* _path;
  NSInteger _loopCount;
  BOOL _publish;
  BOOL _isShortFile;
  NSInteger _startTimeMS;
  NSInteger _endTimeMS;
}
@property(nonatomic) int ID;
@property(nonatomic, copy) NSString* path;
@property(nonatomic) NSInteger loopCount;
// Also sent to the room (YES unless set otherwise).
@property(nonatomic) BOOL publish;
// What enableCache: sets; not passed to the manager.
@property(nonatomic) BOOL isShortFile;
@property(nonatomic) NSInteger startTimeMS;
@property(nonatomic) NSInteger endTimeMS;
- (instancetype)initWithBGMID:(int)ID path:(NSString*)path;
- (instancetype)initWithBGMID:(int)ID
                         path:(NSString*)path
                    loopCount:(NSInteger)loopCount
                      publish:(BOOL)publish
                  enableCache:(BOOL)enableCache;
// The manager's form; a preload keeps its cache and seeks precisely.
- (mavel::manager::internal::AudioMusicParam)getInternalMusicParam:
    (BOOL)forPreload;
@end

namespace mavel {
namespace vexa {

// One start of a music: calls the app's blocks (copied at construction)
// with the code or the position, whatever the id.
class MusicPlayObserverAdapter : public manager::internal::MusicPlayObserver {
 public:
  MusicPlayObserverAdapter(ZyAudioMusicStartBlock start,
                           ZyAudioMusicProgressBlock progress,
                           ZyAudioMusicCompleteBlock complete);

  void onStart(int64_t id, int code) override;
  void onPlayProgress(int64_t id, int64_t position, int64_t duration) override;
  void onComplete(int64_t id, int code) override;

 private:
  ~MusicPlayObserverAdapter() override;

  ZyAudioMusicStartBlock start_;
  ZyAudioMusicProgressBlock progress_;
  ZyAudioMusicCompleteBlock complete_;
};

// Copies of one preload's two blocks.
class PreloadBlocks {
 public:
  PreloadBlocks() = default;
  PreloadBlocks(ZyAudioMusicPreloadProgressBlock progress,
                ZyAudioMusicPreloadErrorBlock error);
  PreloadBlocks(const PreloadBlocks& other);
  PreloadBlocks& operator=(const PreloadBlocks& other);
  ~PreloadBlocks();

  ZyAudioMusicPreloadProgressBlock progress() const { return progress_; }
  ZyAudioMusicPreloadErrorBlock error() const { return error_; }

 private:
  ZyAudioMusicPreloadProgressBlock progress_ = nullptr;
  ZyAudioMusicPreloadErrorBlock error_ = nullptr;
};

// The manager's one preload observer: the blocks of each preloading music
// id, until progress 100, an error or a stop of that id. `lock_` guards the
// map; blocks are called after it is released.
class MusicPreloadObserverAdapter
    : public manager::internal::MusicPreloadObserver {
 public:
  MusicPreloadObserverAdapter();

  // Replaces the blocks of the id.
  void AddObserver(int64_t music_id, const PreloadBlocks& blocks);
  void RemoveObserver(int64_t music_id);

  void onLoadProgress(int64_t id, int progress) override;
  void onLoadError(int64_t id, int code) override;

 private:
  ~MusicPreloadObserverAdapter() override;

  mav_base::Lock lock_;
  std::unordered_map<int64_t, PreloadBlocks> observers_;  // Guarded.
};

}  // namespace vexa
}  // namespace mavel

struct ZyAudioEffectManagerState;

@interface ZyAudioEffectManager : NSObject {
 @private
  ZyAudioEffectManagerState* _state;
  NSMutableArray* _effectIds;
  id<ZyAudioEffectManagerDelegate> _delegate;
}
// Legacy sound effects started and not stopped since (NSNumber ints).
@property(atomic, strong) NSMutableArray* effectIds;
@property(nonatomic, assign) id<ZyAudioEffectManagerDelegate> delegate;

// `manager` may be empty (a warning line, then every call warns).
- (instancetype)initWithEffectManager:
    (std::shared_ptr<mavel::manager::AudioEffectManager>)manager;

// Voice effects. Types and volumes reach the manager unchecked.
- (void)enableVoiceEarMonitor:(BOOL)enable;
- (void)setVoiceEarMonitorVolume:(NSInteger)volume;
- (void)setVoiceReverbType:(NSInteger)type;
- (void)setVoiceChangerType:(NSInteger)type;
- (void)setVoiceVolume:(NSInteger)volume;
- (void)setVoicePitch:(double)pitch;

// Music, by the app's 32-bit ids.
- (void)startPlayMusic:(ZyAudioMusicParam*)param
               onStart:(ZyAudioMusicStartBlock)startBlock
            onProgress:(ZyAudioMusicProgressBlock)progressBlock
            onComplete:(ZyAudioMusicCompleteBlock)completeBlock;
- (void)stopPlayMusic:(int)ID;
- (void)pausePlayMusic:(int)ID;
- (void)resumePlayMusic:(int)ID;
- (void)setMusicPublishVolume:(int)ID volume:(NSInteger)volume;
- (void)setMusicPlayoutVolume:(int)ID volume:(NSInteger)volume;
- (void)setMusicPitch:(int)ID pitch:(double)pitch;
- (void)setMusicSpeedRate:(int)ID speedRate:(double)speedRate;
- (void)setMusicScratchSpeedRate:(int)ID speedRate:(double)speedRate;
- (NSInteger)getMusicCurrentPosInMS:(int)ID;
- (void)seekMusicToPosInMS:(int)ID pts:(NSInteger)pts;
- (void)preloadMusic:(ZyAudioMusicParam*)param
          onProgress:(ZyAudioMusicPreloadProgressBlock)progressBlock
             onError:(ZyAudioMusicPreloadErrorBlock)errorBlock;
- (void)setAllMusicVolume:(NSInteger)volume;
// -1 for a nil path (without asking the manager); 0 once the manager is
// gone.
- (NSInteger)getMusicDurationInMS:(NSString*)path;
- (void)stopAll;
// The manager has no operation that pauses or resumes all music: these
// two only check that the manager is there (warning when it is gone) and
// do nothing else.
- (void)pauseAll;
- (void)resumeAll;

// The same by 64-bit music ids, the legacy ranges included.
- (void)_startPlayMusic:(int64_t)musicId
                  param:(ZyAudioMusicParam*)param
                onStart:(ZyAudioMusicStartBlock)startBlock
             onProgress:(ZyAudioMusicProgressBlock)progressBlock
             onComplete:(ZyAudioMusicCompleteBlock)completeBlock;
- (void)_stopPlayMusic:(int64_t)musicId;
- (void)_pausePlayMusic:(int64_t)musicId;
- (void)_resumePlayMusic:(int64_t)musicId;
- (void)_setMusicPublishVolume:(int64_t)musicId volume:(NSInteger)volume;
- (void)_setMusicPlayoutVolume:(int64_t)musicId volume:(NSInteger)volume;
- (void)_setMusicPitch:(int64_t)musicId pitch:(double)pitch;
- (void)_setMusicSpeedRate:(int64_t)musicId speedRate:(double)speedRate;
- (void)_setMusicScratchSpeedRate:(int64_t)musicId speedRate:(double)speedRate;
- (NSInteger)_getMusicCurrentPosInMS:(int64_t)musicId;
- (void)_seekMusicToPosInMS:(int64_t)musicId pts:(NSInteger)pts;
- (void)_preloadMusic:(ZyAudioMusicParam*)param
           onProgress:(ZyAudioMusicPreloadProgressBlock)progressBlock
              onError:(ZyAudioMusicPreloadErrorBlock)errorBlock;

// The legacy background-music track.
- (int64_t)legacyBGMID;
- (void)playBGM:(NSString*)path
       withBeginNotify:(ZyAudioMusicStartBlock)beginNotify
    withProgressNotify:(ZyAudioMusicProgressBlock)progressNotify
     andCompleteNotify:(ZyAudioMusicCompleteBlock)completeNotify;
- (void)stopBGM;
- (void)pauseBGM;
- (void)resumeBGM;
- (NSInteger)getBGMDuration:(NSString*)path;
// Returns 0 in every case.
- (int)setBGMPosition:(NSInteger)pos;
- (void)setBGMVolume:(NSInteger)volume;
- (void)setBGMPlayoutVolume:(NSInteger)volume;
- (void)setBGMPublishVolume:(NSInteger)volume;

// Legacy sound effects, numbered by the app.
- (NSInteger)newEffectIDFrom:(NSInteger)effectId;
- (void)playAudioEffect:(VexaAudioEffectParam*)effect
                 volume:(int)volume
             onFinished:(ZyAudioEffectFinishedBlock)finished;
- (void)stopAudioEffect:(int)effectId;
- (void)stopAllAudioEffects;
- (void)setAudioEffectVolume:(int)effectId volume:(int)volume;
- (void)setAllAudioEffectsVolume:(int)volume;
- (void)pauseAudioEffect:(int)effectId;
- (void)resumeAudioEffect:(int)effectId;
@end

#endif  // SDK_VEXA_OBJC_ZY_AUDIO_EFFECT_MANAGER_H_
