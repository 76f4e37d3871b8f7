// RingBuffer: a byte FIFO that grows on demand, by exactly the missing
// room, up to a maximum capacity; it never shrinks. Used by the FLV
// demuxer to collect a download's pieces until whole units are there.
//
// Not thread-safe: one owner, one sequence.
#ifndef SDK_LIVE_COMMON_RING_BUFFER_H_
#define SDK_LIVE_COMMON_RING_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>

namespace mavel {
namespace live {

class RingBuffer {
 public:
  // Capacity 0 means 1024; neither exceeds `max_capacity`.
  RingBuffer(size_t capacity, size_t max_capacity);
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;
  ~RingBuffer();

  // The bytes written: `len`, or 0 when they cannot all be held.
  size_t Write(const uint8_t* data, size_t len);
  size_t Read(uint8_t* target, size_t len);
  size_t Peek(uint8_t* target, size_t len) const { return PeekAt(0, target, len); }
  // Copies up to `len` bytes from `offset` bytes after the oldest one.
  size_t PeekAt(size_t offset, uint8_t* target, size_t len) const;
  size_t Skip(size_t len);
  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  void Clear();
  // False, with nothing changed, past the maximum capacity.
  bool Expand(size_t extra);

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  const size_t max_capacity_;
  size_t read_pos_ = 0;
  size_t write_pos_ = 0;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_RING_BUFFER_H_
