#include "vexa/signal/signal_frame.h"

#include <stddef.h>

#include <utility>

namespace vexa {

namespace {

constexpr uint8_t kFrameStart = 0x7B;
constexpr uint8_t kFrameEnd = 0x7D;
// Start byte, two lengths, end byte.
constexpr size_t kFrameOverhead = 1 + 4 + 4 + 1;
constexpr int32_t kMessageTypeC2SRequest = 1;
constexpr int32_t kHeadTagRequestHeader = 2;
constexpr int32_t kBodyTagAppId = 1;

uint8_t* PutUint32BE(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
  return out + 4;
}

}  // namespace

mavel::Buffer BuildSignalFrame(mavel::pb::PbBase* head,
                               mavel::pb::PbBase* body) {
  const uint32_t head_size = head ? head->BytesSize() : 0;
  const uint32_t body_size = body ? body->BytesSize() : 0;
  mavel::Buffer frame(kFrameOverhead + size_t{head_size} + body_size);
  uint8_t* out = frame.data();
  *out++ = kFrameStart;
  out = PutUint32BE(out, head_size);
  out = PutUint32BE(out, body_size);
  if (head_size)
    head->Encode(out, head_size);
  out += head_size;
  if (body_size)
    body->Encode(out, body_size);
  out += body_size;
  *out = kFrameEnd;
  return frame;
}

mavel::Buffer BuildC2SRequest(scoped_refptr<mavel::pb::PbEncoder> header,
                              scoped_refptr<mavel::pb::PbEncoder> payload,
                              int body_tag,
                              uint32_t app_id) {
  auto head = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  head->SetInt32(1, kMessageTypeC2SRequest);
  if (header)
    head->SetMessage(kHeadTagRequestHeader, std::move(header));
  else
    head->SetMessage(kHeadTagRequestHeader);
  auto body = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  body->SetInt32(kBodyTagAppId, static_cast<int32_t>(app_id));
  if (payload)
    body->SetMessage(body_tag, std::move(payload));
  else
    body->SetMessage(body_tag);
  return BuildSignalFrame(head.get(), body.get());
}

}  // namespace vexa
