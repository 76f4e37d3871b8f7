// WalkAggregate: the sub-tags of an RTMP aggregate message (type 22), each
// an FLV tag: type, 24-bit size, 32-bit timestamp (24 bits and an
// extension byte), 24-bit stream id, the body, and a 4-byte back pointer.
// The one bounds rule of both walks (the session's and the connection's):
// a sub-tag is taken only when its header, body and back pointer all lie
// inside what is left; one that does not ends the walk as corrupt.
// Stateless; any thread.
#ifndef SDK_LIVE_COMMON_NET_RTMP_RTMP_AGGREGATE_H_
#define SDK_LIVE_COMMON_NET_RTMP_RTMP_AGGREGATE_H_

#include <stddef.h>
#include <stdint.h>

namespace mavel {
namespace live {

struct AggregateTag {
  uint8_t type = 0;
  uint32_t timestamp = 0;
  const uint8_t* body = nullptr;
  uint32_t size = 0;
};

// Calls `tag(const AggregateTag&)` for each sub-tag in order; false when a
// sub-tag ran past the end (those before it were passed on). Bytes too few
// for a sub-tag header at the end are ignored.
template <typename F>
bool WalkAggregate(const uint8_t* data, size_t size, F tag) {
  constexpr size_t kHeader = 11;
  constexpr size_t kBackPointer = 4;
  while (size >= kHeader) {
    AggregateTag t;
    t.type = data[0];
    t.size = (static_cast<uint32_t>(data[1]) << 16) |
             (static_cast<uint32_t>(data[2]) << 8) | data[3];
    t.timestamp = ((static_cast<uint32_t>(data[4]) << 16) |
                   (static_cast<uint32_t>(data[5]) << 8) | data[6]) |
                  (static_cast<uint32_t>(data[7]) << 24);
    const size_t whole = kHeader + t.size + kBackPointer;
    if (whole > size)
      return false;
    t.body = data + kHeader;
    tag(t);
    data += whole;
    size -= whole;
  }
  return true;
}

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_NET_RTMP_RTMP_AGGREGATE_H_
