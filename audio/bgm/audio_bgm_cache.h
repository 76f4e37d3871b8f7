// AudioBgmCache: a music player's decoded PCM ahead of playback. It keeps
// its track (a ring window, or the whole range when seeks must be precise)
// filled to the preload length by calling the reader's Decode from a
// repeating decode timer; the decoded frames come back through the player
// into WriteFrame. Owned by its player: Init, the timer, WriteFrame and
// seeks on the player's sequence; ReadFrame on the playout thread. The cache
// lock guards the track reference and the largest frame size; decoding
// never runs under it.
#ifndef AUDIO_BGM_AUDIO_BGM_CACHE_H_
#define AUDIO_BGM_AUDIO_BGM_CACHE_H_

#include <stdint.h>

#include "audio/bgm/audio_bgm_cache_track.h"
#include "audio/bgm/audio_file_reader_interface.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/timer/timer.h"

namespace mav_base {
class TickClock;
}

namespace mavel {
namespace audio {

class AudioBgmCache {
 public:
  static constexpr int64_t kBytesPerMs = 192;
  static constexpr int64_t kMinTrackBytes = 3840000;      // 20 s
  static constexpr int64_t kMaxTrackBytes = 115200000;    // 600 s
  static constexpr int64_t kDefaultPreloadBytes = 76800;  // 400 ms

  // `reader` is not owned and must outlive the cache. `tick_clock` (may be
  // null) drives the decode timer.
  AudioBgmCache(AudioFileReaderInterface* reader,
                int64_t duration_ms,
                int64_t preload_length_ms,
                int64_t start_ms,
                int64_t end_ms,
                bool seekable,
                const mav_base::TickClock* tick_clock = nullptr);
  AudioBgmCache(const AudioBgmCache&) = delete;
  AudioBgmCache& operator=(const AudioBgmCache&) = delete;
  ~AudioBgmCache();

  // The bytes kept decoded ahead: the whole range plus 400 ms for a
  // seekable cache, else the smaller of that and the preload length.
  int64_t GetPreloadLength(int64_t preload_length_ms) const;
  // Makes the track; false when the range is empty or too long.
  bool Init();

  // The timer runs on the sequence that starts it (or on the runner given
  // here, for tests and simulations).
  void SetDecodeTimerTaskRunner(
      scoped_refptr<mav_base::SequencedTaskRunner> runner);
  void StartDecodeTimer();
  void StopDecodeTimer();
  bool IsDecodeTimerRunning() const;
  // One timer tick: one decode step when the largest frame seen fits and
  // less than the preload length is buffered.
  void OnDecodeTimer();

  void WriteFrame(const AudioFrame* frame);
  // Bytes read into `frame` (at the frame's rate and channels), 0 when
  // nothing was there.
  int64_t ReadFrame(int frame_ms, AudioFrame* frame, bool forward);
  // `ms` from the start time.
  void SeekToPosInMs(int64_t ms);
  void ResetCache();
  int64_t GetAvailableReadSize() const;

  int64_t preload_length() const { return preload_length_; }
  scoped_refptr<AudioBgmCacheTrack> track() const;

 private:
  AudioFileReaderInterface* const reader_;
  mav_base::RepeatingTimer decode_timer_;
  const int64_t duration_ms_;
  const int64_t start_ms_;
  const int64_t end_ms_;
  int64_t preload_length_;
  const bool seekable_;
  mutable mav_base::Lock lock_;
  // GUARDED_BY(lock_) from here on.
  int64_t max_frame_bytes_ = 46080;  // 240 ms
  scoped_refptr<AudioBgmCacheTrack> track_;
};

}  // namespace audio
}  // namespace mavel

#endif  // AUDIO_BGM_AUDIO_BGM_CACHE_H_
