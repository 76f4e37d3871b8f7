/*
 * Forwards calls between two channels through pointers guarded by one read-write lock. Forwarded
 * calls share the lock, while setting or clearing the sources takes it exclusively and so waits
 * for calls in progress. A source must therefore not set or clear the sources from inside a
 * forwarded call: it would wait for its own read lock.
 */
#include "vexa/pacing/pacing_sync_bridge.h"

namespace vexa {

using mav_base::subtle::AutoReadLock;
using mav_base::subtle::AutoWriteLock;

PacingSyncBridge::PacingSyncBridge() = default;
PacingSyncBridge::~PacingSyncBridge() = default;

void PacingSyncBridge::SetSyncSource(PacingSyncInterface* audio,
                                     PacingSyncInterface* video) {
  // Both pointers change under one write lock, so no forwarded call runs between the two
  // assignments.
  AutoWriteLock hold(lock_);
  audio_ = audio;
  video_ = video;
}

void PacingSyncBridge::ClearSyncSource() {
  AutoWriteLock hold(lock_);
  audio_ = nullptr;
  video_ = nullptr;
}

void PacingSyncBridge::NotifyVideoPacketSent(int64_t bytes) {
  AutoReadLock hold(lock_);
  if (audio_)
    audio_->NotifyVideoPacketSent(bytes);
}

void PacingSyncBridge::NotifyAudioPacketSent(int64_t bytes) {
  AutoReadLock hold(lock_);
  if (video_)
    video_->NotifyAudioPacketSent(bytes);
}

int PacingSyncBridge::GetVideoMaxPacingDelayMs() {
  AutoReadLock hold(lock_);
  return video_ ? video_->GetVideoMaxPacingDelayMs() : 0;
}

int PacingSyncBridge::GetAudioPacingBitrate() {
  AutoReadLock hold(lock_);
  return audio_ ? audio_->GetAudioPacingBitrate() : 0;
}

int64_t PacingSyncBridge::GetAudioCacheBytes() {
  AutoReadLock hold(lock_);
  return audio_ ? audio_->GetAudioCacheBytes() : 0;
}

bool PacingSyncBridge::IsVideoBitrateAdjustByClient() {
  AutoReadLock hold(lock_);
  return video_ ? video_->IsVideoBitrateAdjustByClient() : false;
}

bool PacingSyncBridge::IsAudioPacingSend() {
  AutoReadLock hold(lock_);
  return audio_ ? audio_->IsAudioPacingSend() : false;
}

}  // namespace vexa
