// RemoteAudioManager: the room's remote audio. For every remote audio
// channel the room engine announces it keeps one RemoteAudioStream per
// user and plays that stream's track through the engine; removing the
// channel stops the track and drops the stream.
//
// Called on the room's queue (or the room engine's threads); the stream
// table is guarded by a lock, and the engine is called outside it.
#ifndef SDK_VEXA_MEDIA_REMOTE_AUDIO_MANAGER_H_
#define SDK_VEXA_MEDIA_REMOTE_AUDIO_MANAGER_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "audio/audio_engine.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "sdk/vexa/media/remote_audio_stream.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/internal/internal_types.h"

namespace mavel {
namespace vexa {

class RemoteAudioManager {
 public:
  // `engine` (not owned; the process's engine unless given) outlives the
  // manager.
  explicit RemoteAudioManager(audio::AudioEngine* engine = nullptr);
  RemoteAudioManager(const RemoteAudioManager&) = delete;
  RemoteAudioManager& operator=(const RemoteAudioManager&) = delete;
  ~RemoteAudioManager();

  // Audio channels only; others are ignored.
  void AddNetworkChannel(scoped_refptr<::vexa::RemoteChannel> channel);
  void RemoveNetworkChannel(const ::vexa::internal::InnerChannelId& id);
  // Stops every track and drops every stream.
  void Clean();
  void SetPlayoutVolume(unsigned volume);

  size_t stream_count();
  // Streams ever made, and their played frames (removed ones included).
  uint64_t streams_made() const { return streams_made_; }
  uint64_t played_frames();

 private:
  audio::AudioEngine* const engine_;
  mav_base::Lock lock_;
  // By user id; guarded by lock_.
  std::map<std::string, std::unique_ptr<RemoteAudioStream>> streams_;
  uint64_t streams_made_ = 0;
  uint64_t removed_played_frames_ = 0;
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_REMOTE_AUDIO_MANAGER_H_
