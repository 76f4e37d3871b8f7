/*
 * Stores 16-bit samples in a ring that grows on demand. Samples run from begin_index_ up to, but
 * not including, end_index_, wrapping at capacity_, and one slot stays unused so that equal
 * indexes can mean empty. Operations that add samples call Reserve first, then write in up to two
 * pieces, before and after the wrap. Reserve may replace the array, so slot numbers and pointers
 * taken before it can be stale afterwards. scratch_ holds samples that must survive such changes
 * during self-appends and inserts.
 */
#include "common_audio/neteq/audio_vector.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace mav_webrtc {

// Allocates room for ten samples, then empties the vector, since the delegated constructor leaves
// ten zeros in it.
AudioVector::AudioVector() : AudioVector(10) {
  Clear();
}

AudioVector::AudioVector(size_t initial_size)
    : array_(new int16_t[initial_size + 1]),
      capacity_(initial_size + 1),
      begin_index_(0),
      end_index_(initial_size) {
  memset(array_.get(), 0, capacity_ * sizeof(int16_t));
}

AudioVector::~AudioVector() = default;

// Only the indexes move; the array is kept, so refilling to the same size allocates nothing.
void AudioVector::Clear() {
  begin_index_ = end_index_ = 0;
}

void AudioVector::CopyTo(AudioVector* copy_to) const {
  if (!copy_to)
    return;
  const size_t size = Size();
  copy_to->Reserve(size);
  CopyTo(size, 0, copy_to->array_.get());
  copy_to->begin_index_ = 0;
  copy_to->end_index_ = size;
}

void AudioVector::CopyTo(size_t length,
                         size_t position,
                         int16_t* copy_to) const {
  if (length == 0 || position >= Size())
    return;
  length = std::min(length, Size() - position);
  const size_t start = (begin_index_ + position) % capacity_;
  // With capacity_ 11, begin_index_ 8, position 1 and length 5, start is 9: two samples come from
  // slots 9 and 10, and three from slot 0 on.
  const size_t first = std::min(length, capacity_ - start);
  memcpy(copy_to, &array_[start], first * sizeof(int16_t));
  if (length > first)
    memcpy(copy_to + first, array_.get(), (length - first) * sizeof(int16_t));
}

void AudioVector::PushFront(const AudioVector& prepend_this) {
  const size_t length = prepend_this.Size();
  if (length == 0)
    return;
  // Pointers into this vector's own array would dangle once Reserve replaced it, so the samples go
  // through scratch_.
  if (&prepend_this == this) {
    scratch_.resize(length);
    CopyTo(length, 0, scratch_.data());
    PushFront(scratch_.data(), length);
    return;
  }
  // The other vector's two pieces, the later one first.
  const size_t first =
      std::min(length, prepend_this.capacity_ - prepend_this.begin_index_);
  Reserve(Size() + length);
  // Each push lands in front of the previous one, so this order leaves the samples arranged as in
  // the other vector.
  if (length > first)
    PushFront(prepend_this.array_.get(), length - first);
  PushFront(&prepend_this.array_[prepend_this.begin_index_], first);
}

void AudioVector::PushFront(const int16_t* prepend_this, size_t length) {
  if (length == 0)
    return;
  Reserve(Size() + length);
  // With capacity_ 11, begin_index_ 3 and length 5, the last three samples fill slots 0 to 2, the
  // first two go to slots 9 and 10, and begin_index_ becomes 9.
  const size_t first = std::min(length, begin_index_);
  memcpy(&array_[begin_index_ - first], &prepend_this[length - first],
         first * sizeof(int16_t));
  const size_t rest = length - first;
  if (rest > 0)
    memcpy(&array_[capacity_ - rest], prepend_this, rest * sizeof(int16_t));
  begin_index_ = (begin_index_ + capacity_ - length) % capacity_;
}

void AudioVector::PushBack(const AudioVector& append_this) {
  PushBack(append_this, append_this.Size(), 0);
}

void AudioVector::PushBack(const AudioVector& append_this,
                           size_t length,
                           size_t position) {
  if (position >= append_this.Size())
    return;
  length = std::min(length, append_this.Size() - position);
  if (length == 0)
    return;
  if (&append_this == this) {
    scratch_.resize(length);
    CopyTo(length, position, scratch_.data());
    PushBack(scratch_.data(), length);
    return;
  }
  // The other vector's samples in up to two pieces, without a copy.
  const size_t start =
      (append_this.begin_index_ + position) % append_this.capacity_;
  const size_t first = std::min(length, append_this.capacity_ - start);
  Reserve(Size() + length);
  PushBack(&append_this.array_[start], first);
  if (length > first)
    PushBack(append_this.array_.get(), length - first);
}

void AudioVector::PushBack(const int16_t* append_this, size_t length) {
  if (length == 0)
    return;
  Reserve(Size() + length);
  const size_t first = std::min(length, capacity_ - end_index_);
  memcpy(&array_[end_index_], append_this, first * sizeof(int16_t));
  if (length > first)
    memcpy(array_.get(), append_this + first,
           (length - first) * sizeof(int16_t));
  end_index_ = (end_index_ + length) % capacity_;
}

void AudioVector::PushBackStrided(const int16_t* append_this,
                                  size_t length,
                                  size_t stride) {
  if (length == 0)
    return;
  Reserve(Size() + length);
  // Read after Reserve, which may have moved end_index_.
  size_t at = end_index_;
  for (size_t i = 0; i < length; ++i) {
    array_[at] = append_this[i * stride];
    if (++at == capacity_)
      at = 0;
  }
  end_index_ = at;
}

void AudioVector::PopFront(size_t length) {
  // Popping more than is held empties the vector instead of moving begin_index_ past end_index_.
  length = std::min(length, Size());
  begin_index_ = (begin_index_ + length) % capacity_;
}

void AudioVector::PopBack(size_t length) {
  length = std::min(length, Size());
  end_index_ = (end_index_ + capacity_ - length) % capacity_;
}

void AudioVector::Extend(size_t extra_length) {
  if (extra_length == 0)
    return;
  Reserve(Size() + extra_length);
  const size_t first = std::min(extra_length, capacity_ - end_index_);
  // Slots beyond the end may hold old samples, so they are zeroed explicitly.
  memset(&array_[end_index_], 0, first * sizeof(int16_t));
  if (extra_length > first)
    memset(array_.get(), 0, (extra_length - first) * sizeof(int16_t));
  end_index_ = (end_index_ + extra_length) % capacity_;
}

void AudioVector::InsertAt(const int16_t* insert_this,
                           size_t length,
                           size_t position) {
  if (length == 0)
    return;
  position = std::min(Size(), position);
  // The shorter side is moved: with 100 samples, inserting at 80 shifts the 20 behind, inserting
  // at 30 the 30 before. A tie moves the front.
  if (Size() - position < position)
    InsertByPushBack(insert_this, length, position);
  else
    InsertByPushFront(insert_this, length, position);
}

void AudioVector::InsertZerosAt(size_t length, size_t position) {
  if (length == 0)
    return;
  position = std::min(Size(), position);
  if (Size() - position < position)
    InsertZerosByPushBack(length, position);
  else
    InsertZerosByPushFront(length, position);
}

void AudioVector::OverwriteAt(const AudioVector& insert_this,
                              size_t length,
                              size_t position) {
  length = std::min(length, insert_this.Size());
  if (length == 0)
    return;
  if (&insert_this == this) {
    scratch_.resize(length);
    CopyTo(length, 0, scratch_.data());
    OverwriteAt(scratch_.data(), length, position);
    return;
  }
  position = std::min(Size(), position);
  const size_t first =
      std::min(length, insert_this.capacity_ - insert_this.begin_index_);
  // This call lengthens the vector to at least position + first when needed, so the second piece's
  // position is not clamped short.
  OverwriteAt(&insert_this.array_[insert_this.begin_index_], first, position);
  if (length > first)
    OverwriteAt(insert_this.array_.get(), length - first, position + first);
}

void AudioVector::OverwriteAt(const int16_t* insert_this,
                              size_t length,
                              size_t position) {
  if (length == 0)
    return;
  position = std::min(Size(), position);
  // Writing past the end lengthens the vector: 5 samples at position 8 of 10 give 13.
  const size_t new_size = std::max(Size(), position + length);
  Reserve(new_size);
  const size_t start = (begin_index_ + position) % capacity_;
  const size_t first = std::min(length, capacity_ - start);
  memcpy(&array_[start], insert_this, first * sizeof(int16_t));
  if (length > first)
    memcpy(array_.get(), insert_this + first,
           (length - first) * sizeof(int16_t));
  end_index_ = (begin_index_ + new_size) % capacity_;
}

void AudioVector::CrossFade(const AudioVector& append_this,
                            size_t fade_length) {
  const size_t length =
      std::min(fade_length, std::min(Size(), append_this.Size()));
  const size_t position = Size() - length;
  // Q14 weights: this vector fades out while the other fades in.
  const int step = 16384 / static_cast<int>(length + 1);
  int alpha = 16384 - step;
  int beta = step;
  for (size_t i = 0; i < length; ++i) {
    int16_t& s = (*this)[position + i];
    s = static_cast<int16_t>((alpha * s + beta * append_this[i] + 8192) >> 14);
    alpha -= step;
    beta += step;
  }
  const size_t rest = append_this.Size() - length;
  if (rest > 0)
    PushBack(append_this, rest, length);
}

size_t AudioVector::Size() const {
  // capacity_ is added first so the unsigned difference cannot wrap: begin 8, end 2 and capacity_
  // 11 give 5.
  return (end_index_ + capacity_ - begin_index_) % capacity_;
}

bool AudioVector::Empty() const {
  return begin_index_ == end_index_;
}

void AudioVector::Reserve(size_t n) {
  // The comparison is strict because one slot stays free: 10 samples need 11 slots.
  if (capacity_ > n)
    return;
  const size_t size = Size();
  std::unique_ptr<int16_t[]> grown(new int16_t[n + 1]);
  // Copies through the old array and indexes, so it must precede the assignments below. The
  // samples end up contiguous from slot 0.
  CopyTo(size, 0, grown.get());
  array_ = std::move(grown);
  begin_index_ = 0;
  end_index_ = size;
  capacity_ = n + 1;
}

// The index is not checked: one at or past Size() still lands in the array, but on a slot outside
// the held samples.
const int16_t& AudioVector::operator[](size_t index) const {
  return array_[(begin_index_ + index) % capacity_];
}

int16_t& AudioVector::operator[](size_t index) {
  return array_[(begin_index_ + index) % capacity_];
}

void AudioVector::InsertByPushBack(const int16_t* insert_this,
                                   size_t length,
                                   size_t position) {
  // Inserting 9 at position 4 of 1 2 3 4 5 saves the 5, pops it, appends the 9 and puts the 5
  // back: 1 2 3 4 9 5.
  const size_t move_chunk = Size() - position;
  scratch_.resize(move_chunk);
  CopyTo(move_chunk, position, scratch_.data());
  PopBack(move_chunk);
  Reserve(Size() + length + move_chunk);
  if (insert_this)
    PushBack(insert_this, length);
  else
    Extend(length);
  PushBack(scratch_.data(), move_chunk);
}

void AudioVector::InsertByPushFront(const int16_t* insert_this,
                                    size_t length,
                                    size_t position) {
  scratch_.resize(position);
  CopyTo(position, 0, scratch_.data());
  PopFront(position);
  Reserve(Size() + length + position);
  if (insert_this) {
    PushFront(insert_this, length);
  } else if (length > 0) {
    // Zeros have no source to push from, so begin_index_ steps back and the slots it uncovers are
    // cleared: from 2, with length 5 and capacity_ 11, it becomes 8, clearing slots 8 to 10, then
    // 0 and 1.
    begin_index_ = (begin_index_ + capacity_ - length) % capacity_;
    const size_t first = std::min(length, capacity_ - begin_index_);
    memset(&array_[begin_index_], 0, first * sizeof(int16_t));
    if (length > first)
      memset(array_.get(), 0, (length - first) * sizeof(int16_t));
  }
  // The saved front goes in last, since it has to end up ahead of the inserted block.
  PushFront(scratch_.data(), position);
}

// Zeros go in without a buffer of their own: a null source stands for them.
void AudioVector::InsertZerosByPushBack(size_t length, size_t position) {
  InsertByPushBack(nullptr, length, position);
}

void AudioVector::InsertZerosByPushFront(size_t length, size_t position) {
  InsertByPushFront(nullptr, length, position);
}

}  // namespace mav_webrtc
