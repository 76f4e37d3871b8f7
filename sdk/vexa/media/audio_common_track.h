// AudioCommonTrack: an audio track over a byte ring of PCM. Its owner
// writes frames in (a frame of another format empties the ring first; a
// frame that does not fit is dropped whole, so the ring never holds part
// of one), and the engine's mixer, or the local stream for a published
// track, pulls at its own rate and format.
//
// Shared by its owner and the engine. Every method takes the track's lock,
// so the writer's thread and the pulling thread may run at once. A pull
// copies once (or once plus a resample) into buffers it keeps.
#ifndef SDK_VEXA_MEDIA_AUDIO_COMMON_TRACK_H_
#define SDK_VEXA_MEDIA_AUDIO_COMMON_TRACK_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "audio/audio_track.h"
#include "base/synchronization/lock.h"
#include "common_audio/base/volume_controller.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "mavel_base/core/audio_frame.h"
#include "mavel_base/core/ring_buffer.h"

namespace mavel {
namespace vexa {

class AudioCommonTrack : public audio::AudioTrack {
 public:
  explicit AudioCommonTrack(size_t capacity_bytes);
  AudioCommonTrack(const AudioCommonTrack&) = delete;
  AudioCommonTrack& operator=(const AudioCommonTrack&) = delete;

  // Bytes written: 0 for an empty frame or one that does not fit.
  int WriteData(const audio::AudioFrame& frame);
  // AudioTrack:
  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate,
                                       int ms,
                                       audio::AudioFrame* frame) override;
  std::string Id() const override;
  void Mute(bool mute) override;
  int GetAudioTrackType() const override;

  // The buffered duration at the track's format.
  int GetSizeInMS();
  // Negative volumes are ignored.
  void SetVolume(int volume);

 protected:
  ~AudioCommonTrack() override;

 private:
  mav_base::Lock lock_;
  RingBuffer ring_;  // guarded by lock_
  audio::VolumeController volume_;
  bool muted_ = false;       // guarded by lock_
  int sample_rate_ = 48000;  // guarded by lock_
  int channels_ = 2;         // guarded by lock_
  std::unique_ptr<audio::AudioResampleInterface> resampler_;  // lock_
  audio::AudioFrame scratch_;  // guarded by lock_
};

}  // namespace vexa
}  // namespace mavel

#endif  // SDK_VEXA_MEDIA_AUDIO_COMMON_TRACK_H_
