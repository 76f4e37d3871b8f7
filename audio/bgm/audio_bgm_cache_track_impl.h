// AudioBgmCacheTrackImpl: the ring kind of the music cache's track, a
// sliding window of decoded music; seeks and read directions are ignored.
// Threading as AudioBgmCacheTrack.
#ifndef AUDIO_BGM_AUDIO_BGM_CACHE_TRACK_IMPL_H_
#define AUDIO_BGM_AUDIO_BGM_CACHE_TRACK_IMPL_H_

#include <string>

#include "audio/bgm/audio_bgm_cache_track.h"
#include "mavel_base/core/ring_buffer.h"

namespace mavel {
namespace audio {

class AudioBgmCacheTrackImpl : public AudioBgmCacheTrack {
 public:
  explicit AudioBgmCacheTrackImpl(size_t size);

  std::string Id() const override;
  int64_t AvailableWriteSize() const override;
  int64_t AvailableReadSize() const override;
  void SeekToPosInMs(int64_t ms) override;
  void SetReadDirection(bool forward) override;
  void Clear() override;

 private:
  ~AudioBgmCacheTrackImpl() override;

  bool HasReadableLocked(size_t need) const override;
  bool ReadDataLocked(size_t need, AudioFrame* frame) override;
  int64_t WriteBytesLocked(const uint8_t* bytes, size_t size) override;
  void ClearLocked() override;

  RingBuffer ring_;  // GUARDED_BY(lock_)
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_BGM_CACHE_TRACK_IMPL_H_
