// RemoteAudioStream: one remote user's played audio. It binds the user's
// remote audio channel to a remote audio track of the engine's mixer: the
// track is added to the engine when a channel is bound and removed when it
// goes; each pull of the track takes its frame from the channel, whose
// jitter buffer has decoded and timed it.
//
// Shared (thread-safe count) by the remote audio manager and callers'
// temporary references. Binding changes come from the room's queue with
// the manager's lock held; pulls from the playout thread. `lock_` guards
// the channel and the reused packet and is held only while the channel
// fills the packet; the engine is called outside it.
#ifndef SDK_VEXA_MEDIA_REMOTE_AUDIO_STREAM_H_
#define SDK_VEXA_MEDIA_REMOTE_AUDIO_STREAM_H_

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/remote_audio_track.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/audio_packet.h"
#include "vexa/channel/remote_channel.h"
#include "vexa/engine/engine.h"

namespace mavel {
namespace vexa {

class RemoteAudioStream
    : public mav_base::RefCountedThreadSafe<RemoteAudioStream>,
      public audio::RemoteAudioTrack::Client {
 public:
  // `engine` (may be null: nothing is played) and `room_engine` (not
  // used) are not owned and outlive the stream.
  RemoteAudioStream(const std::string& user_id,
                    audio::AudioEngine* engine,
                    ::vexa::Engine* room_engine);
  RemoteAudioStream(const RemoteAudioStream&) = delete;
  RemoteAudioStream& operator=(const RemoteAudioStream&) = delete;

  // Binds (adds the track to the engine) or, with null, unbinds.
  void SetNetworkChannel(scoped_refptr<::vexa::RemoteChannel> channel);
  // A channel is bound.
  bool IsRunning();
  void EnableAutoStart(bool enable);
  bool auto_start() const { return auto_start_.load(); }
  void SetVolume(uint32_t volume);
  uint32_t GetVolume();
  void Mute(bool mute);
  // The track's level since the previous call.
  uint16_t GetVolumeLevel();
  void EnableAudioSpectrumCalculate(bool enable);
  std::vector<float> GetAudioSpectrumData();
  void SetRemoteStreamDataCallback(
      audio::RemoteAudioStreamDataCallback* callback);
  void SetRemoteStreamDataCallbackFormat(
      const audio::DataCallbackFormat& format);

  // audio::RemoteAudioTrack::Client (playout thread): the channel's answer
  // (negative: no frame; -1 without a channel).
  int GetAudioFrame(int frame_length_ms,
                    audio::AudioFrame* frame,
                    bool* muted) override;

  const scoped_refptr<audio::RemoteAudioTrack>& track() const { return track_; }
  const std::string& user_id() const { return user_id_; }
  // Pulls, and pulls answered with audio.
  uint64_t pulls() const { return pulls_.load(); }
  uint64_t played_frames() const { return played_frames_.load(); }

 private:
  friend class mav_base::RefCountedThreadSafe<RemoteAudioStream>;
  ~RemoteAudioStream() override;

  void DoStart();
  void DoStop();

  const std::string user_id_;
  audio::AudioEngine* const engine_;
  std::atomic<bool> auto_start_{true};

  mav_base::Lock lock_;
  audio::AudioPacket packet_;                     // guarded by lock_
  scoped_refptr<::vexa::RemoteChannel> channel_;  // guarded by lock_

  const scoped_refptr<audio::RemoteAudioTrack> track_;
  std::atomic<uint64_t> pulls_{0};
  std::atomic<uint64_t> played_frames_{0};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_REMOTE_AUDIO_STREAM_H_
