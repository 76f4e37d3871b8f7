// AudioTrack: one source the engine plays. Remote room tracks, the live
// player's audio, the music mixer and custom tracks implement it; the
// engine's mixer pulls each listed track on the playout thread, while the
// engine's callers add, remove, mute and release tracks from their own
// threads, hence the shared, atomically counted ownership.
#ifndef AUDIO_AUDIO_TRACK_H_
#define AUDIO_AUDIO_TRACK_H_

#include <string>

#include "base/memory/ref_counted.h"
#include "common_audio/mixer/audio_mixer.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioTrack : public mav_base::RefCountedThreadSafe<AudioTrack>,
                   public AudioMixer::Source {
 public:
  // What GetAudioTrackType answers.
  enum TrackType : int {
    kLocalTrack = 0,   // music, custom and file tracks
    kRemoteTrack = 1,  // room and live-player media
  };

  // AudioMixer::Source: fills `frame` (rate and channels set by the caller)
  // with `duration_ms` of audio; kNormal to mix it, kMuted not to, kError
  // when nothing is there. Playout thread, under the mixer's lock.
  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate,
                                       int duration_ms,
                                       AudioFrame* frame) override = 0;
  // The user id for a remote track.
  virtual std::string Id() const = 0;
  virtual void Mute(bool mute) = 0;
  virtual int GetAudioTrackType() const = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<AudioTrack>;
  ~AudioTrack() override = default;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_AUDIO_TRACK_H_
