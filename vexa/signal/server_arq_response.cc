/*
 * Builds the answer to an ARQ request. SetArqResponse encodes the states into the builder's
 * payload at once, while the header stays a raw pointer that is read only in Build.
 */
#include "vexa/signal/server_arq_response.h"

#include "vexa/signal/access_header_message.h"
#include "vexa/signal/signal_frame.h"

namespace vexa {

using Builder = ServerArqResponse::Builder;

Builder::Builder()
    : payload_(mav_base::MakeRefCounted<mavel::pb::PbEncoder>()) {}
Builder::~Builder() = default;

Builder& Builder::SetSdkAppId(uint32_t sdk_app_id) {
  sdk_app_id_ = sdk_app_id;
  return *this;
}
Builder& Builder::SetHeader(const S2CResponseHeader* header) {
  header_ = header;
  return *this;
}
Builder& Builder::SetArqResponse(
    const std::vector<internal::ArqResponseData>& responses) {
  // One field 1 entry per stream: a stream with two packet states gives one entry holding two
  // field 3 messages.
  for (const internal::ArqResponseData& data : responses) {
    scoped_refptr<mavel::pb::PbBase> m = payload_->SetMessage(1);
    m->SetUInt64(1, data.tinyid);
    m->SetUInt32(2, data.stream_type);
    for (const internal::ArqPacketState& state : data.states) {
      scoped_refptr<mavel::pb::PbBase> s = m->SetMessage(3);
      s->SetUInt32(1, state.seq);
      s->SetUInt32(2, state.state);
    }
  }
  return *this;
}

// The payload exists from construction, so the body tag is set even when no state was added.
ServerArqResponse Builder::Build() {
  return ServerArqResponse(
      BuildS2CResponseFrame(sdk_app_id_, header_, kBodyTag, payload_));
}

}  // namespace vexa
