/*
 * Moves bytes in and out of a circular array with a read position, a write position and a held
 * count. The count is what tells a full buffer from an empty one, since the two positions are
 * equal in both cases. Write grows the array through Expand when room is short, and Read is a Peek
 * followed by a Skip of what was copied.
 */
#include "sdk/live/common/ring_buffer.h"

#include <string.h>

#include <algorithm>
#include <new>

#include "base/logging.h"

namespace mavel {
namespace live {

RingBuffer::RingBuffer(size_t capacity, size_t max_capacity)
    : max_capacity_(max_capacity) {
  const size_t wanted = std::min(max_capacity, capacity ? capacity : 1024);
  data_.reset(new (std::nothrow) uint8_t[wanted]);
  // A failed allocation leaves capacity 0, and Write and PeekAt then return 0 before touching the
  // array.
  capacity_ = data_ ? wanted : 0;
}

RingBuffer::~RingBuffer() = default;

size_t RingBuffer::Write(const uint8_t* data, size_t len) {
  if (!data || len == 0 || capacity_ == 0)
    return 0;
  const size_t free = capacity_ - size_;
  if (free < len && !Expand(len - free)) {
    LOG(WARNING) << "expand buffer failed.";
    return 0;
  }
  // The free run ends at the read position only when the held bytes wrap; otherwise the copy may
  // itself wrap to the start.
  const size_t end = write_pos_ >= read_pos_ ? capacity_ : read_pos_;
  const size_t first = std::min(len, end - write_pos_);
  memcpy(data_.get() + write_pos_, data, first);
  if (first < len)
    memcpy(data_.get(), data + first, len - first);
  write_pos_ = (write_pos_ + len) % capacity_;
  size_ += len;
  return len;
}

size_t RingBuffer::PeekAt(size_t offset,
                          uint8_t* target,
                          size_t len) const {
  if (!target || capacity_ == 0 || offset >= size_)
    return 0;
  const size_t n = std::min(len, size_ - offset);
  if (n == 0)
    return 0;
  const size_t from = (read_pos_ + offset) % capacity_;
  // The held bytes run from `from` to the end of the array, then on from
  // its start.
  const size_t first = std::min(n, capacity_ - from);
  memcpy(target, data_.get() + from, first);
  if (first < n)
    memcpy(target + first, data_.get(), n - first);
  return n;
}

size_t RingBuffer::Skip(size_t len) {
  const size_t n = std::min(len, size_);
  if (n == 0)
    return 0;
  read_pos_ = (read_pos_ + n) % capacity_;
  size_ -= n;
  return n;
}

size_t RingBuffer::Read(uint8_t* target, size_t len) {
  if (!target || len == 0 || size_ == 0)
    return 0;
  return Skip(Peek(target, len));
}

void RingBuffer::Clear() {
  size_ = 0;
  read_pos_ = 0;
  write_pos_ = 0;
}

bool RingBuffer::Expand(size_t extra) {
  const size_t wanted = capacity_ + extra;
  // The second test catches size_t overflow of the sum.
  if (wanted > max_capacity_ || wanted < capacity_) {
    LOG(WARNING) << "expand failed. max capacity:" << max_capacity_
                 << " expected capicity:" << wanted;
    return false;
  }
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[wanted]);
  if (!grown)
    return false;
  // Peek straightens wrapped bytes to the start of the new array, so it must run while data_,
  // capacity_ and read_pos_ are still the old ones.
  Peek(grown.get(), size_);
  data_ = std::move(grown);
  capacity_ = wanted;
  read_pos_ = 0;
  write_pos_ = size_ % capacity_;
  return true;
}

}  // namespace live
}  // namespace mavel
