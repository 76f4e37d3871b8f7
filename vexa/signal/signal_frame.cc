#include "vexa/signal/signal_frame.h"

#include <stddef.h>

#include "vexa/udt/big_endian.h"

namespace vexa {

namespace {

constexpr uint8_t kFrameStart = 0x7B;
constexpr uint8_t kFrameEnd = 0x7D;
// Start byte, two lengths, end byte.
constexpr size_t kFrameOverhead = 1 + 4 + 4 + 1;
constexpr int32_t kHeadTagType = 1;
constexpr int32_t kMessageTypeC2SRequest = 1;
constexpr int32_t kHeadTagRequestHeader = 2;
constexpr int32_t kBodyTagAppId = 1;

}  // namespace

namespace {

// Frames what `head` and `body` (PbBase or PbEnvelope) write.
template <typename Head, typename Body>
mavel::Buffer Frame(Head* head, Body* body) {
  const uint32_t head_size = head ? head->BytesSize() : 0;
  const uint32_t body_size = body ? body->BytesSize() : 0;
  mavel::Buffer frame(kFrameOverhead + size_t{head_size} + body_size);
  uint8_t* out = frame.data();
  *out++ = kFrameStart;
  udt::StoreBE32(out, head_size);
  udt::StoreBE32(out + 4, body_size);
  out += 8;
  if (head_size)
    head->Encode(out, head_size);
  out += head_size;
  if (body_size)
    body->Encode(out, body_size);
  out += body_size;
  *out = kFrameEnd;
  return frame;
}

}  // namespace

mavel::Buffer BuildSignalFrame(mavel::pb::PbBase* head,
                               mavel::pb::PbBase* body) {
  return Frame(head, body);
}

mavel::Buffer BuildC2SRequest(scoped_refptr<mavel::pb::PbEncoder> header,
                              scoped_refptr<mavel::pb::PbEncoder> payload,
                              int body_tag,
                              uint32_t app_id) {
  // The two wrappers are written around the built messages directly.
  mavel::pb::PbEnvelope head(kHeadTagType, kMessageTypeC2SRequest,
                             kHeadTagRequestHeader, header.get());
  mavel::pb::PbEnvelope body(kBodyTagAppId, static_cast<int32_t>(app_id),
                             body_tag, payload.get());
  return Frame(&head, &body);
}

}  // namespace vexa
