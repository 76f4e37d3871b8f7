// RemoteAudioStream: one remote user's played audio. It binds the user's
// remote audio channel to a remote audio track that the engine's mixer
// pulls, and answers each pull with the channel's decoded audio.
//
// Owned by the remote audio manager; binding changes on the room's queue,
// pulls on the playout thread. The channel is guarded by a lock held
// during a pull, so unbinding waits for a pull in progress.
#ifndef SDK_VEXA_MEDIA_REMOTE_AUDIO_STREAM_H_
#define SDK_VEXA_MEDIA_REMOTE_AUDIO_STREAM_H_

#include <stdint.h>

#include <atomic>
#include <string>

#include "audio/remote_audio_track.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/audio_packet.h"
#include "vexa/channel/remote_channel.h"

namespace mavel {
namespace vexa {

class RemoteAudioStream : public audio::RemoteAudioTrack::Client {
 public:
  // The channel's pulls: 10 ms, asked at 48 kHz mono.
  static constexpr int kPullMs = 10;
  static constexpr int kPullRate = 48000;

  explicit RemoteAudioStream(const std::string& user_id);
  RemoteAudioStream(const RemoteAudioStream&) = delete;
  RemoteAudioStream& operator=(const RemoteAudioStream&) = delete;
  ~RemoteAudioStream() override;

  void SetNetworkChannel(scoped_refptr<::vexa::RemoteChannel> channel);
  bool HasChannel();

  // audio::RemoteAudioTrack::Client (playout thread):
  int GetAudioFrame(int frame_length_ms,
                    audio::AudioFrame* frame,
                    bool* muted) override;

  const scoped_refptr<audio::RemoteAudioTrack>& track() const { return track_; }
  const std::string& user_id() const { return user_id_; }
  // Pulls answered with audio.
  uint64_t played_frames() const { return played_frames_.load(); }

 private:
  const std::string user_id_;
  const scoped_refptr<audio::RemoteAudioTrack> track_;

  mav_base::Lock lock_;
  scoped_refptr<::vexa::RemoteChannel> channel_;  // guarded by lock_
  // Playout thread (under lock_): reused for every pull.
  audio::AudioPacket packet_;
  std::atomic<uint64_t> played_frames_{0};
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_REMOTE_AUDIO_STREAM_H_
