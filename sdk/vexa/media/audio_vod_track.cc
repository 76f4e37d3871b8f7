/*
 * Turns the player's PCM into 20 ms frames for the mixer. WriteData picks a speed from how much is
 * buffered, pushes the frame through the stretcher, gathers the result in changer_output_ and
 * moves it by way of processed_ into buffer_. GetAudioFrameWithInfo takes 20 ms out of buffer_,
 * resamples when the mixer's format differs, then applies mute or volume. Rate and channel count
 * come from the last non-empty frame written, so a pull before the first write yields an error.
 * Pause, Resume and Seek steer the pull through paused_ and waiting_for_refill_.
 */
#include "sdk/vexa/media/audio_vod_track.h"

#include <math.h>
#include <string.h>

#include "audio/bgm/audio_time_stretcher.h"
#include "base/logging.h"

namespace mavel {
namespace vexa {

namespace {

// The SILK resampler.
constexpr int kResamplerKind = 1;
constexpr float kSpeedEpsilon = 0.00001f;

std::unique_ptr<audio::AudioPitchShifterEffectorInterface> MakeStretcher() {
  return std::make_unique<audio::AudioTimeStretcher>();
}

}  // namespace

AudioVodTrack::AudioVodTrack(int refill_threshold_ms,
                             size_t capacity_bytes,
                             SpeedChangerFactory make_speed_changer)
    : refill_threshold_ms_(refill_threshold_ms),
      make_speed_changer_(make_speed_changer ? std::move(make_speed_changer)
                                             : MakeStretcher),
      buffer_(capacity_bytes),
      changer_output_(capacity_bytes),
      speed_changer_(make_speed_changer_()) {}

AudioVodTrack::~AudioVodTrack() = default;

int AudioVodTrack::BufferedMs() const {
  if (sample_rate_ <= 0 || channels_ <= 0)
    return 0;
  // Two bytes per sample; multiplying before dividing keeps the precision. 19200 bytes of 48000 Hz
  // stereo are 4800 samples per channel, so 100 ms.
  return static_cast<int>(
      (buffer_.Size() / static_cast<size_t>(channels_) / 2) * 1000 /
      static_cast<size_t>(sample_rate_));
}

// The new stretcher takes over the current speed_, so a reset in the middle of catching up stays
// at 1.1; speed_changes_ does not count it.
void AudioVodTrack::ResetSpeedChanger() {
  speed_changer_ = make_speed_changer_();
  if (speed_changer_)
    speed_changer_->SetSpeedRate(speed_);
}

void AudioVodTrack::SetSpeed(float speed) {
  speed_ = speed;
  ++speed_changes_;
  if (speed_changer_)
    speed_changer_->SetSpeedRate(speed);
}

int AudioVodTrack::WriteData(const audio::AudioFrame& frame) {
  if (frame.GetSize() == 0 || !frame.GetData())
    return 0;
  mav_base::AutoLock lock(lock_);
  // Also true for the first frame, as both fields start at 0. Bytes of the old format must go,
  // since BufferedMs and the pull read buffer_ in the new one.
  if (frame.GetChannels() != channels_ ||
      frame.GetSampleRate() != sample_rate_) {
    LOG(INFO) << "AudioVodTrack SampleRate: " << sample_rate_ << " -> "
              << frame.GetSampleRate() << " Channels: " << channels_ << " -> "
              << frame.GetChannels();
    sample_rate_ = frame.GetSampleRate();
    channels_ = frame.GetChannels();
    ResetSpeedChanger();
    buffer_.Clear();
    changer_output_.Clear();
  }
  // Measured before this frame is added. With a threshold of 200 and 240 ms buffered, one write
  // switches 1.0 to 1.1 and the next switches back; at 200 or less the speed returns to 1.0.
  if (BufferedMs() > refill_threshold_ms_) {
    if (fabsf(speed_ - kCatchUpSpeed) > kSpeedEpsilon)
      SetSpeed(kCatchUpSpeed);
    else
      SetSpeed(1.0f);
  } else if (fabsf(speed_ - 1.0f) > kSpeedEpsilon) {
    SetSpeed(1.0f);
  }
  if (!speed_changer_)
    return 0;
  speed_changer_->PutFrame(&frame);
  while (std::unique_ptr<audio::AudioFrame> out = speed_changer_->RecvFrame()) {
    changer_output_.Write(out->GetData(), static_cast<int32_t>(out->GetSize()));
  }
  // The stretcher may hand back nothing for a frame, so ready can be 0 and the return value 0
  // without an error.
  const size_t ready = changer_output_.Size();
  processed_.SetSampleRate(frame.GetSampleRate());
  processed_.SetChannels(frame.GetChannels());
  processed_.SetAudioFrameFormat(audio::kAudioCodecFormatPCM);
  processed_.EnsureCapacity(ready);
  processed_.SetSize(ready);
  if (ready > 0) {
    changer_output_.Read(processed_.GetMutableData(),
                         static_cast<int32_t>(ready));
  }
  // Rounds down to whole 16-bit samples, 961 bytes to 960, so that buffer_ never starts in the
  // middle of a sample.
  const size_t even = ready & ~static_cast<size_t>(1);
  if (even == 0)
    return 0;
  return buffer_.Write(processed_.GetData(), static_cast<int32_t>(even));
}

AudioVodTrack::AudioFrameInfo AudioVodTrack::GetAudioFrameWithInfo(
    int sample_rate,
    int ms,
    audio::AudioFrame* frame) {
  // Checked ahead of the lock, which is why refused_pulls_ is atomic.
  if (ms != kFrameMs) {
    // Once, then every 250th refusal: the mixer asks again every 10 ms.
    if (refused_pulls_.fetch_add(1) % 250 == 0)
      LOG(WARNING) << "vod doesn't support chorus mode";
    return AudioFrameInfo::kError;
  }
  if (!frame)
    return AudioFrameInfo::kError;
  mav_base::AutoLock lock(lock_);
  // Zeroes only the size the frame already has; its format is left alone.
  auto silence = [frame] {
    if (frame->GetSize() > 0)
      memset(frame->GetMutableData(), 0, frame->GetSize());
    return AudioFrameInfo::kError;
  };
  if (paused_ || sample_rate_ <= 0 || channels_ <= 0)
    return silence();
  if (waiting_for_refill_) {
    if (BufferedMs() < refill_threshold_ms_)
      return silence();
    waiting_for_refill_ = false;
  }
  // Bytes in 20 ms: 48000 Hz stereo gives 2 * 960 * 2 = 3840.
  const size_t needed = static_cast<size_t>(channels_) *
                        static_cast<size_t>(sample_rate_ / 50) * 2;
  // On an underrun nothing is consumed: the partial frame waits in buffer_ for the next pull.
  if (buffer_.Size() < needed)
    return AudioFrameInfo::kError;
  frame->SetSampleRate(sample_rate);
  if (sample_rate == sample_rate_ && frame->GetChannels() == channels_) {
    frame->EnsureCapacity(needed);
    frame->SetSize(needed);
    if (buffer_.Read(frame->GetMutableData(), static_cast<int32_t>(needed)) !=
        static_cast<int32_t>(needed)) {
      return AudioFrameInfo::kError;
    }
    frame->SetChannels(channels_);
  } else {
    scratch_.SetSampleRate(sample_rate_);
    scratch_.SetChannels(channels_);
    scratch_.SetAudioFrameFormat(audio::kAudioCodecFormatPCM);
    scratch_.EnsureCapacity(needed);
    scratch_.SetSize(needed);
    if (buffer_.Read(scratch_.GetMutableData(), static_cast<int32_t>(needed)) !=
        static_cast<int32_t>(needed)) {
      return AudioFrameInfo::kError;
    }
    if (!resampler_)
      resampler_ = audio::AudioResampleInterface::Create(kResamplerKind);
    // A frame without a channel count gets the track's own.
    const int out_channels =
        frame->GetChannels() > 0 ? frame->GetChannels() : channels_;
    if (!resampler_ || !resampler_->Config(sample_rate_, channels_, sample_rate,
                                           out_channels)) {
      return AudioFrameInfo::kError;
    }
    resampler_->Resample(&scratch_, frame);
  }
  frame->SetAudioFrameFormat(audio::kAudioCodecFormatPCM);
  // Tested after the read, so a muted track keeps consuming and stays in step with the player.
  if (muted_)
    return AudioFrameInfo::kMuted;
  volume_.Process(frame);
  return AudioFrameInfo::kNormal;
}

std::string AudioVodTrack::Id() const {
  return std::string();
}

void AudioVodTrack::Mute(bool mute) {
  mav_base::AutoLock lock(lock_);
  muted_ = mute;
}

int AudioVodTrack::GetAudioTrackType() const {
  return 0;
}

void AudioVodTrack::SetVolume(int volume) {
  if (volume < 0)
    return;
  mav_base::AutoLock lock(lock_);
  volume_.SetVolume(volume);
}

void AudioVodTrack::Pause() {
  mav_base::AutoLock lock(lock_);
  paused_ = true;
}

void AudioVodTrack::Resume() {
  mav_base::AutoLock lock(lock_);
  paused_ = false;
  waiting_for_refill_ = true;
}

void AudioVodTrack::Clean() {
  mav_base::AutoLock lock(lock_);
  buffer_.Clear();
  changer_output_.Clear();
  ResetSpeedChanger();
}

void AudioVodTrack::Seek() {
  // Clean takes and frees lock_ itself, so it is called before the lock is taken here.
  Clean();
  mav_base::AutoLock lock(lock_);
  waiting_for_refill_ = true;
}

float AudioVodTrack::speed() {
  mav_base::AutoLock lock(lock_);
  return speed_;
}

int AudioVodTrack::buffered_ms() {
  mav_base::AutoLock lock(lock_);
  return BufferedMs();
}

uint64_t AudioVodTrack::speed_changes() {
  mav_base::AutoLock lock(lock_);
  return speed_changes_;
}

}  // namespace vexa
}  // namespace mavel
