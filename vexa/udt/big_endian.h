// Fixed-width big-endian loads and stores at a byte position, for the room
// transport's headers. The caller has checked that the bytes are there.
#ifndef VEXA_UDT_BIG_ENDIAN_H_
#define VEXA_UDT_BIG_ENDIAN_H_

#include <stddef.h>
#include <stdint.h>

namespace vexa {
namespace udt {

inline uint16_t LoadBE16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint64_t LoadBE64(const uint8_t* p) {
  return (uint64_t{LoadBE32(p)} << 32) | LoadBE32(p + 4);
}

inline void StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  StoreBE16(p, static_cast<uint16_t>(v >> 16));
  StoreBE16(p + 2, static_cast<uint16_t>(v));
}

inline void StoreBE64(uint8_t* p, uint64_t v) {
  StoreBE32(p, static_cast<uint32_t>(v >> 32));
  StoreBE32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace udt
}  // namespace vexa

#endif  // VEXA_UDT_BIG_ENDIAN_H_
