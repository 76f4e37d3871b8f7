/*
 * Fills the bodies of the CDN relay requests in two ways. The requests for the servers' own CDN
 * collect room, user and stream type, and derive the stream name from them in Build(). The
 * external push requests write each value at once into one nested message, whose fields 1 to 6 are
 * numbered as in the CDN message of EnterRoomRequest.
 */
#include "vexa/signal/publish_cdn_requests.h"

#include "base/md5.h"
#include "vexa/internal/stream_type.h"
#include "vexa/signal/request_time.h"

namespace vexa {

namespace {

// The relayed stream's name: MD5 of room, user and stream kind; only the
// big and the sub stream have one.
void WriteStreamName(mavel::pb::PbBase* m,
                     uint32_t stream_type,
                     const std::string& room_id,
                     const std::string& user_id) {
  if (stream_type != kStreamTypeBigVideo && stream_type != kStreamTypeSubVideo)
    return;
  // Room "100" and user "u1" with the big stream hash "100_u1_main". Start and stop share this
  // function, so they name the same stream only when given the same three values.
  m->SetString(2, mav_base::MD5String(
                      room_id + "_" + user_id +
                      (stream_type == kStreamTypeBigVideo ? "_main" : "_aux")));
}

}  // namespace

using StartBuilder = StartPublishCdnRequest::Builder;

// In this builder the request time is written only here; the stop builder writes it in Build().
StartBuilder& StartBuilder::SetStreamId(const std::string& stream_id) {
  payload()->SetUInt64(1, GetRequestTime());
  payload()->SetString(3, stream_id);
  return *this;
}
StartBuilder& StartBuilder::SetStreamType(uint32_t stream_type) {
  stream_type_ = stream_type;
  payload()->SetUInt32(4, stream_type != kStreamTypeBigVideo ? 1 : 0);
  return *this;
}
StartBuilder& StartBuilder::SetUserId(const std::string& user_id) {
  user_id_ = user_id;
  return *this;
}
StartBuilder& StartBuilder::SetStringRoomId(const std::string& room_id) {
  room_id_ = room_id;
  return *this;
}
// The name needs all three stored values, so it is written last and the setters can come in any
// order. The base class's Build() alone would leave it out.
StartPublishCdnRequest StartBuilder::Build() {
  WriteStreamName(payload(), stream_type_, room_id_, user_id_);
  return C2SRequestBuilder::Build();
}

using StopBuilder = StopPublishCdnRequest::Builder;

StopBuilder& StopBuilder::SetStreamType(uint32_t stream_type) {
  stream_type_ = stream_type;
  return *this;
}
StopBuilder& StopBuilder::SetUserId(const std::string& user_id) {
  user_id_ = user_id;
  return *this;
}
StopBuilder& StopBuilder::SetStringRoomId(const std::string& room_id) {
  room_id_ = room_id;
  return *this;
}
StopPublishCdnRequest StopBuilder::Build() {
  payload()->SetUInt64(1, GetRequestTime());
  WriteStreamName(payload(), stream_type_, room_id_, user_id_);
  return C2SRequestBuilder::Build();
}

// Creates the nested message at once, so body field 1 is there even if no setter follows.
// payload() needs this-> because the base class depends on the template parameters.
template <typename D, typename R, int T>
ThirdPartyCdnBuilder<D, R, T>::ThirdPartyCdnBuilder()
    : cdn_(this->payload()->SetMessage(1)) {}

template <typename D, typename R, int T>
D& ThirdPartyCdnBuilder<D, R, T>::SetAppId(uint32_t app_id) {
  cdn_->SetUInt64(5, GetRequestTime());
  cdn_->SetUInt32(1, app_id);
  return static_cast<D&>(*this);
}
template <typename D, typename R, int T>
D& ThirdPartyCdnBuilder<D, R, T>::SetBizid(uint32_t biz_id) {
  cdn_->SetUInt32(2, biz_id);
  return static_cast<D&>(*this);
}
template <typename D, typename R, int T>
D& ThirdPartyCdnBuilder<D, R, T>::SetUrl(const std::string& url) {
  cdn_->SetString(3, url);
  return static_cast<D&>(*this);
}
// Tests for the big stream, whereas EnterRoomRequest tests for the sub stream; the two differ for
// a type that is neither.
template <typename D, typename R, int T>
D& ThirdPartyCdnBuilder<D, R, T>::SetStreamType(uint32_t stream_type) {
  cdn_->SetString(4, stream_type == kStreamTypeBigVideo ? "main" : "aux");
  return static_cast<D&>(*this);
}

// The member definitions are visible only in this source file, so each request that uses the
// template needs an instantiation here or its callers fail to link.
template class ThirdPartyCdnBuilder<StartPublishThirdPartyCdnRequest::Builder,
                                    StartPublishThirdPartyCdnRequest,
                                    28>;
template class ThirdPartyCdnBuilder<StopPublishThirdPartyCdnRequest::Builder,
                                    StopPublishThirdPartyCdnRequest,
                                    29>;

StartPublishThirdPartyCdnRequest::Builder&
StartPublishThirdPartyCdnRequest::Builder::SetStreamId(
    const std::string& stream_id) {
  cdn()->SetString(6, stream_id);
  return *this;
}

}  // namespace vexa
