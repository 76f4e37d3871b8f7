/*
 * Reads forward through a byte range; a request longer than what is left fails without moving the
 * position or writing the output.
 */
#include "mavel_base/core/byte_buffer_reader.h"

#include <string.h>

#include <bit>

namespace mavel {

ByteBufferReader::ByteBufferReader(const char* bytes, size_t size)
    : bytes_(bytes), size_(size), end_(size_) {}

bool ByteBufferReader::ReadBytes(char* out, size_t length) {
  if (Length() < length)
    return false;
  if (length)
    memcpy(out, bytes_ + start_, length);
  start_ += length;
  return true;
}

bool ByteBufferReader::ReadUInt32(uint32_t* out) {
  if (!out)
    return false;
  uint32_t value;
  if (!ReadBytes(reinterpret_cast<char*>(&value), sizeof(value)))
    return false;
  if (byte_order_ == kNetworkOrder &&
      std::endian::native == std::endian::little) {
    // Bytes 00 00 01 02 load as 0x02010000 on a little-endian machine and become 258 here.
    value = __builtin_bswap32(value);
  }
  *out = value;
  return true;
}

bool ByteBufferReader::Consume(size_t length) {
  if (Length() < length)
    return false;
  start_ += length;
  return true;
}

}  // namespace mavel
