// ByteBufferWriterT: appends fixed-width integers to a byte buffer in
// network byte order (big-endian), for signal frames, request messages and
// parsed stream units. Owned by the code that builds one message; no
// locking.
#ifndef MAVEL_BASE_CORE_BYTE_BUFFER_WRITER_H_
#define MAVEL_BASE_CORE_BYTE_BUFFER_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include <bit>

#include "mavel_base/core/buffer.h"

namespace mavel {

namespace internal {

// Swaps when the host is little-endian, so that the result is big-endian.
inline uint16_t HostToBigEndian16(uint16_t v) {
  return std::endian::native == std::endian::little ? __builtin_bswap16(v) : v;
}
inline uint32_t HostToBigEndian32(uint32_t v) {
  return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}

}  // namespace internal

template <class BufferClass>
class ByteBufferWriterT {
 public:
  // Signal frames and parsed units rarely outgrow this.
  static constexpr size_t kReservedBytes = 4096;

  ByteBufferWriterT() { buffer_.EnsureCapacity(kReservedBytes); }
  ByteBufferWriterT(const ByteBufferWriterT&) = delete;
  ByteBufferWriterT& operator=(const ByteBufferWriterT&) = delete;

  const typename BufferClass::value_type* Data() const {
    return buffer_.data();
  }
  size_t Length() const { return buffer_.size(); }

  void WriteUInt8(uint8_t value) { Append(&value, 1); }

  void WriteUInt16(uint16_t value) {
    if (byte_order_ == kNetworkOrder)
      value = internal::HostToBigEndian16(value);
    Append(&value, 2);
  }

  void WriteUInt32(uint32_t value) {
    if (byte_order_ == kNetworkOrder)
      value = internal::HostToBigEndian32(value);
    Append(&value, 4);
  }

 private:
  // 0 is network order; any other value leaves the host's order.
  static constexpr int32_t kNetworkOrder = 0;

  void Append(const void* bytes, size_t length) {
    buffer_.AppendData(
        static_cast<const typename BufferClass::value_type*>(bytes), length);
  }

  int32_t byte_order_ = kNetworkOrder;
  BufferClass buffer_;
};

using ByteBufferWriter = ByteBufferWriterT<BufferT<char, false>>;

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_BYTE_BUFFER_WRITER_H_
