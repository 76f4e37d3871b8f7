#include "mavel_base/core/ring_buffer.h"

#include <string.h>

#include <algorithm>

namespace mavel {

RingBuffer::RingBuffer(size_t capacity)
    : capacity_(std::min(capacity, kMaxCapacity)),
      data_(new uint8_t[capacity_]) {}

RingBuffer::~RingBuffer() = default;

int32_t RingBuffer::Write(const void* bytes, int32_t length) {
  if (!bytes || length <= 0 || capacity_ == 0)
    return 0;
  const uint64_t written = write_count_.load(std::memory_order_relaxed);
  // Acquire: the reader has finished with the bytes it handed back.
  const uint64_t read = read_count_.load(std::memory_order_acquire);
  const uint64_t used = written >= read ? written - read : 0;
  const uint64_t space = capacity_ - std::min<uint64_t>(used, capacity_);
  const size_t to_copy = static_cast<size_t>(
      std::min<uint64_t>(space, static_cast<uint64_t>(length)));
  if (to_copy == 0)
    return 0;

  const size_t start = static_cast<size_t>(written % capacity_);
  const size_t first = std::min(to_copy, capacity_ - start);
  const uint8_t* src = static_cast<const uint8_t*>(bytes);
  memcpy(data_.get() + start, src, first);
  memcpy(data_.get(), src + first, to_copy - first);
  // Release: the bytes are in place before the reader can see them.
  write_count_.fetch_add(to_copy, std::memory_order_release);
  return static_cast<int32_t>(to_copy);
}

int32_t RingBuffer::Read(void* out, int32_t length) {
  if (!out || length <= 0 || capacity_ == 0)
    return 0;
  const uint64_t read = read_count_.load(std::memory_order_relaxed);
  // Acquire: the writer's bytes are visible up to its counter.
  const uint64_t written = write_count_.load(std::memory_order_acquire);
  const uint64_t available =
      written >= read ? std::min<uint64_t>(written - read, capacity_) : 0;
  const size_t to_copy = static_cast<size_t>(
      std::min<uint64_t>(available, static_cast<uint64_t>(length)));
  if (to_copy == 0)
    return 0;

  const size_t start = static_cast<size_t>(read % capacity_);
  const size_t first = std::min(to_copy, capacity_ - start);
  uint8_t* dst = static_cast<uint8_t*>(out);
  memcpy(dst, data_.get() + start, first);
  memcpy(dst + first, data_.get(), to_copy - first);
  // Release: the bytes are copied out before the writer may reuse them.
  read_count_.fetch_add(to_copy, std::memory_order_release);
  return static_cast<int32_t>(to_copy);
}

size_t RingBuffer::Size() const {
  const uint64_t read = read_count_.load(std::memory_order_acquire);
  const uint64_t written = write_count_.load(std::memory_order_acquire);
  if (read >= written)
    return 0;
  return static_cast<size_t>(std::min<uint64_t>(written - read, capacity_));
}

void RingBuffer::Clear() {
  read_count_.store(write_count_.load(std::memory_order_acquire),
                    std::memory_order_release);
}

}  // namespace mavel
