#include "common_audio/neteq/sync_buffer.h"

#include <string.h>

#include <algorithm>

namespace mav_webrtc {

SyncBuffer::SyncBuffer(size_t channels, size_t length)
    : AudioMultiVector(channels, length), next_index_(length) {
  // PushBack appends before it trims; with room for an eighth more (a
  // decoded block of the playout path is far shorter) it never grows the
  // storage.
  for (size_t c = 0; c < Channels(); ++c)
    channels_[c]->Reserve(length + length / 8);
}

size_t SyncBuffer::FutureLength() const {
  return Size() - next_index_;
}

void SyncBuffer::PushBack(const AudioMultiVector& append_this) {
  const size_t samples_added = append_this.Size();
  AudioMultiVector::PushBack(append_this);
  AudioMultiVector::PopFront(samples_added);
  next_index_ = samples_added <= next_index_ ? next_index_ - samples_added : 0;
}

void SyncBuffer::PushFrontZeros(size_t length) {
  InsertZerosAtIndex(length, 0);
}

void SyncBuffer::InsertZerosAtIndex(size_t length, size_t position) {
  position = std::min(position, Size());
  length = std::min(length, Size() - position);
  AudioMultiVector::PopBack(length);
  for (size_t c = 0; c < Channels(); ++c)
    channels_[c]->InsertZerosAt(length, position);
  if (next_index_ >= position)
    set_next_index(next_index_ + length);
}

void SyncBuffer::ReplaceAtIndex(const AudioMultiVector& insert_this,
                                size_t length,
                                size_t position) {
  position = std::min(position, Size());
  length = std::min(length, Size() - position);
  AudioMultiVector::OverwriteAt(insert_this, length, position);
}

void SyncBuffer::ReplaceAtIndex(const AudioMultiVector& insert_this,
                                size_t position) {
  ReplaceAtIndex(insert_this, insert_this.Size(), position);
}

void SyncBuffer::GetNextAudioInterleaved(size_t requested_len,
                                         AudioFrame* output) {
  if (!output)
    return;
  const size_t per_channel =
      std::min({FutureLength(), requested_len,
                AudioFrame::kMaxDataSizeSamples / Channels()});
  output->ResetWithoutMuting();
  const size_t written =
      ReadInterleavedFromIndex(next_index_, per_channel, output->mutable_data());
  const size_t read_per_channel = written / Channels();
  next_index_ += read_per_channel;
  output->num_channels_ = Channels();
  output->samples_per_channel_ = read_per_channel;
}

void SyncBuffer::IncreaseEndTimestamp(uint32_t increment) {
  end_timestamp_ += increment;
}

void SyncBuffer::set_next_index(size_t value) {
  next_index_ = std::min(value, Size());
}

size_t BorrowForTimeStretch(SyncBuffer* sync,
                            size_t fs_mult,
                            int16_t* decoded,
                            int* length) {
  const size_t channels = sync->Channels();
  const size_t required = 240 * fs_mult;
  const size_t per_channel = static_cast<size_t>(*length) / channels;
  if (per_channel >= required)
    return 0;
  const size_t borrowed = required - per_channel;
  memmove(decoded + borrowed * channels, decoded,
          static_cast<size_t>(*length) * sizeof(int16_t));
  sync->ReadInterleavedFromEnd(borrowed, decoded);
  *length = static_cast<int>(required * channels);
  return borrowed;
}

}  // namespace mav_webrtc
