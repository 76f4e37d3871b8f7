/*
 * Keeps audio in one linear block with two byte offsets from its start. Writes append at
 * write_position_, while reads copy at read_position_ and move it either way, leaving the bytes in
 * place to be read again. read_position_ never passes write_position_, and only clearing moves
 * write_position_ back.
 */
#include "audio/bgm/audio_bgm_cache_track_seekable.h"

#include <string.h>

#include <algorithm>

#include "base/logging.h"

namespace mavel {
namespace audio {

// Starts with size zero and the full capacity reserved; writes are held to that capacity.
AudioBgmCacheTrackSeekable::AudioBgmCacheTrackSeekable(size_t size)
    : buffer_(0, size) {}

AudioBgmCacheTrackSeekable::~AudioBgmCacheTrackSeekable() = default;

std::string AudioBgmCacheTrackSeekable::Id() const {
  return "AudioBgmCacheTrackSeekable";
}

int64_t AudioBgmCacheTrackSeekable::AvailableWriteSize() const {
  mav_base::AutoLock lock(lock_);
  // Reading frees nothing here, so this shrinks with each write and recovers only on a clear.
  return static_cast<int64_t>(buffer_.capacity() - write_position_);
}

int64_t AudioBgmCacheTrackSeekable::AvailableReadSize() const {
  mav_base::AutoLock lock(lock_);
  return static_cast<int64_t>(write_position_ - read_position_);
}

void AudioBgmCacheTrackSeekable::SeekToPosInMs(int64_t ms) {
  if (ms < 0)
    return;
  mav_base::AutoLock lock(lock_);
  // At 44100 Hz stereo this is 882 * 2 * 2 = 3528 bytes, so a seek to 10 ms lands on byte 1764.
  const double bytes_per_20ms = sample_rate_ / 50 * channels_ * 2;
  uint64_t position =
      static_cast<uint32_t>(static_cast<int64_t>(bytes_per_20ms * (ms / 20.0)));
  position &= ~static_cast<uint64_t>(1);
  // A position equal to the write position is refused too, so on an empty track even a seek to 0
  // changes nothing.
  if (position >= write_position_) {
    LOG(INFO) << "read_position_[" << position
              << "] is larger than write_position_[" << write_position_ << "]";
    return;
  }
  read_position_ = position;
}

void AudioBgmCacheTrackSeekable::SetReadDirection(bool forward) {
  mav_base::AutoLock lock(lock_);
  forward_ = forward;
}

void AudioBgmCacheTrackSeekable::Clear() {
  mav_base::AutoLock lock(lock_);
  ClearLocked();
}

uint64_t AudioBgmCacheTrackSeekable::read_position() const {
  mav_base::AutoLock lock(lock_);
  return read_position_;
}

bool AudioBgmCacheTrackSeekable::HasReadableLocked(size_t need) const {
  return write_position_ >= read_position_ + need;
}

bool AudioBgmCacheTrackSeekable::ReadDataLocked(size_t need,
                                                AudioFrame* frame) {
  frame->SetSampleRate(sample_rate_);
  frame->SetChannels(channels_);
  if (forward_) {
    if (write_position_ < read_position_ + need)
      return false;
    frame->EnsureCapacity(need);
    frame->SetSize(need);
    memcpy(frame->GetMutableData(), buffer_.data() + read_position_, need);
    read_position_ += need;
    return true;
  }
  // A reverse read takes the bytes just before the position; with fewer than `need` of them it
  // fails and the position stays.
  if (read_position_ < need || write_position_ < read_position_)
    return false;
  // Moved first, so the copy starts at the chunk's lower end and a following forward read would
  // return the same chunk.
  read_position_ -= need;
  frame->EnsureCapacity(need);
  frame->SetSize(need);
  uint8_t* out = frame->GetMutableData();
  memcpy(out, buffer_.data() + read_position_, need);
  // Sample frames in reverse order, so that the chunk plays backwards.
  const size_t frame_bytes = static_cast<size_t>(channels_) * 2;
  if (frame_bytes > 0) {
    const size_t n = need / frame_bytes;
    // Swaps whole sample frames from both ends, so channels keep their order inside each: 0 1 2 3
    // becomes 3 2 1 0, and an odd middle frame stays put.
    for (size_t i = 0; i < n / 2; ++i) {
      uint8_t* a = out + i * frame_bytes;
      std::swap_ranges(a, a + frame_bytes, out + (n - 1 - i) * frame_bytes);
    }
  }
  return true;
}

int64_t AudioBgmCacheTrackSeekable::WriteBytesLocked(const uint8_t* bytes,
                                                     size_t size) {
  if (buffer_.capacity() < write_position_ + size)
    return 0;
  // The bytes land past the buffer's current size but inside its capacity; SetSize then takes them
  // in.
  memcpy(buffer_.data() + write_position_, bytes, size);
  write_position_ += size;
  buffer_.SetSize(static_cast<size_t>(write_position_));
  return static_cast<int64_t>(size);
}

// The format and the read direction survive a clear.
void AudioBgmCacheTrackSeekable::ClearLocked() {
  read_position_ = 0;
  write_position_ = 0;
  buffer_.SetSize(0);
}

}  // namespace audio
}  // namespace mavel
