#include "vexa/signal/access_header_message.h"

#include "mavel_base/core/pb_decoder.h"
#include "net/base/ip_address.h"
#include "vexa/signal/field_read.h"

namespace vexa {

namespace {

constexpr int32_t kHeadTagType = 1;
constexpr int32_t kHeadTagC2SResponse = 3;
constexpr int32_t kHeadTagS2CRequest = 4;
constexpr int32_t kHeadTagChannelHeader = 6;

constexpr char kUnknownReason[] = "unknown";

using signal_internal::ReadInt32;
using signal_internal::ReadUint32;
using signal_internal::ReadUint64;

}  // namespace

uint32_t AccessC2SResponse::GetSeq() const {
  return ReadUint32(message_.get(), 1);
}
uint32_t AccessC2SResponse::GetCmd() const {
  return ReadUint32(message_.get(), 2);
}
uint64_t AccessC2SResponse::GetTinyid() const {
  return ReadUint64(message_.get(), 3);
}
int32_t AccessC2SResponse::GetErrorCode() const {
  return ReadInt32(message_.get(), 4);
}
std::string AccessC2SResponse::GetErrorReason() const {
  if (!message_ || !message_->Has(5))
    return kUnknownReason;
  return message_->GetString(5);
}
bool AccessC2SResponse::HasClientIP() const {
  return message_ && message_->Has(6) && message_->Has(7);
}
mav_net::IPEndPoint AccessC2SResponse::GetClientIP() const {
  const uint32_t packed = ReadUint32(message_.get(), 6);
  const mav_net::IPAddress address(
      static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
      static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 24));
  return mav_net::IPEndPoint(
      address, static_cast<uint16_t>(ReadUint32(message_.get(), 7)));
}

uint32_t AccessS2CRequest::GetSeq() const {
  return ReadUint32(message_.get(), 1);
}
uint32_t AccessS2CRequest::GetCmd() const {
  return ReadUint32(message_.get(), 2);
}
uint64_t AccessS2CRequest::GetTinyid() const {
  return ReadUint64(message_.get(), 3);
}
uint32_t AccessS2CRequest::GetRoomId() const {
  return ReadUint32(message_.get(), 4);
}
uint32_t AccessS2CRequest::GetRoomIndex() const {
  return ReadUint32(message_.get(), 5);
}

uint32_t AccessChannelHeader::GetStreamId() const {
  return ReadUint32(message_.get(), kChannelHeaderStreamId);
}
uint32_t AccessChannelHeader::GetSeq() const {
  return ReadUint32(message_.get(), kChannelHeaderSeq);
}
int32_t AccessChannelHeader::GetCmd() const {
  return ReadInt32(message_.get(), kChannelHeaderCmd);
}
uint64_t AccessChannelHeader::GetTinyid() const {
  return ReadUint64(message_.get(), kChannelHeaderTinyId);
}
uint32_t AccessChannelHeader::GetRoomIndex() const {
  return ReadUint32(message_.get(), kChannelHeaderRoomIndex);
}
bool AccessChannelHeader::GetReliable() const {
  return ReadUint64(message_.get(), kChannelHeaderReliable) != 0;
}
bool AccessChannelHeader::GetOrdered() const {
  return ReadUint64(message_.get(), kChannelHeaderOrdered) != 0;
}
uint32_t AccessChannelHeader::GetStreamSeq() const {
  return ReadUint32(message_.get(), kChannelHeaderStreamSeq);
}
int32_t AccessChannelHeader::GetReturnCode() const {
  return ReadInt32(message_.get(), kChannelHeaderReturnCode);
}

AccessHeaderMessage::AccessHeaderMessage() = default;
AccessHeaderMessage::~AccessHeaderMessage() = default;

bool AccessHeaderMessage::Init(const void* data, size_t length) {
  c2s_response_ = Nested();
  s2c_request_ = Nested();
  channel_header_ = Nested();
  head_ = nullptr;
  auto decoder = mav_base::MakeRefCounted<mavel::pb::PbDecoder>();
  if (!data || !decoder->Decode(static_cast<const uint8_t*>(data), length))
    return false;
  head_ = std::move(decoder);
  return true;
}

int32_t AccessHeaderMessage::GetType() const {
  return ReadInt32(head_.get(), kHeadTagType);
}

const scoped_refptr<mavel::pb::PbBase>& AccessHeaderMessage::GetNested(
    Nested* nested,
    int32_t tag) {
  if (!nested->looked_up) {
    nested->looked_up = true;
    if (head_)
      nested->message = head_->GetMessage(tag);
  }
  return nested->message;
}

bool AccessHeaderMessage::HasC2SResponse() {
  return !!GetNested(&c2s_response_, kHeadTagC2SResponse);
}
AccessC2SResponse AccessHeaderMessage::GetC2SResponse() {
  return AccessC2SResponse(GetNested(&c2s_response_, kHeadTagC2SResponse));
}
bool AccessHeaderMessage::HasS2CRequest() {
  return !!GetNested(&s2c_request_, kHeadTagS2CRequest);
}
AccessS2CRequest AccessHeaderMessage::GetS2CRequest() {
  return AccessS2CRequest(GetNested(&s2c_request_, kHeadTagS2CRequest));
}
bool AccessHeaderMessage::HasChannelHeader() {
  return !!GetNested(&channel_header_, kHeadTagChannelHeader);
}
AccessChannelHeader AccessHeaderMessage::GetChannelHeader() {
  return AccessChannelHeader(
      GetNested(&channel_header_, kHeadTagChannelHeader));
}

}  // namespace vexa
