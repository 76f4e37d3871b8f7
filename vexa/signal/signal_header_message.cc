#include "vexa/signal/signal_header_message.h"

#include <utility>

#include "mavel_base/core/pb_decoder.h"
#include "vexa/signal/field_read.h"

namespace vexa {

namespace {

constexpr int32_t kTagSeq = 1;
constexpr int32_t kTagCmd = 2;
constexpr int32_t kTagTinyId = 4;
constexpr int32_t kTagErrorCode = 5;
constexpr int32_t kTagErrorReason = 6;
constexpr int32_t kTagOverloadNoRetryTime = 8;

}  // namespace

SignalHeaderMessage::SignalHeaderMessage() = default;
SignalHeaderMessage::~SignalHeaderMessage() = default;

bool SignalHeaderMessage::Init(const void* data, size_t length) {
  head_ = nullptr;
  auto decoder = mav_base::MakeRefCounted<mavel::pb::PbDecoder>();
  if (!data || !decoder->Decode(static_cast<const uint8_t*>(data), length))
    return false;
  head_ = std::move(decoder);
  return true;
}

uint32_t SignalHeaderMessage::GetSeq() const {
  return signal_internal::ReadUint32(head_.get(), kTagSeq);
}
uint32_t SignalHeaderMessage::GetCmd() const {
  return signal_internal::ReadUint32(head_.get(), kTagCmd);
}
uint64_t SignalHeaderMessage::GetTinyid() const {
  return signal_internal::ReadUint64(head_.get(), kTagTinyId);
}
int32_t SignalHeaderMessage::GetErrorCode() const {
  return signal_internal::ReadInt32(head_.get(), kTagErrorCode);
}
std::string SignalHeaderMessage::GetErrorReason() const {
  if (!head_ || !head_->Has(kTagErrorReason))
    return "unknown";
  return head_->GetString(kTagErrorReason);
}
uint32_t SignalHeaderMessage::GetOverloadNoRetryTime() const {
  return signal_internal::ReadUint32(head_.get(), kTagOverloadNoRetryTime);
}

}  // namespace vexa
