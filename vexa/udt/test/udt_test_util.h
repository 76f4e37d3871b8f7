// Builders of datagrams for the room transport's tests: byte strings laid
// out by hand, so that the reader is tested against the wire tables rather
// than against the writer.
#ifndef VEXA_UDT_TEST_UDT_TEST_UTIL_H_
#define VEXA_UDT_TEST_UDT_TEST_UTIL_H_

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "mavel_base/core/copy_on_write_buffer.h"

namespace vexa {
namespace test {

using Bytes = std::vector<uint8_t>;

inline void PutBE(Bytes* out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i)
    out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void Append(Bytes* out, const Bytes& more) {
  out->insert(out->end(), more.begin(), more.end());
}

// One TLV: type u16, length u16, value.
inline Bytes Tlv(uint16_t type, const Bytes& value) {
  // Built in place: g++ 12 at -O3 sees overflows that cannot happen in
  // pushes and inserts onto a fresh vector.
  Bytes out(4 + value.size());
  out[0] = static_cast<uint8_t>(type >> 8);
  out[1] = static_cast<uint8_t>(type);
  out[2] = static_cast<uint8_t>(value.size() >> 8);
  out[3] = static_cast<uint8_t>(value.size());
  std::copy(value.begin(), value.end(), out.begin() + 4);
  return out;
}

struct UdtV3Fields {
  uint32_t mixed_seq = 0x01020304;
  uint16_t command = 1010;
  uint64_t tinyid = 0x1122334455667788;
  uint32_t room_id = 0xA1A2A3A4;
  uint32_t location_id = 0xB1B2B3B4;
  uint32_t seq = 0xC1C2C3C4;
  uint32_t timestamp = 0xD1D2D3D4;
  uint8_t stream_type = 1;
  uint8_t frame_type = 1;
};

// A UDT v3 datagram with a correct total length (low 16 bits of its size).
inline Bytes MakeUdtV3(const Bytes& ext,
                       const Bytes& payload,
                       const UdtV3Fields& f = UdtV3Fields()) {
  Bytes out{0x07};
  const size_t size = 38 + ext.size() + payload.size();
  PutBE(&out, size, 2);
  PutBE(&out, f.mixed_seq, 4);
  PutBE(&out, f.command, 2);
  PutBE(&out, f.tinyid, 8);
  PutBE(&out, f.room_id, 4);
  PutBE(&out, f.location_id, 4);
  PutBE(&out, f.seq, 4);
  PutBE(&out, ext.size(), 2);
  Append(&out, ext);
  PutBE(&out, f.timestamp, 4);
  out.push_back(f.stream_type);
  out.push_back(f.frame_type);
  Append(&out, payload);
  out.push_back(0x08);
  return out;
}

// A signal frame with the given lengths written in its header (they need
// not match the head and body).
inline Bytes MakeSignal(const Bytes& head,
                        const Bytes& body,
                        uint32_t head_length,
                        uint32_t body_length) {
  Bytes out{0x7B};
  PutBE(&out, head_length, 4);
  PutBE(&out, body_length, 4);
  Append(&out, head);
  Append(&out, body);
  out.push_back(0x7D);
  return out;
}

inline Bytes MakeSignal(const Bytes& head, const Bytes& body) {
  return MakeSignal(head, body, static_cast<uint32_t>(head.size()),
                    static_cast<uint32_t>(body.size()));
}

inline Bytes ToBytes(const mavel::CopyOnWriteBuffer& b) {
  return Bytes(b.cdata(), b.cdata() + b.size());
}

inline mavel::CopyOnWriteBuffer Buffer(const Bytes& b) {
  return mavel::CopyOnWriteBuffer(b.data(), b.size());
}

}  // namespace test
}  // namespace vexa

#endif  // VEXA_UDT_TEST_UDT_TEST_UTIL_H_
