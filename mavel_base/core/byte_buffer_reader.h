// ByteBufferReader: reads fixed-width integers in network byte order
// (big-endian) from memory the caller owns, never past its end. The bytes
// are neither copied nor freed and must outlive the reader. Owned by the
// code parsing one packet; no locking.
#ifndef MAVEL_BASE_CORE_BYTE_BUFFER_READER_H_
#define MAVEL_BASE_CORE_BYTE_BUFFER_READER_H_

#include <stddef.h>
#include <stdint.h>

namespace mavel {

class ByteBufferReader {
 public:
  ByteBufferReader(const char* bytes, size_t size);
  ByteBufferReader(const ByteBufferReader&) = delete;
  ByteBufferReader& operator=(const ByteBufferReader&) = delete;

  // Bytes left to read.
  size_t Length() const { return end_ - start_; }

  // Each read either takes everything asked for and returns true, or takes
  // nothing and returns false.
  bool ReadBytes(char* out, size_t length);
  bool ReadUInt32(uint32_t* out);
  bool Consume(size_t length);

 private:
  // 0 is network order; any other value leaves the host's order.
  static constexpr int32_t kNetworkOrder = 0;

  int32_t byte_order_ = kNetworkOrder;
  const char* bytes_;
  size_t size_;
  size_t start_ = 0;
  size_t end_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_BYTE_BUFFER_READER_H_
