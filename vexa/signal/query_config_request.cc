/*
 * Builds the configuration query from a head and a body encoder, which the chained setters fill
 * directly and Build frames together with the stored sequence number. SetSeq must precede Build,
 * or the request carries 0.
 */
#include "vexa/signal/query_config_request.h"

#include "vexa/signal/signal_frame.h"

namespace vexa {

using Builder = QueryConfigRequest::Builder;

// Only the command is preset; unlike in the access query, tinyid has no initial value and is
// written by SetTinyId alone.
Builder::Builder()
    : head_(mav_base::MakeRefCounted<mavel::pb::PbEncoder>()),
      body_(mav_base::MakeRefCounted<mavel::pb::PbEncoder>()) {
  head_->SetUInt32(2, static_cast<uint32_t>(kCmd));
}
Builder::~Builder() = default;

Builder& Builder::SetSeq(uint32_t seq) {
  seq_ = seq;
  head_->SetUInt32(1, seq);
  return *this;
}
Builder& Builder::SetToken(const std::string& token) {
  head_->SetString(3, token);
  return *this;
}
Builder& Builder::SetTinyId(uint64_t tinyid) {
  head_->SetUInt64(4, tinyid);
  return *this;
}
Builder& Builder::SetSdkAppId(uint32_t sdk_app_id) {
  body_->SetUInt32(1, sdk_app_id);
  return *this;
}
// Body tags are numbered for this command only: the user id is 3 here but 11 in the access query,
// so tags cannot be carried over.
Builder& Builder::SetRoomId(uint32_t room_id) {
  body_->SetUInt32(2, room_id);
  return *this;
}
Builder& Builder::SetUserId(const std::string& user_id) {
  body_->SetString(3, user_id);
  return *this;
}
Builder& Builder::SetPlatformType(uint32_t type) {
  body_->SetUInt32(4, type);
  return *this;
}
Builder& Builder::SetSdkVersion(uint32_t version) {
  body_->SetUInt32(5, version);
  return *this;
}
Builder& Builder::SetMode(uint32_t mode) {
  body_->SetUInt32(6, mode);
  return *this;
}
Builder& Builder::SetRole(uint32_t role) {
  body_->SetUInt32(7, role);
  return *this;
}
Builder& Builder::SetCallMode(uint32_t call_mode) {
  body_->SetUInt32(8, call_mode);
  return *this;
}
Builder& Builder::SetDeviceName(const std::string& name) {
  body_->SetString(9, name);
  return *this;
}
Builder& Builder::SetSystemVersion(const std::string& version) {
  body_->SetString(10, version);
  return *this;
}
// This builder writes no tags 11 and 12; the jump from 10 to 13 is part of the numbering.
Builder& Builder::SetManufacturer(const std::string& manufacturer) {
  if (!manufacturer.empty())
    body_->SetString(13, manufacturer);
  return *this;
}

QueryConfigRequest Builder::Build() {
  return QueryConfigRequest(BuildSignalFrame(head_.get(), body_.get()), seq_);
}

}  // namespace vexa
