// Server datagrams of the speed test as the tests' fake servers write them.
#ifndef VEXA_SPEED_TEST_TEST_SPEED_TEST_PACKETS_H_
#define VEXA_SPEED_TEST_TEST_SPEED_TEST_PACKETS_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace vexa {
namespace test {

// Appends in wire order, high byte first. Bits above the low 16 are dropped, so Put32 can pass x
// whole for its second half.
inline void Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x >> 8));
  v->push_back(static_cast<uint8_t>(x));
}

inline void Put32(std::vector<uint8_t>* v, uint32_t x) {
  Put16(v, x >> 16);
  Put16(v, x);
}

// Head up to the server index; `tail` is what follows it, end byte
// included. The length field is set to the total size.
inline std::vector<uint8_t> ServerPacket(uint16_t command,
                                         uint32_t sequence,
                                         uint32_t index,
                                         const std::vector<uint8_t>& tail,
                                         const std::string& key = "k1",
                                         uint16_t extension = 0) {
  // These zeros reach up to the extension length, which Put16 then appends at byte 40. Bytes 9 to
  // 39 keep their zeros.
  std::vector<uint8_t> v(40, 0);
  v[0] = 0x02;
  v[3] = static_cast<uint8_t>(sequence >> 24);
  v[4] = static_cast<uint8_t>(sequence >> 16);
  v[5] = static_cast<uint8_t>(sequence >> 8);
  v[6] = static_cast<uint8_t>(sequence);
  v[7] = static_cast<uint8_t>(command >> 8);
  v[8] = static_cast<uint8_t>(command);
  Put16(&v, extension);
  // A reader that did not skip these bytes would take 0xEEEE for the key length.
  v.insert(v.end(), extension, 0xEE);
  Put16(&v, static_cast<uint32_t>(key.size()));
  v.insert(v.end(), key.begin(), key.end());
  Put32(&v, index);
  v.insert(v.end(), tail.begin(), tail.end());
  // The size is known only now. Its field has 16 bits, so a packet above 65535 bytes would carry a
  // length that SpeedTestUdtReader::Read refuses.
  v[1] = static_cast<uint8_t>(v.size() >> 8);
  v[2] = static_cast<uint8_t>(v.size());
  return v;
}

// Makes 55 bytes with the default key: 50 up to and including the server index, then the count, an
// extra length of 0 and the end byte. A `received` of 0 marks the server as overloaded.
inline std::vector<uint8_t> Ack(uint32_t index,
                                uint32_t sequence,
                                uint16_t received) {
  std::vector<uint8_t> t;
  Put16(&t, received);
  Put16(&t, 0);
  t.push_back(0x03);
  return ServerPacket(726, sequence, index, t);
}

// bandwidth < 0: no bandwidth field.
inline std::vector<uint8_t> UploadReport(uint32_t index,
                                         uint16_t server_count,
                                         int bandwidth = -1) {
  std::vector<uint8_t> t;
  Put16(&t, server_count);
  // The reader takes only an extra length of 2 for a bandwidth. A bandwidth of 0 is still written
  // as a field.
  Put16(&t, bandwidth < 0 ? 0 : 2);
  if (bandwidth >= 0)
    Put16(&t, static_cast<uint32_t>(bandwidth));
  t.push_back(0x03);
  return ServerPacket(730, 0, index, t);
}

// bandwidth < 0: no bandwidth fields. `padding` bytes make the size.
inline std::vector<uint8_t> Download(uint32_t index,
                                     uint16_t total,
                                     uint32_t remaining_ms,
                                     int bandwidth = -1,
                                     uint16_t server_count = 0,
                                     uint32_t padding = 0) {
  // With the default key the packet has 63 bytes without the bandwidth fields and 67 with them,
  // plus the padding: 933 bytes of padding with bandwidth make 1000.
  std::vector<uint8_t> t;
  Put16(&t, total);
  Put32(&t, remaining_ms);
  Put16(&t, bandwidth < 0 ? 0 : 4);
  if (bandwidth >= 0) {
    Put16(&t, server_count);
    Put16(&t, static_cast<uint32_t>(bandwidth));
  }
  Put32(&t, padding);
  t.insert(t.end(), padding, 0);
  t.push_back(0x03);
  return ServerPacket(728, 0, index, t);
}

}  // namespace test
}  // namespace vexa

#endif  // VEXA_SPEED_TEST_TEST_SPEED_TEST_PACKETS_H_
