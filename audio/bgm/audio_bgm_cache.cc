/*
 * Keeps decoded music buffered ahead of playback. A repeating timer asks the reader to decode, the
 * decoded frames return through WriteFrame into one track, and ReadFrame pulls them out again.
 * Init has to create that track first; until then timer ticks, writes, reads and seeks do nothing.
 * One lock covers the track and the frame size that the write path records for the timer.
 */
#include "audio/bgm/audio_bgm_cache.h"

#include <algorithm>
#include <utility>

#include "base/location.h"
#include "base/logging.h"

namespace mavel {
namespace audio {

AudioBgmCache::AudioBgmCache(AudioFileReaderInterface* reader,
                             int64_t duration_ms,
                             int64_t preload_length_ms,
                             int64_t start_ms,
                             int64_t end_ms,
                             bool seekable,
                             const mav_base::TickClock* tick_clock)
    : reader_(reader),
      decode_timer_(tick_clock),
      duration_ms_(duration_ms),
      start_ms_(start_ms),
      end_ms_(end_ms),
      preload_length_(0),
      seekable_(seekable) {
  // Computed in the body because GetPreloadLength reads the range and seekable_ members, which
  // must be set by then.
  preload_length_ = GetPreloadLength(preload_length_ms);
}

AudioBgmCache::~AudioBgmCache() = default;

// A seekable cache wants the whole range and ignores the requested length. Otherwise the request
// counts from 401 ms up, while 400 ms or less takes the default, and neither may exceed the range.
int64_t AudioBgmCache::GetPreloadLength(int64_t preload_length_ms) const {
  const int64_t range = (end_ms_ - start_ms_) * kBytesPerMs + 76800;
  const int64_t ahead = preload_length_ms >= 401
                            ? preload_length_ms * kBytesPerMs
                            : kDefaultPreloadBytes;
  return seekable_ ? range : std::min(range, ahead);
}

bool AudioBgmCache::Init() {
  mav_base::AutoLock lock(lock_);
  if (track_) {
    LOG(WARNING) << "repeating call init";
    return true;
  }
  const int64_t size = std::max(preload_length_, kMinTrackBytes);
  // A seekable cache sizes its track for the whole range, so a long range can exceed the limit and
  // fail here, leaving track_ null.
  if (size <= kMaxTrackBytes && start_ms_ < end_ms_) {
    track_ = AudioBgmCacheTrack::Create(static_cast<size_t>(size), seekable_);
    return true;
  }
  LOG(WARNING) << "Track Create failed. duration: " << duration_ms_
               << ", preload_length:" << preload_length_
               << ", start_ms:" << start_ms_ << ", end_ms:" << end_ms_
               << ", is_seekable:" << seekable_;
  return false;
}

void AudioBgmCache::SetDecodeTimerTaskRunner(
    scoped_refptr<mav_base::SequencedTaskRunner> runner) {
  decode_timer_.SetTaskRunner(std::move(runner));
}

void AudioBgmCache::StartDecodeTimer() {
  if (decode_timer_.IsRunning())
    return;
  decode_timer_.Start(FROM_HERE,
                      mav_base::TimeDelta::FromMilliseconds(seekable_ ? 1 : 10),
                      this, &AudioBgmCache::OnDecodeTimer);
}

void AudioBgmCache::StopDecodeTimer() {
  if (decode_timer_.IsRunning())
    decode_timer_.Stop();
}

bool AudioBgmCache::IsDecodeTimerRunning() const {
  return decode_timer_.IsRunning();
}

void AudioBgmCache::OnDecodeTimer() {
  {
    mav_base::AutoLock lock(lock_);
    // Skips the tick unless the largest frame seen so far would still fit and the preload target
    // is not yet reached.
    if (!track_ || track_->AvailableWriteSize() < max_frame_bytes_ ||
        track_->AvailableReadSize() >= preload_length_) {
      return;
    }
  }
  // The decoded frames come back into WriteFrame, which takes the lock.
  reader_->Decode();
}

void AudioBgmCache::WriteFrame(const AudioFrame* frame) {
  mav_base::AutoLock lock(lock_);
  if (!track_ || !frame)
    return;
  // Only grows: after a 3840-byte frame, one of 1920 bytes leaves it at 3840 or more.
  max_frame_bytes_ =
      std::max(max_frame_bytes_, static_cast<int64_t>(frame->GetSize()));
  track_->WriteData(frame);
}

// The caller sets the sample rate in `frame` beforehand. Returns bytes, 0 on error; a muted result
// still returns the frame's size.
int64_t AudioBgmCache::ReadFrame(int frame_ms,
                                 AudioFrame* frame,
                                 bool forward) {
  mav_base::AutoLock lock(lock_);
  if (!track_ || !frame)
    return 0;
  track_->SetReadDirection(forward);
  const AudioMixer::Source::AudioFrameInfo info =
      track_->GetAudioFrameWithInfo(frame->GetSampleRate(), frame_ms, frame);
  if (info == AudioMixer::Source::AudioFrameInfo::kError)
    return 0;
  return static_cast<int64_t>(frame->GetSize());
}

void AudioBgmCache::SeekToPosInMs(int64_t ms) {
  mav_base::AutoLock lock(lock_);
  if (track_)
    track_->SeekToPosInMs(ms);
}

void AudioBgmCache::ResetCache() {
  mav_base::AutoLock lock(lock_);
  if (track_)
    track_->Clear();
}

int64_t AudioBgmCache::GetAvailableReadSize() const {
  mav_base::AutoLock lock(lock_);
  return track_ ? track_->AvailableReadSize() : 0;
}

// The reference keeps the track alive beyond this cache, but calls made through it do not take
// lock_.
scoped_refptr<AudioBgmCacheTrack> AudioBgmCache::track() const {
  mav_base::AutoLock lock(lock_);
  return track_;
}

}  // namespace audio
}  // namespace mavel
