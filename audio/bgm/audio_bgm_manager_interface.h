// AudioBgmManagerInterface: the music manager as the engine, the local audio
// stream and the audio effect manager see it. Music plays by a 64-bit id
// chosen by the caller; each id's events go to the notify callbacks. The
// engine makes one per caller (AudioEngine::CreateBgmManager); the caller
// owns it. Every operation may be called from any thread.
#ifndef AUDIO_BGM_AUDIO_BGM_MANAGER_INTERFACE_H_
#define AUDIO_BGM_AUDIO_BGM_MANAGER_INTERFACE_H_

#include <stdint.h>

#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "common_audio/base/audio_types.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioTrack;

// The codes that music events carry.
enum BgmErrorCode : int {
  kBgmErrorNone = 0,
  // The file cannot be opened or prepared.
  kBgmErrorOpenFailed = -4001,
  // Decoding failed and the reader restarts gave up.
  kBgmErrorDecodeFailed = -4002,
};

// Which decoded channels sound on both sides.
enum AudioBgmActiveSoundChannel : int {
  kBgmSoundChannelBoth = 0,
  kBgmSoundChannelLeft = 1,
  kBgmSoundChannelRight = 2,
  kBgmSoundChannelMean = 3,
};

// The events of one music id. Every event names the id first.
class AudioBgmNotifyCallback {
 public:
  virtual ~AudioBgmNotifyCallback() = default;

  virtual void OnPlayStart(int64_t id, int code, const std::string& msg) = 0;
  virtual void OnPlayProgress(int64_t id,
                              int64_t position_ms,
                              int64_t duration_ms) = 0;
  // `remaining`: loops still to play after the one now starting.
  virtual void OnPlayLoop(int64_t id, int remaining) = 0;
  virtual void OnPlayEnd(int64_t id, int code, const std::string& msg) = 0;
  virtual void onBlockStatsWhenPlayEnd(int64_t id,
                                       const std::string& stats) = 0;
  virtual void OnPreloadProgress(int64_t id, int percent) = 0;
  virtual void OnPreloadError(int64_t id, int code, const std::string& msg) = 0;
};

class AudioBgmManagerInterface {
 public:
  // Hears of the music track (the manager's mixer) starting and stopping
  // to play locally.
  class Client {
   public:
    virtual void OnBgmStartPlayout(const scoped_refptr<AudioTrack>& track) = 0;
    virtual void OnBgmStopPlayout(const scoped_refptr<AudioTrack>& track) = 0;

   protected:
    virtual ~Client() = default;
  };

  // Receives each block of music mixed for publishing, on the playout
  // thread (the blocks are made while the engine's mixer pulls music).
  class PublishObserver {
   public:
    virtual void OnBgmPublishFrame(const AudioFrame* frame) = 0;

   protected:
    virtual ~PublishObserver() = default;
  };

  // A new manager reporting to `client` (not owned; it outlives the
  // manager).
  static std::unique_ptr<AudioBgmManagerInterface> Create(Client* client);

  virtual ~AudioBgmManagerInterface() = default;

  // Files `callback` on the calling thread's sequence (a thread without one
  // files nothing); events reach it there. Events already on their way to a
  // removed callback are dropped.
  virtual void AddNotifyCallback(AudioBgmNotifyCallback* callback) = 0;
  virtual void RemoveNotifyCallback(AudioBgmNotifyCallback* callback) = 0;
  // Register (once) or drop a publish observer.
  virtual void AddPublishObserver(PublishObserver* observer) = 0;
  virtual void RemovePublishObserver(PublishObserver* observer) = 0;

  // Replaces any player of `id` by a new one that opens `params.path`.
  virtual void Preload(int64_t id, const AudioBgmParams& params) = 0;
  virtual void StartPlay(int64_t id) = 0;
  // Stops and forgets `id`; raises no OnPlayEnd.
  virtual void StopPlay(int64_t id) = 0;
  virtual void Pause(int64_t id) = 0;
  virtual void Resume(int64_t id) = 0;
  // A negative position is taken as 0.
  virtual void Seek(int64_t id, int64_t position_ms) = 0;
  // Reaches only the players of later preloads.
  virtual void SetPublishOn(bool on) = 0;
  virtual void SetPitch(int64_t id, float pitch) = 0;
  virtual void SetSpeedRate(int64_t id, float rate) = 0;
  virtual void SetScratchSpeedRate(int64_t id, float rate) = 0;
  // Kept for a later preload when `id` has no player.
  virtual void SetPlayoutVolume(int64_t id, int volume) = 0;
  virtual void SetPublishVolume(int64_t id, int volume) = 0;
  virtual void SetActiveSoundChannel(int64_t id,
                                     AudioBgmActiveSoundChannel channel) = 0;
  // Both volumes of every player, kept and waiting ones included, and the
  // volume of players whose volumes were never set.
  virtual void SetAllVolume(int volume) = 0;
  virtual void SetRoomInfo(const std::string& room_id,
                           const std::string& user_id) = 0;
  // 0 when `id` has no player.
  virtual int64_t GetTotalDurationInMs(int64_t id) = 0;
  virtual int64_t GetCurrentPositionInMs(int64_t id) = 0;
  // The duration of the file in ms without playing it, or -1.
  virtual int64_t GetDurationByPath(const std::string& path) = 0;
  // Removes every player and publish observer; the notify callbacks and
  // the waiting volumes stay.
  virtual void Reset() = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_BGM_MANAGER_INTERFACE_H_
