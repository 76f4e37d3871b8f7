/*
 * Stores decoded audio in a byte ring, where each read frees room for later writes; the base class
 * checks the amount and holds the lock before calling the hooks here.
 */
#include "audio/bgm/audio_bgm_cache_track_impl.h"

namespace mavel {
namespace audio {

AudioBgmCacheTrackImpl::AudioBgmCacheTrackImpl(size_t size) : ring_(size) {}

AudioBgmCacheTrackImpl::~AudioBgmCacheTrackImpl() = default;

std::string AudioBgmCacheTrackImpl::Id() const {
  return "AudioBgmCacheTrackImpl";
}

int64_t AudioBgmCacheTrackImpl::AvailableWriteSize() const {
  mav_base::AutoLock lock(lock_);
  return static_cast<int64_t>(ring_.Capacity() - ring_.Size());
}

int64_t AudioBgmCacheTrackImpl::AvailableReadSize() const {
  mav_base::AutoLock lock(lock_);
  return static_cast<int64_t>(ring_.Size());
}

void AudioBgmCacheTrackImpl::SeekToPosInMs(int64_t /*ms*/) {}

void AudioBgmCacheTrackImpl::SetReadDirection(bool /*forward*/) {}

void AudioBgmCacheTrackImpl::Clear() {
  mav_base::AutoLock lock(lock_);
  ClearLocked();
}

bool AudioBgmCacheTrackImpl::HasReadableLocked(size_t need) const {
  return ring_.Size() >= need;
}

bool AudioBgmCacheTrackImpl::ReadDataLocked(size_t need, AudioFrame* frame) {
  frame->EnsureCapacity(need);
  // The frame is sized and stamped before the ring is read, so a false return leaves it altered;
  // the caller's HasReadableLocked check comes first for that reason.
  frame->SetSize(need);
  frame->SetSampleRate(sample_rate_);
  frame->SetChannels(channels_);
  return static_cast<size_t>(ring_.Read(frame->GetMutableData(),
                                        static_cast<int32_t>(need))) == need;
}

int64_t AudioBgmCacheTrackImpl::WriteBytesLocked(const uint8_t* bytes,
                                                 size_t size) {
  // Rounds down to whole 16-bit samples: 1921 bytes become 1920.
  size &= ~static_cast<size_t>(1);
  // A frame that does not fit is refused whole, leaving the ring as it was.
  if (ring_.Capacity() - ring_.Size() < size)
    return 0;
  return ring_.Write(bytes, static_cast<int32_t>(size));
}

void AudioBgmCacheTrackImpl::ClearLocked() {
  ring_.Clear();
}

}  // namespace audio
}  // namespace mavel
