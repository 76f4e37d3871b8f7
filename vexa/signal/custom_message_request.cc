#include "vexa/signal/custom_message_request.h"

#include "vexa/signal/access_header_message.h"
#include "vexa/signal/signal_frame.h"

namespace vexa {

template <typename Derived>
ChannelMessageBuilder<Derived>::ChannelMessageBuilder(int cmd)
    : header_(mav_base::MakeRefCounted<mavel::pb::PbEncoder>()) {
  header_->SetInt32(kChannelHeaderCmd, cmd);
}

template <typename Derived>
mavel::Buffer ChannelMessageBuilder<Derived>::Frame(
    const scoped_refptr<mavel::pb::PbEncoder>& payload) {
  auto head = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  head->SetInt32(1, kAccessChannelMessage);
  head->SetMessage(6, header_);
  auto body = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  body->SetInt32(1, static_cast<int32_t>(sdk_app_id_));
  body->SetMessage(CustomMessageRequest::kBodyTag, payload);
  return BuildSignalFrame(head.get(), body.get());
}

template class ChannelMessageBuilder<CustomMessageRequest::Builder>;
template class ChannelMessageBuilder<CustomMessagePushResponse::Builder>;

CustomMessageRequest::Builder::Builder()
    : ChannelMessageBuilder(kCmd),
      body_(mav_base::MakeRefCounted<mavel::pb::PbEncoder>()) {}
CustomMessageRequest::Builder::~Builder() = default;

CustomMessageRequest::Builder& CustomMessageRequest::Builder::SetMessage(
    const std::string& message) {
  body_->SetString(1, message);
  return *this;
}

CustomMessageRequest CustomMessageRequest::Builder::Build() {
  return CustomMessageRequest(Frame(body_), seq());
}

CustomMessagePushResponse::Builder::Builder()
    : ChannelMessageBuilder(kCmd),
      body_(mav_base::MakeRefCounted<mavel::pb::PbEncoder>()) {}
CustomMessagePushResponse::Builder::~Builder() = default;

CustomMessagePushResponse::Builder&
CustomMessagePushResponse::Builder::SetReturnCode(int32_t code) {
  header()->SetInt32(kChannelHeaderReturnCode, code);
  return *this;
}
CustomMessagePushResponse::Builder&
CustomMessagePushResponse::Builder::SetReturnMsg(const std::string& message) {
  header()->SetString(kChannelHeaderReturnMessage, message);
  return *this;
}
CustomMessagePushResponse::Builder&
CustomMessagePushResponse::Builder::SetBodyTinyId(uint64_t tinyid) {
  body_->SetUInt64(1, tinyid);
  return *this;
}
CustomMessagePushResponse::Builder&
CustomMessagePushResponse::Builder::SetBodyStreamId(uint32_t stream_id) {
  body_->SetUInt32(2, stream_id);
  return *this;
}
CustomMessagePushResponse::Builder&
CustomMessagePushResponse::Builder::SetBodyStreamSeq(uint32_t stream_seq) {
  body_->SetUInt32(3, stream_seq);
  return *this;
}

CustomMessagePushResponse CustomMessagePushResponse::Builder::Build() {
  return CustomMessagePushResponse(Frame(body_));
}

}  // namespace vexa
