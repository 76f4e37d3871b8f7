/*
 * Encodes the header and the frame of answers to server requests. The header builder writes its
 * fields straight into an encoder, and the built header holds a reference to it.
 * BuildS2CResponseFrame nests that encoder in the head and puts the app id and any payload in the
 * body. The empty answer takes the same path with a null payload.
 */
#include "vexa/signal/s2c_response_header.h"

#include <utility>

#include "vexa/signal/access_header_message.h"
#include "vexa/signal/signal_frame.h"

namespace vexa {

namespace {

constexpr int32_t kHeadTagS2CResponse = 5;

}  // namespace

S2CResponseHeader::Builder::Builder()
    : encoder_(mav_base::MakeRefCounted<mavel::pb::PbEncoder>()) {}
S2CResponseHeader::Builder::~Builder() = default;

S2CResponseHeader::Builder& S2CResponseHeader::Builder::SetSeq(uint32_t seq) {
  encoder_->SetUInt32(1, seq);
  return *this;
}
S2CResponseHeader::Builder& S2CResponseHeader::Builder::SetCmd(uint32_t cmd) {
  encoder_->SetUInt32(2, cmd);
  return *this;
}
S2CResponseHeader::Builder& S2CResponseHeader::Builder::SetTinyId(
    uint64_t tinyid) {
  encoder_->SetUInt64(3, tinyid);
  return *this;
}
S2CResponseHeader::Builder& S2CResponseHeader::Builder::SetRoomIndex(
    uint32_t room_index) {
  encoder_->SetUInt32(4, room_index);
  return *this;
}
S2CResponseHeader::Builder& S2CResponseHeader::Builder::SetLocationId(
    uint32_t location_id) {
  encoder_->SetUInt32(5, location_id);
  return *this;
}
S2CResponseHeader S2CResponseHeader::Builder::Build() {
  // Shares the encoder instead of copying it: a setter called on this builder after Build also
  // changes the header already returned.
  return S2CResponseHeader(encoder_);
}

EmptyResponse::Builder::Builder() = default;
EmptyResponse::Builder::~Builder() = default;

EmptyResponse::Builder& EmptyResponse::Builder::SetSdkAppId(
    uint32_t sdk_app_id) {
  sdk_app_id_ = sdk_app_id;
  return *this;
}
EmptyResponse::Builder& EmptyResponse::Builder::SetHeader(
    const S2CResponseHeader* header) {
  header_ = header;
  return *this;
}
EmptyResponse EmptyResponse::Builder::Build() {
  // Tag 0 never reaches the body, because the null payload skips that field.
  return EmptyResponse(BuildS2CResponseFrame(sdk_app_id_, header_, 0, nullptr));
}

mavel::Buffer BuildS2CResponseFrame(
    uint32_t sdk_app_id,
    const S2CResponseHeader* header,
    int32_t body_tag,
    const scoped_refptr<mavel::pb::PbEncoder>& payload) {
  auto head = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  head->SetInt32(1, kAccessS2CResponse);
  // The encoder is null only in a header that has been moved from.
  if (header && header->encoder())
    head->SetMessage(kHeadTagS2CResponse, header->encoder());
  auto body = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  body->SetUInt32(1, sdk_app_id);
  if (payload)
    body->SetMessage(body_tag, payload);
  return BuildSignalFrame(head.get(), body.get());
}

}  // namespace vexa
