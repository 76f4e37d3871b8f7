/*
 * Keeps PCM in the format it was written in and converts it only when it is pulled. WriteData
 * appends a frame and adopts its sample rate and channels; GetAudioFrameWithInfo takes out an
 * exact duration, resamples if the caller asks for another format, then applies the volume. One
 * stored format describes all the bytes in the ring, so the two change together under the lock.
 */
#include "sdk/vexa/media/audio_common_track.h"

#include "base/logging.h"

namespace mavel {
namespace vexa {

namespace {

// The push (windowed-sinc) resampler.
constexpr int kResamplerKind = 2;

}  // namespace

AudioCommonTrack::AudioCommonTrack(size_t capacity_bytes)
    : ring_(capacity_bytes) {}

AudioCommonTrack::~AudioCommonTrack() = default;

int AudioCommonTrack::WriteData(const audio::AudioFrame& frame) {
  if (frame.GetSize() == 0 || !frame.GetData())
    return 0;
  mav_base::AutoLock lock(lock_);
  if (frame.GetChannels() != channels_ ||
      frame.GetSampleRate() != sample_rate_) {
    LOG(INFO) << "AudioCommonTrack SampleRate: " << sample_rate_ << " -> "
              << frame.GetSampleRate() << " Channels: " << channels_ << " -> "
              << frame.GetChannels();
    // Buffered bytes carry no format of their own: if kept, they would be read at the new rate and
    // channel count.
    ring_.Clear();
    sample_rate_ = frame.GetSampleRate();
    channels_ = frame.GetChannels();
  }
  // Samples are 16 bits wide, so an odd last byte is cut (961 becomes 960); otherwise every later
  // sample would be read one byte off.
  const size_t bytes = frame.GetSize() & ~static_cast<size_t>(1);
  if (ring_.Capacity() - ring_.Size() < bytes)
    return 0;
  return ring_.Write(frame.GetData(), static_cast<int32_t>(bytes));
}

AudioCommonTrack::AudioFrameInfo AudioCommonTrack::GetAudioFrameWithInfo(
    int sample_rate,
    int ms,
    audio::AudioFrame* frame) {
  if (!frame || ms <= 0)
    return AudioFrameInfo::kError;
  mav_base::AutoLock lock(lock_);
  if (sample_rate_ <= 0 || channels_ <= 0)
    return AudioFrameInfo::kError;
  // Counted in the stored format, not the requested one: 10 ms at 48000 Hz stereo is 480 * 2 * 2 =
  // 1920 bytes. With less buffered, the pull fails and consumes nothing.
  const size_t needed = static_cast<size_t>(ms * sample_rate_ / 1000) *
                        static_cast<size_t>(channels_) * 2;
  if (ring_.Size() < needed)
    return AudioFrameInfo::kError;
  frame->SetSampleRate(sample_rate);
  // The channel count already set in the frame is part of the request; zero leads to the
  // resampling branch, which then keeps the track's own count.
  if (sample_rate == sample_rate_ && frame->GetChannels() == channels_) {
    frame->EnsureCapacity(needed);
    frame->SetSize(needed);
    ring_.Read(frame->GetMutableData(), static_cast<int32_t>(needed));
    frame->SetChannels(channels_);
  } else {
    scratch_.SetSampleRate(sample_rate_);
    scratch_.SetChannels(channels_);
    scratch_.SetAudioFrameFormat(audio::kAudioCodecFormatPCM);
    scratch_.EnsureCapacity(needed);
    scratch_.SetSize(needed);
    ring_.Read(scratch_.GetMutableData(), static_cast<int32_t>(needed));
    if (!resampler_)
      resampler_ = audio::AudioResampleInterface::Create(kResamplerKind);
    const int out_channels =
        frame->GetChannels() > 0 ? frame->GetChannels() : channels_;
    if (!resampler_ || !resampler_->Config(sample_rate_, channels_, sample_rate,
                                           out_channels)) {
      return AudioFrameInfo::kError;
    }
    resampler_->Resample(&scratch_, frame);
  }
  frame->SetAudioFrameFormat(audio::kAudioCodecFormatPCM);
  volume_.Process(frame);
  // A muted track still drains the ring and fills the frame, so no backlog builds up; only the
  // result tells the caller to silence it.
  return muted_ ? AudioFrameInfo::kMuted : AudioFrameInfo::kNormal;
}

std::string AudioCommonTrack::Id() const {
  return std::string();
}

void AudioCommonTrack::Mute(bool mute) {
  mav_base::AutoLock lock(lock_);
  muted_ = mute;
}

int AudioCommonTrack::GetAudioTrackType() const {
  return 0;
}

int AudioCommonTrack::GetSizeInMS() {
  mav_base::AutoLock lock(lock_);
  if (sample_rate_ <= 0 || channels_ <= 0)
    return 0;
  // The reverse of the size computed in a pull: 1920 bytes at 48000 Hz stereo give 10 ms.
  return static_cast<int>(ring_.Size() * 1000 /
                          static_cast<size_t>(sample_rate_) /
                          static_cast<size_t>(channels_) / 2);
}

void AudioCommonTrack::SetVolume(int volume) {
  if (volume < 0)
    return;
  mav_base::AutoLock lock(lock_);
  volume_.SetVolume(volume);
}

}  // namespace vexa
}  // namespace mavel
