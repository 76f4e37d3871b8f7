/*
 * Applies each operation to a set of per-channel ring buffers, splitting interleaved samples on
 * the way in and weaving them together on the way out. The channels are meant to stay equal in
 * length: Size and Empty look at channel 0 alone, and the interleaved reads index the other
 * channels by that size. Operations taking a second multi-vector do nothing when the channel
 * counts differ, except CopyTo, which copies the channels both have.
 */
#include "common_audio/neteq/audio_multi_vector.h"

#include <algorithm>

namespace mav_webrtc {

// At least one channel exists, so channels_[0] is valid in Size, Empty and the mono paths.
AudioMultiVector::AudioMultiVector(size_t N) : num_channels_(N ? N : 1) {
  for (size_t n = 0; n < num_channels_; ++n)
    channels_.push_back(std::make_unique<AudioVector>());
}

AudioMultiVector::AudioMultiVector(size_t N, size_t initial_size)
    : num_channels_(N ? N : 1) {
  for (size_t n = 0; n < num_channels_; ++n)
    channels_.push_back(std::make_unique<AudioVector>(initial_size));
}

AudioMultiVector::~AudioMultiVector() = default;

void AudioMultiVector::Clear() {
  for (auto& c : channels_)
    c->Clear();
}

void AudioMultiVector::Zeros(size_t length) {
  for (auto& c : channels_) {
    // Extend appends, so old samples must go first for the result to be exactly length zeros.
    c->Clear();
    c->Extend(length);
  }
}

void AudioMultiVector::CopyTo(AudioMultiVector* copy_to) const {
  if (!copy_to)
    return;
  for (size_t n = 0; n < num_channels_ && n < copy_to->num_channels_; ++n)
    channels_[n]->CopyTo(copy_to->channels_[n].get());
}

void AudioMultiVector::PushBackInterleaved(const int16_t* append_this,
                                           size_t length) {
  if (num_channels_ == 1) {
    channels_[0]->PushBack(append_this, length);
    return;
  }
  // Each channel's samples go straight into its ring, no copy between.
  const size_t per_channel = length / num_channels_;
  // Channel c starts at offset c and steps by num_channels_: of six stereo values, channel 1 gets
  // those at 1, 3 and 5. A remainder that does not fill all channels is dropped.
  for (size_t c = 0; c < num_channels_; ++c)
    channels_[c]->PushBackStrided(append_this + c, per_channel, num_channels_);
}

void AudioMultiVector::PushBack(const AudioMultiVector& append_this) {
  if (append_this.num_channels_ != num_channels_)
    return;
  for (size_t c = 0; c < num_channels_; ++c)
    channels_[c]->PushBack(*append_this.channels_[c]);
}

void AudioMultiVector::PushBackFromIndex(const AudioMultiVector& append_this,
                                         size_t index) {
  if (append_this.num_channels_ != num_channels_ || append_this.Empty())
    return;
  // An index past the end falls back to the last sample, so at least one is appended. The empty
  // check above keeps Size() - 1 from wrapping.
  index = std::min(index, append_this.Size() - 1);
  const size_t length = append_this.Size() - index;
  for (size_t c = 0; c < num_channels_; ++c)
    channels_[c]->PushBack(*append_this.channels_[c], length, index);
}

void AudioMultiVector::PopFront(size_t length) {
  for (auto& c : channels_)
    c->PopFront(length);
}

void AudioMultiVector::PopBack(size_t length) {
  for (auto& c : channels_)
    c->PopBack(length);
}

size_t AudioMultiVector::ReadInterleaved(size_t length,
                                         int16_t* destination) const {
  return ReadInterleavedFromIndex(0, length, destination);
}

size_t AudioMultiVector::ReadInterleavedFromIndex(size_t start_index,
                                                  size_t length,
                                                  int16_t* destination) const {
  if (!destination)
    return 0;
  // Clamping the start first keeps the next subtraction from wrapping. With 100 samples per
  // channel, start 90 and length 20, 10 are read from each, and stereo returns 20.
  start_index = std::min(start_index, Size());
  length = std::min(length, Size() - start_index);
  if (num_channels_ == 1) {
    channels_[0]->CopyTo(length, start_index, destination);
    return length;
  }
  size_t written = 0;
  for (size_t i = 0; i < length; ++i) {
    for (size_t c = 0; c < num_channels_; ++c)
      destination[written++] = (*channels_[c])[start_index + i];
  }
  return written;
}

size_t AudioMultiVector::ReadInterleavedFromEnd(size_t length,
                                                int16_t* destination) const {
  length = std::min(length, Size());
  return ReadInterleavedFromIndex(Size() - length, length, destination);
}

void AudioMultiVector::OverwriteAt(const AudioMultiVector& insert_this,
                                   size_t length,
                                   size_t position) {
  if (insert_this.num_channels_ != num_channels_)
    return;
  length = std::min(length, insert_this.Size());
  for (size_t c = 0; c < num_channels_; ++c)
    channels_[c]->OverwriteAt(*insert_this.channels_[c], length, position);
}

void AudioMultiVector::CrossFade(const AudioMultiVector& append_this,
                                 size_t fade_length) {
  if (append_this.num_channels_ != num_channels_)
    return;
  for (size_t c = 0; c < num_channels_; ++c)
    channels_[c]->CrossFade(*append_this.channels_[c], fade_length);
}

size_t AudioMultiVector::Channels() const {
  return num_channels_;
}

size_t AudioMultiVector::Size() const {
  return channels_[0]->Size();
}

void AudioMultiVector::AssertSize(size_t required_size) {
  if (Size() < required_size) {
    // The shortfall is measured on channel 0 and added to all, which keeps equal channels equal.
    const size_t extend = required_size - Size();
    for (auto& c : channels_)
      c->Extend(extend);
  }
}

bool AudioMultiVector::Empty() const {
  return channels_[0]->Empty();
}

void AudioMultiVector::CopyChannel(size_t from_channel, size_t to_channel) {
  if (from_channel >= num_channels_ || to_channel >= num_channels_ ||
      from_channel == to_channel)
    return;
  // CopyTo replaces the target's length as well as its samples.
  channels_[from_channel]->CopyTo(channels_[to_channel].get());
}

const AudioVector& AudioMultiVector::operator[](size_t index) const {
  return *channels_[index];
}

// The index is unchecked. Resizing a single channel through this reference breaks the equal
// lengths that Size and the interleaved reads rely on.
AudioVector& AudioMultiVector::operator[](size_t index) {
  return *channels_[index];
}

}  // namespace mav_webrtc
