// RingBuffer: a bounded byte FIFO for audio data. Owned by the audio module
// that queues through it. No lock: one writing thread and one reading thread
// may use it at the same time, the counters carrying the hand-over (release
// on advance, acquire on read); more writers or readers must be serialised
// by the owner. Clear() belongs to the reading side.
#ifndef MAVEL_BASE_CORE_RING_BUFFER_H_
#define MAVEL_BASE_CORE_RING_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>

namespace mavel {

class RingBuffer {
 public:
  static constexpr size_t kMaxCapacity = 10485760;  // 10 MiB

  // Capacities above kMaxCapacity are capped.
  explicit RingBuffer(size_t capacity);
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;
  ~RingBuffer();

  // Copies as much of `bytes` as there is free space for; returns the
  // number of bytes copied (0 for null data or a length of 0 or less).
  int32_t Write(const void* bytes, int32_t length);
  // Copies up to `length` buffered bytes out in FIFO order; returns the
  // number copied (0 for a null destination or a length of 0 or less).
  int32_t Read(void* out, int32_t length);

  size_t Capacity() const { return capacity_; }
  size_t Size() const;
  void Clear();

 private:
  const size_t capacity_;
  const std::unique_ptr<uint8_t[]> data_;
  // Bytes read and written since creation; the array index is the counter
  // modulo the capacity.
  std::atomic<uint64_t> read_count_{0};
  std::atomic<uint64_t> write_count_{0};
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_RING_BUFFER_H_
