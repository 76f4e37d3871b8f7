/*
 * The bridge hands each clock query and buffer adjustment to the current source with the lock held
 * throughout the call. A swap therefore waits for a forwarded call to end, and a source must not
 * call back into SetSyncTimeSource.
 */
#include "vexa/sync/audio_sync_time_source_bridge.h"

namespace vexa {

AudioSyncTimeSourceBridge::AudioSyncTimeSourceBridge() = default;
AudioSyncTimeSourceBridge::~AudioSyncTimeSourceBridge() = default;

void AudioSyncTimeSourceBridge::SetSyncTimeSource(
    AudioSyncTimeSourceInterface* source) {
  mav_base::AutoLock lock(lock_);
  source_ = source;
}

void AudioSyncTimeSourceBridge::SetAudioMixedByServer(bool mixed) {
  // Relaxed order is enough because the flag publishes no other data; a reader may see it change
  // out of step with the source.
  mixed_by_server_.store(mixed, std::memory_order_relaxed);
}

uint32_t AudioSyncTimeSourceBridge::GetPlayingTimestamp() {
  mav_base::AutoLock lock(lock_);
  return source_ ? source_->GetPlayingTimestamp() : 0;
}

uint32_t AudioSyncTimeSourceBridge::GetReceivedTimestamp() {
  mav_base::AutoLock lock(lock_);
  return source_ ? source_->GetReceivedTimestamp() : 0;
}

uint32_t AudioSyncTimeSourceBridge::GetEstimatedDelay() {
  mav_base::AutoLock lock(lock_);
  return source_ ? source_->GetEstimatedDelay() : 0;
}

void AudioSyncTimeSourceBridge::AdjustJitterBufferCache(int value) {
  mav_base::AutoLock lock(lock_);
  if (source_)
    source_->AdjustJitterBufferCache(value);
}

bool AudioSyncTimeSourceBridge::IsAudioMixedByServer() {
  return mixed_by_server_.load(std::memory_order_relaxed);
}

}  // namespace vexa
