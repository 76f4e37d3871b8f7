/*
 * Chooses between ring and seekable storage and holds what both share: format tracking, muting and
 * conversion of pulled audio. WriteData settles the track's format and passes the bytes to
 * WriteBytesLocked; GetAudioFrameWithInfo goes the other way, through HasReadableLocked and
 * ReadDataLocked. The Locked hooks run with lock_ already held, so they must not call the public
 * accessors, which take it again.
 */
#include "audio/bgm/audio_bgm_cache_track.h"

#include "audio/bgm/audio_bgm_cache_track_impl.h"
#include "audio/bgm/audio_bgm_cache_track_seekable.h"
#include "base/logging.h"

namespace mavel {
namespace audio {

// static
scoped_refptr<AudioBgmCacheTrack> AudioBgmCacheTrack::Create(size_t size,
                                                             bool seekable) {
  if (seekable)
    return mav_base::MakeRefCounted<AudioBgmCacheTrackSeekable>(size);
  return mav_base::MakeRefCounted<AudioBgmCacheTrackImpl>(size);
}

AudioBgmCacheTrack::AudioBgmCacheTrack() : work_frame_(kWorkFrameBytes) {}

AudioBgmCacheTrack::~AudioBgmCacheTrack() = default;

AudioMixer::Source::AudioFrameInfo AudioBgmCacheTrack::GetAudioFrameWithInfo(
    int sample_rate,
    int frame_ms,
    AudioFrame* frame) {
  mav_base::AutoLock lock(lock_);
  if (!frame || frame_ms <= 0)
    return AudioFrameInfo::kError;
  // Sized in the track's own format, not the caller's: 10 ms at 48000 Hz stereo is 480 samples,
  // times 2 channels, times 2 bytes, so 1920.
  const size_t need =
      static_cast<size_t>(frame_ms * sample_rate_ / 1000 * channels_ * 2);
  if (!HasReadableLocked(need))
    return AudioFrameInfo::kError;
  if (sample_rate == sample_rate_ && frame->GetChannels() == channels_) {
    if (!ReadDataLocked(need, frame))
      return AudioFrameInfo::kError;
  } else {
    if (!ReadDataLocked(need, &work_frame_))
      return AudioFrameInfo::kError;
    // Made on the first format mismatch and kept; Config runs on every converted pull because
    // either side's format may have changed since.
    if (!resampler_)
      resampler_ = AudioResampleInterface::Create(2);
    resampler_->Config(sample_rate_, channels_, sample_rate,
                       frame->GetChannels());
    resampler_->Resample(&work_frame_, frame);
  }
  // Muted audio has still been consumed, so unmuting continues at the current place in the music.
  return mute_ ? AudioFrameInfo::kMuted : AudioFrameInfo::kNormal;
}

void AudioBgmCacheTrack::Mute(bool mute) {
  mav_base::AutoLock lock(lock_);
  mute_ = mute;
}

int AudioBgmCacheTrack::GetAudioTrackType() const {
  return kLocalTrack;
}

int64_t AudioBgmCacheTrack::WriteData(const AudioFrame* frame) {
  if (!frame || frame->GetSize() == 0 || !frame->GetData())
    return 0;
  mav_base::AutoLock lock(lock_);
  if (frame->GetChannels() != channels_ ||
      frame->GetSampleRate() != sample_rate_) {
    LOG(INFO) << Id() << " SampleRate: " << sample_rate_ << " -> "
              << frame->GetSampleRate() << " Channels: " << channels_ << " -> "
              << frame->GetChannels();
    // Read sizes are computed from one format, so unread audio in the old one has to go before the
    // new one is recorded.
    ClearLocked();
    sample_rate_ = frame->GetSampleRate();
    channels_ = frame->GetChannels();
  }
  return WriteBytesLocked(frame->GetData(), frame->GetSize());
}

int AudioBgmCacheTrack::GetSampleRate() const {
  mav_base::AutoLock lock(lock_);
  return sample_rate_;
}

int AudioBgmCacheTrack::GetChannels() const {
  mav_base::AutoLock lock(lock_);
  return channels_;
}

}  // namespace audio
}  // namespace mavel
