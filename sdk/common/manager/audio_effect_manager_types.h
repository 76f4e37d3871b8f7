// The audio effect manager's value types and observer faces: music
// parameters, preload records, voice effect types and their log names.
// Plain values, any thread; the observers are shared across threads.
#ifndef SDK_COMMON_MANAGER_AUDIO_EFFECT_MANAGER_TYPES_H_
#define SDK_COMMON_MANAGER_AUDIO_EFFECT_MANAGER_TYPES_H_

#include <stdint.h>

#include <string>

#include "base/memory/ref_counted.h"
#include "common_audio/base/audio_types.h"

namespace mavel {
namespace manager {
namespace internal {

// 1 keeps a music's player and decoded data after it ended, so that its id
// can start again.
enum AudioMusicCacheCleanMode : int32_t {
  kAudioMusicCacheCleanByLRU = 0,
  kAudioMusicCacheNonClean = 1,
};
// "CleanByLRU", "NonClean"; empty for any other value.
const char* AudioMusicCacheCleanModeToString(int32_t mode);

class AudioMusicParam {
 public:
  AudioMusicParam() = default;
  AudioMusicParam(const AudioMusicParam&) = default;
  AudioMusicParam& operator=(const AudioMusicParam&) = default;
  virtual ~AudioMusicParam() = default;

  // "AudioBgmParams[  id:1 path:… ]", for base log lines.
  std::string ToString() const;

  int64_t id = 0;
  std::string path;
  int32_t loop_count = 0;
  bool publish = true;
  int32_t cache_clean_mode = kAudioMusicCacheCleanByLRU;
  int64_t start_time_ms = 0;
  int64_t end_time_ms = 0;
  bool enable_seek_precisely = false;
};

// "id:…|path:…|…|enable_seek_precisely:…", for API lines.
std::string AudioMusicParamToApiLog(const AudioMusicParam& param);
// All eight fields equal.
bool IsSameMusicParam(const AudioMusicParam& a, const AudioMusicParam& b);
// The music manager's form of `param` (its preload length keeps its
// default).
audio::AudioBgmParams ToAudioBgmParams(const AudioMusicParam& param);

struct MusicPreloadParams {
  AudioMusicParam param;
  // The preload reported 100 percent or an error.
  bool finished = false;
  int32_t error_code = 0;
  std::string error_message;
};

class MusicPlayObserver
    : public mav_base::RefCountedThreadSafe<MusicPlayObserver> {
 public:
  virtual void onStart(int64_t id, int code) = 0;
  virtual void onPlayProgress(int64_t id,
                              int64_t current_ms,
                              int64_t total_ms) = 0;
  virtual void onComplete(int64_t id, int code) = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<MusicPlayObserver>;
  virtual ~MusicPlayObserver() = default;
};

class MusicPreloadObserver
    : public mav_base::RefCountedThreadSafe<MusicPreloadObserver> {
 public:
  virtual void onLoadProgress(int64_t id, int progress) = 0;
  virtual void onLoadError(int64_t id, int code) = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<MusicPreloadObserver>;
  virtual ~MusicPreloadObserver() = default;
};

// Passed to the engine unchanged (narrowed to its 16-bit types).
enum VoiceReverbType : int32_t {
  kVoiceReverbDisable = 0,
  kVoiceReverbKTV = 1,
  kVoiceReverbSmallRoom = 2,
  kVoiceReverbGreatHall = 3,
  kVoiceReverbDeepVoice = 4,
  kVoiceReverbLoudVoice = 5,
  kVoiceReverbMetallicSound = 6,
  kVoiceReverbMagneticSound = 7,
  kVoiceReverbEthereal = 8,
  kVoiceReverbStudio = 9,
  kVoiceReverbMelodious = 10,
};
enum VoiceChangerType : int32_t {
  kVoiceChangerDisable = 0,
  kVoiceChangerChild = 1,
  kVoiceChangerLoli = 2,
  kVoiceChangerUncle = 3,
  kVoiceChangerHeavyMetal = 4,
  kVoiceChangerSick = 5,
  kVoiceChangerForeigner = 6,
  kVoiceChangerBeast = 7,
  kVoiceChangerFat = 8,
  kVoiceChangerStrongCurrent = 9,
  kVoiceChangerHeavyMachinery = 10,
  kVoiceChangerEthereal = 11,
};
// The names the API lines show; empty for any other value.
const char* VoiceReverbTypeToString(int32_t type);
const char* VoiceChangerTypeToString(int32_t type);

}  // namespace internal
}  // namespace manager
}  // namespace mavel

#endif  // SDK_COMMON_MANAGER_AUDIO_EFFECT_MANAGER_TYPES_H_
