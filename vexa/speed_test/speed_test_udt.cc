/*
 * Writes the speed test's probe into a caller's buffer and reads the servers' answers back into a
 * plain struct. Probe and answers share one head: start byte, total length, sequence and command,
 * then from byte 40 a length-prefixed extension and a length-prefixed key. The reader follows
 * these lengths through the datagram and compares each offset with its size before reading there.
 */
#include "vexa/speed_test/speed_test_udt.h"

#include <string.h>

namespace vexa {

namespace {

constexpr uint8_t kStartByte = 0x02;
constexpr uint8_t kEndByte = 0x03;

// Keeps only the low 16 bits of v. Put32 relies on that for its second half: 0x01020304 goes out
// as 01 02, then 03 04.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v >> 16);
  Put16(p + 2, v);
}

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Get32(const uint8_t* p) {
  return (uint32_t{Get16(p)} << 16) | Get16(p + 2);
}

}  // namespace

// static
bool SpeedTestUdtPacketizer::Packetize(const Probe& probe,
                                       uint8_t* buffer,
                                       size_t length) {
  const size_t k = probe.key.size();
  // The key length has a 16-bit field, and so has the total length, which the cap of 65507 fits.
  if (k > 0xFFFF || length < k + kFixedSize || length > kMaxPacketSize)
    return false;
  // Zeroes the padding and the bytes not written below, such as the two at p + 6.
  memset(buffer, 0, length);
  buffer[0] = kStartByte;
  Put16(buffer + 1, static_cast<uint32_t>(length));
  Put32(buffer + 3, probe.sequence);
  Put16(buffer + 7, kProbeCommand);
  Put32(buffer + 9, static_cast<uint32_t>(probe.tinyid >> 32));
  Put32(buffer + 13, static_cast<uint32_t>(probe.tinyid));
  // Bytes 17 to 41: zero, the header extension length 0 included.
  Put16(buffer + 42, static_cast<uint32_t>(k));
  if (k)
    memcpy(buffer + 44, probe.key.data(), k);
  uint8_t* p = buffer + 44 + k;
  Put32(p, probe.server_index);
  Put16(p + 4, probe.packet_count);
  // A 200-byte probe with the key "k1" has 200 - 2 - 57 = 141 bytes of padding.
  Put32(p + 8, static_cast<uint32_t>(length - k - kFixedSize));
  buffer[length - 1] = kEndByte;
  return true;
}

// static
bool SpeedTestUdtReader::Read(const uint8_t* data,
                              size_t size,
                              bool bandwidth_mode,
                              SpeedTestResponse* response) {
  if (!data || size < 44 || data[0] != kStartByte || Get16(data + 1) != size)
    return false;
  SpeedTestResponse r;
  r.packet_size = static_cast<uint16_t>(size);
  r.sequence = Get32(data + 3);
  r.command = Get16(data + 7);
  const size_t e = Get16(data + 40);
  // The extension shifts the key length to byte 42 + e, so this must hold before it is read.
  if (44 + e > size)
    return false;
  const size_t k = Get16(data + 42 + e);
  const size_t p = 44 + e + k;
  if (p + 4 > size)
    return false;
  r.server_index = Get32(data + p);
  size_t end = 0;
  switch (r.command) {
    case kAckCommand:
    case kUploadReportCommand: {
      if (p + 8 > size)
        return false;
      r.value_1 = Get16(data + p + 4);
      const size_t x = Get16(data + p + 6);
      end = p + 8 + x;
      // Extra bytes of another length, or outside bandwidth mode, are only stepped over by way of
      // x.
      if (r.command == kUploadReportCommand && x == 2 && bandwidth_mode) {
        if (p + 10 > size)
          return false;
        r.has_bandwidth = true;
        r.bandwidth = Get16(data + p + 8);
      }
      break;
    }
    case kDownloadCommand: {
      if (p + 12 > size)
        return false;
      r.value_1 = Get16(data + p + 4);
      r.value_3 = Get32(data + p + 6);
      const size_t x = Get16(data + p + 10);
      if (x == 4 && bandwidth_mode) {
        if (p + 16 > size)
          return false;
        r.has_bandwidth = true;
        r.value_2 = Get16(data + p + 12);
        r.bandwidth = Get16(data + p + 14);
      }
      // The padding length sits behind the x extra bytes, so its own four bytes are checked
      // together with them.
      if (p + 16 + x > size)
        return false;
      const size_t padding = Get32(data + p + 12 + x);
      end = p + 16 + x + padding;
      break;
    }
    default:
      return false;
  }
  // The end byte is looked for where the lengths lead. The caller's struct stays untouched on
  // failure.
  if (end >= size || data[end] != kEndByte)
    return false;
  *response = r;
  return true;
}

}  // namespace vexa
