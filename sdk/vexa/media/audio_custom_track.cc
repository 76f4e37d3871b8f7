/*
 * Feeds each external frame to a publish track, a playout track or both, and reports how much
 * audio is waiting. Enabling creates a track and hands it to the local audio manager or the
 * engine, which pull from it later; disabling or Clean takes it back. With a publish delay, frames
 * first pass through the delay buffer, which releases them in 20 ms blocks. The delay must
 * therefore be set before publishing is enabled, while volumes may be set at any time.
 */
#include "sdk/vexa/media/audio_custom_track.h"

#include <stdint.h>

#include <algorithm>
#include <limits>

#include "base/logging.h"
#include "sdk/vexa/media/local_audio_manager.h"

namespace mavel {
namespace vexa {

AudioCustomTrack::AudioCustomTrack(LocalAudioManager* local_audio_manager,
                                   audio::AudioEngine* engine)
    : local_audio_manager_(local_audio_manager),
      engine_(engine ? engine : audio::AudioEngine::GetInstance()) {}

AudioCustomTrack::~AudioCustomTrack() {
  Clean();
}

// The two flags state the whole wanted setup: false removes a running track, and repeating true
// keeps the existing one with its buffered audio.
void AudioCustomTrack::EnableMixExternalAudioFrame(bool publish, bool playout) {
  mav_base::AutoLock lock(lock_);
  if (publish) {
    if (!publish_track_) {
      // 102400 bytes hold about 533 ms at 48000 Hz stereo (192 bytes per ms). The volume is set
      // before the track is handed over, so it is not pulled at another level first.
      publish_track_ = mav_base::MakeRefCounted<AudioCommonTrack>(kTrackBytes);
      publish_track_->SetVolume(publish_volume_);
      if (local_audio_manager_)
        local_audio_manager_->AddTrack(publish_track_);
    } else {
      LOG(WARNING) << "Publish external audio frame has been enabled";
    }
    if (!delay_buffer_ && publish_delay_ms_ > 0)
      delay_buffer_ = std::make_unique<audio::AudioFrameRingBuffer>();
  } else {
    if (publish_track_) {
      if (local_audio_manager_)
        local_audio_manager_->RemoveTrack(publish_track_);
      publish_track_ = nullptr;
    }
    // Frames still held back are discarded, but the delay setting stays and applies at the next
    // enabling; Clean resets it too.
    delay_buffer_.reset();
  }
  if (playout) {
    if (!playout_track_) {
      playout_track_ = mav_base::MakeRefCounted<AudioCommonTrack>(kTrackBytes);
      playout_track_->SetVolume(playout_volume_);
      engine_->AddTrack(playout_track_);
    } else {
      LOG(WARNING) << "Playout external audio frame has been enabled";
    }
  } else if (playout_track_) {
    engine_->RemoveTrack(playout_track_);
    playout_track_ = nullptr;
  }
}

int AudioCustomTrack::MixExternalAudioFrame(const audio::AudioFrame& frame) {
  mav_base::AutoLock lock(lock_);
  if (!publish_track_ && !playout_track_)
    return -1;
  // An absent figure counts as the largest.
  uint32_t publish_ms = std::numeric_limits<uint32_t>::max();
  uint32_t playout_ms = std::numeric_limits<uint32_t>::max();
  if (publish_track_ && delay_buffer_) {
    delay_buffer_->Write(frame);
    // 20 ms of 16-bit samples: 48000 Hz stereo gives 48 * 20 * 2 * 2 = 3840 bytes.
    const int block_bytes = delay_buffer_->sample_rate() / 1000 * kBlockMs *
                            delay_buffer_->channels() * 2;
    // With a delay of 100 ms and 20 ms frames, the fifth frame reaches 100 ms, one block moves on
    // and 80 ms stay. The byte check matters for delays under 20 ms, where the time is reached
    // before a full block exists; the zero check keeps an empty block out of the loop.
    while (
        block_bytes > 0 && delay_buffer_->buffered_ms() >= publish_delay_ms_ &&
        delay_buffer_->buffered_bytes() >= static_cast<uint32_t>(block_bytes) &&
        delay_buffer_->ReadInBytes(block_bytes, &block_)) {
      publish_track_->WriteData(block_);
    }
    // Audio held for the delay counts as buffered too, since it has yet to be sent.
    publish_ms = static_cast<uint32_t>(static_cast<int>(
        delay_buffer_->buffered_ms() + publish_track_->GetSizeInMS()));
  } else if (publish_track_) {
    publish_track_->WriteData(frame);
    publish_ms = static_cast<uint32_t>(publish_track_->GetSizeInMS());
  }
  if (playout_track_) {
    playout_track_->WriteData(frame);
    playout_ms = static_cast<uint32_t>(playout_track_->GetSizeInMS());
  }
  return static_cast<int>(std::min(publish_ms, playout_ms));
}

void AudioCustomTrack::SetMixExternalAudioVolume(int publish_volume,
                                                 int playout_volume) {
  mav_base::AutoLock lock(lock_);
  // Remembered even without tracks, because enabling applies these values to each new track.
  publish_volume_ = publish_volume;
  playout_volume_ = playout_volume;
  if (publish_track_)
    publish_track_->SetVolume(publish_volume);
  if (playout_track_)
    playout_track_->SetVolume(playout_volume);
}

void AudioCustomTrack::SetMixExternalAudioPublishDelay(int delay_ms) {
  mav_base::AutoLock lock(lock_);
  // Refused while publishing, as the choice between delay buffer and direct writing is made on
  // enabling.
  if (delay_ms < 0 || delay_ms > kMaxDelayMs || publish_track_) {
    LOG(WARNING) << "publish has enabled or invalid publish_delay_ms. "
                    "publish_enabled="
                 << (publish_track_ ? 1 : 0) << " publish_delay_ms=" << delay_ms
                 << " kMaxDelayMs=" << kMaxDelayMs;
    return;
  }
  publish_delay_ms_ = delay_ms;
}

void AudioCustomTrack::Clean() {
  mav_base::AutoLock lock(lock_);
  if (publish_track_) {
    if (local_audio_manager_)
      local_audio_manager_->RemoveTrack(publish_track_);
    publish_track_ = nullptr;
  }
  if (playout_track_) {
    engine_->RemoveTrack(playout_track_);
    playout_track_ = nullptr;
  }
  publish_delay_ms_ = 0;
  delay_buffer_.reset();
}

scoped_refptr<AudioCommonTrack> AudioCustomTrack::publish_track() {
  mav_base::AutoLock lock(lock_);
  return publish_track_;
}

scoped_refptr<AudioCommonTrack> AudioCustomTrack::playout_track() {
  mav_base::AutoLock lock(lock_);
  return playout_track_;
}

}  // namespace vexa
}  // namespace mavel
