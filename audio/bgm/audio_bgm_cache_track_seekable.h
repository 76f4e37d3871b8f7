// AudioBgmCacheTrackSeekable: the seekable kind of the music cache's track:
// the whole play range in one block, read forwards or backwards from any
// position. Threading as AudioBgmCacheTrack.
#ifndef AUDIO_BGM_AUDIO_BGM_CACHE_TRACK_SEEKABLE_H_
#define AUDIO_BGM_AUDIO_BGM_CACHE_TRACK_SEEKABLE_H_

#include <stdint.h>

#include <string>

#include "audio/bgm/audio_bgm_cache_track.h"
#include "mavel_base/core/buffer.h"

namespace mavel {
namespace audio {

class AudioBgmCacheTrackSeekable : public AudioBgmCacheTrack {
 public:
  explicit AudioBgmCacheTrackSeekable(size_t size);

  std::string Id() const override;
  int64_t AvailableWriteSize() const override;
  int64_t AvailableReadSize() const override;
  // Positions before what is written; later ones are refused.
  void SeekToPosInMs(int64_t ms) override;
  void SetReadDirection(bool forward) override;
  void Clear() override;

  uint64_t read_position() const;

 private:
  ~AudioBgmCacheTrackSeekable() override;

  bool HasReadableLocked(size_t need) const override;
  bool ReadDataLocked(size_t need, AudioFrame* frame) override;
  int64_t WriteBytesLocked(const uint8_t* bytes, size_t size) override;
  void ClearLocked() override;

  // GUARDED_BY(lock_) from here on.
  BufferT<uint8_t> buffer_;
  uint64_t read_position_ = 0;
  uint64_t write_position_ = 0;
  bool forward_ = true;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_BGM_CACHE_TRACK_SEEKABLE_H_
