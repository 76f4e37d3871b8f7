// AudioBgmManagerInterface: the music manager as the engine and the local
// audio stream see it. The engine makes one per caller
// (AudioEngine::CreateBgmManager); the caller owns it. Playing music is not
// part of this build: the manager made by Create plays nothing, so it
// never starts a track and never publishes a block.
#ifndef AUDIO_BGM_AUDIO_BGM_MANAGER_INTERFACE_H_
#define AUDIO_BGM_AUDIO_BGM_MANAGER_INTERFACE_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioTrack;

class AudioBgmManagerInterface {
 public:
  // Hears of the music tracks that start and stop playing locally.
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

  // Register (once) or drop a publish observer; thread-safe.
  virtual void AddPublishObserver(PublishObserver* observer) = 0;
  virtual void RemovePublishObserver(PublishObserver* observer) = 0;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_BGM_MANAGER_INTERFACE_H_
