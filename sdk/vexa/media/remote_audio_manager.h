// RemoteAudioManager: the room's remote audio. It keeps one
// RemoteAudioStream per remote user, binding the user's remote audio
// channel to a playout track of the engine, and carries the per-user
// controls of remote audio: the playout volume (kept for a user before the
// user's stream exists), mute, spectrum, the data callback and its format,
// and the volume levels; plus three pass-throughs to the engine (custom
// rendering, its pull, and the playout volume of all remote audio).
//
// Owned by the pipeline; called on its queue, except GetRemoteAudioVolume
// and GetCustomAudioRenderingFrame (the caller's thread). `lock_` guards
// the two maps and the flags. Lock order: this lock, then a stream's; the
// engine's locks are taken with only this one held.
#ifndef SDK_VEXA_MEDIA_REMOTE_AUDIO_MANAGER_H_
#define SDK_VEXA_MEDIA_REMOTE_AUDIO_MANAGER_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/audio_engine.h"
#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/synchronization/lock.h"
#include "sdk/vexa/internal/vexa_api_types.h"
#include "sdk/vexa/media/remote_audio_stream.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/engine/engine.h"
#include "vexa/internal/internal_types.h"

namespace mavel {
namespace vexa {

class RemoteAudioManager {
 public:
  // Settings kept for a user whether or not the stream exists.
  struct RemoteStreamConfig {
    mav_base::Optional<uint32_t> volume;
  };

  // `engine` (not owned; the process's engine unless given) outlives the
  // manager.
  explicit RemoteAudioManager(audio::AudioEngine* engine = nullptr);
  RemoteAudioManager(const RemoteAudioManager&) = delete;
  RemoteAudioManager& operator=(const RemoteAudioManager&) = delete;
  ~RemoteAudioManager();

  // Not owned; each stream is made with it.
  void SetNetworkEngine(::vexa::Engine* room_engine);
  // The stream of the channel's user (made when missing) is bound to it.
  void AddNetworkChannel(scoped_refptr<::vexa::RemoteChannel> channel);
  // Unbinds the user's stream and drops it; the id's stream type is not
  // looked at.
  void RemoveNetworkChannel(const ::vexa::internal::InnerChannelId& id);
  // Drops the user's config; a bound stream plays on.
  void RemoveUser(const std::string& user_id);
  // Drops the streams without a channel and every config, and switches
  // custom rendering off.
  void Clean();
  void EnableAutoStart(bool enable);
  void SetRemoteAudioVolume(const std::string& user_id, uint32_t volume);
  // 0 for a user without a stream.
  uint32_t GetRemoteAudioVolume(const std::string& user_id);
  void SetPlayoutVolume(int32_t volume);
  // Nothing is kept for users without a stream.
  void Mute(const std::string& user_id, bool mute);
  void MuteAll(bool mute);
  void EnableAudioSpectrumCalculate(bool enable);
  // One entry per bound stream.
  std::vector<internal::VexaVolumeInfo> GetVolumeLevels();
  // Non-null makes the stream when missing; null only clears.
  void SetRemoteStreamDataCallback(
      const std::string& user_id,
      audio::RemoteAudioStreamDataCallback* callback);
  void SetRemoteStreamDataCallbackFormat(
      const std::string& user_id,
      const audio::DataCallbackFormat& format);
  void EnableCustomAudioRendering(bool enable);
  void GetCustomAudioRenderingFrame(audio::AudioFrame* frame);

  // For tools and tests.
  size_t stream_count();
  scoped_refptr<RemoteAudioStream> stream_for_testing(
      const std::string& user_id);
  // Streams ever made, and their answered pulls (dropped ones included).
  uint64_t streams_made();
  uint64_t played_frames();
  struct StreamSummary {
    std::string user_id;
    bool bound = false;
    uint64_t pulls = 0;
    uint64_t frames = 0;
  };
  std::vector<StreamSummary> Summaries();

 private:
  // lock_ held.
  scoped_refptr<RemoteAudioStream> EnsureStreamCreated(
      const std::string& user_id);
  scoped_refptr<RemoteAudioStream> GetStream(const std::string& user_id);
  void CheckAndDestroyStream(const std::string& user_id);
  uint64_t render_key() const;

  audio::AudioEngine* const engine_;
  ::vexa::Engine* room_engine_ = nullptr;

  mav_base::Lock lock_;
  std::unordered_map<std::string, scoped_refptr<RemoteAudioStream>>
      streams_;  // guarded by lock_
  std::unordered_map<std::string, std::unique_ptr<RemoteStreamConfig>>
      configs_;                         // guarded by lock_
  bool auto_start_ = true;              // guarded by lock_
  bool spectrum_calculation_ = false;   // guarded by lock_
  uint64_t streams_made_ = 0;           // guarded by lock_
  uint64_t dropped_played_frames_ = 0;  // guarded by lock_
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_REMOTE_AUDIO_MANAGER_H_
