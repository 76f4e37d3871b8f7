// AudioBgmCacheTrack: the decoded PCM of one music player, written by the
// player's decoding and pulled by the engine's playout mixer as an audio
// track. Two kinds: a ring that holds a sliding window of the music, and a
// seekable block that holds the whole play range, so that a seek or a
// reverse read needs no decoding. Reference counted between the player's
// cache and the engine; every operation takes the track's own lock, so
// writes (player's sequence) and reads (playout thread) may overlap.
#ifndef AUDIO_BGM_AUDIO_BGM_CACHE_TRACK_H_
#define AUDIO_BGM_AUDIO_BGM_CACHE_TRACK_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "audio/audio_track.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "common_audio/resampler/audio_resample_interface.h"
#include "mavel_base/core/audio_frame.h"

namespace mavel {
namespace audio {

class AudioBgmCacheTrack : public AudioTrack {
 public:
  // A seekable track of `size` bytes when `seekable`, else a ring of `size`
  // bytes (at most 10 MiB).
  static scoped_refptr<AudioBgmCacheTrack> Create(size_t size, bool seekable);

  // `frame_ms` of audio at `sample_rate` and the frame's channel count,
  // converted from the track's format when they differ; kError when not
  // that much is buffered (in the read direction).
  AudioFrameInfo GetAudioFrameWithInfo(int sample_rate,
                                       int frame_ms,
                                       AudioFrame* frame) final;
  void Mute(bool mute) final;
  int GetAudioTrackType() const final;

  // Bytes written: 0 when the frame is empty or does not fit. A frame in
  // another format empties the track, which then takes that format.
  int64_t WriteData(const AudioFrame* frame);
  int GetSampleRate() const;
  int GetChannels() const;
  virtual int64_t AvailableWriteSize() const = 0;
  virtual int64_t AvailableReadSize() const = 0;
  // Only the seekable track moves.
  virtual void SeekToPosInMs(int64_t ms) = 0;
  // Only the seekable track reads backwards.
  virtual void SetReadDirection(bool forward) = 0;
  virtual void Clear() = 0;

 protected:
  static constexpr size_t kWorkFrameBytes = 3840;

  AudioBgmCacheTrack();
  ~AudioBgmCacheTrack() override;

  // Under lock_.
  virtual bool HasReadableLocked(size_t need) const = 0;
  // Exactly `need` bytes into `frame` (in the track's format), or false.
  virtual bool ReadDataLocked(size_t need, AudioFrame* frame) = 0;
  virtual int64_t WriteBytesLocked(const uint8_t* bytes, size_t size) = 0;
  virtual void ClearLocked() = 0;

  mutable mav_base::Lock lock_;
  // GUARDED_BY(lock_) from here on.
  bool mute_ = false;
  AudioFrame work_frame_;
  std::unique_ptr<AudioResampleInterface> resampler_;
  int sample_rate_ = 48000;
  int channels_ = 2;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_BGM_CACHE_TRACK_H_
