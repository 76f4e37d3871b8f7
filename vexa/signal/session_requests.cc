/*
 * Fills the payloads of the client's session requests. Each setter writes its field into the
 * builder's payload encoder at once and returns the builder, so calls can be chained. The
 * cross-room strings go through SetIfNotEmpty, while numbers, flags and the command string are
 * written as given, even when zero, false or empty.
 */
#include "vexa/signal/session_requests.h"

#include <utility>

namespace vexa {

namespace {

// Leaves the field out for an empty value, so that the message carries no such field instead of an
// empty string.
void SetIfNotEmpty(mavel::pb::PbEncoder* m,
                   int32_t tag,
                   const std::string& value) {
  if (!value.empty())
    m->SetString(tag, value);
}

}  // namespace

ChangeAbilityRequest::Builder& ChangeAbilityRequest::Builder::SetAbilityOptions(
    scoped_refptr<mavel::pb::PbEncoder> options) {
  // Null options leave field 1 out; otherwise the reference passed in is handed on to the payload.
  if (options)
    payload()->SetMessage(1, std::move(options));
  return *this;
}
ChangeAbilityRequest::Builder& ChangeAbilityRequest::Builder::SetNetType(
    uint32_t net_type) {
  payload()->SetUInt32(2, net_type);
  return *this;
}

QuitRoomRequest::Builder& QuitRoomRequest::Builder::SetReason(int32_t reason) {
  payload()->SetInt32(1, reason);
  return *this;
}

// Opens a new field 1 message and fills it in place. Sequence numbers 7 and 9 become two separate
// field 3 values, the form that ServerArqRequest::GetArqs reads one by one.
ArqRequest::Builder& ArqRequest::Builder::SetArq(
    const internal::ArqRequestData& data) {
  scoped_refptr<mavel::pb::PbBase> m = payload()->SetMessage(1);
  m->SetUInt64(1, data.tinyid);
  m->SetUInt32(2, data.stream_type);
  for (const uint32_t seq : data.seqs)
    m->SetUInt32(3, seq);
  return *this;
}

AuxVideoRequest::Builder& AuxVideoRequest::Builder::SetAuxVideoRequestType(
    int32_t type) {
  payload()->SetInt32(1, type);
  return *this;
}

AllowSubVideoRequest::Builder& AllowSubVideoRequest::Builder::SetAllowed(
    bool allowed) {
  payload()->SetBool(1, allowed);
  return *this;
}

// Unlike the cross-room strings, the command is set without a check for empty.
AbstractCmdRequest::Builder& AbstractCmdRequest::Builder::SetCmd(
    const std::string& cmd) {
  payload()->SetString(1, cmd);
  return *this;
}

FullSyncRequest::Builder& FullSyncRequest::Builder::SetSyncSeq(uint32_t seq) {
  payload()->SetUInt32(1, seq);
  return *this;
}

JoinOtherRoomRequest::Builder&
JoinOtherRoomRequest::Builder::SetDestinationRoomId(
    const std::string& room_id) {
  SetIfNotEmpty(payload(), 1, room_id);
  return *this;
}
JoinOtherRoomRequest::Builder&
JoinOtherRoomRequest::Builder::SetDestinationUserId(
    const std::string& user_id) {
  SetIfNotEmpty(payload(), 2, user_id);
  return *this;
}
JoinOtherRoomRequest::Builder& JoinOtherRoomRequest::Builder::SetSignature(
    const std::string& signature) {
  SetIfNotEmpty(payload(), 3, signature);
  return *this;
}
JoinOtherRoomRequest::Builder& JoinOtherRoomRequest::Builder::SetLinkType(
    uint32_t link_type) {
  payload()->SetUInt32(4, link_type);
  return *this;
}
// The origin room is field 5 here but field 2 in the unlink request, where this message has the
// destination user. The two sets of tags are not interchangeable.
JoinOtherRoomRequest::Builder& JoinOtherRoomRequest::Builder::SetOriginRoomId(
    const std::string& room_id) {
  SetIfNotEmpty(payload(), 5, room_id);
  return *this;
}

QuitOtherRoomRequest::Builder&
QuitOtherRoomRequest::Builder::SetDestinationRoomId(
    const std::string& room_id) {
  SetIfNotEmpty(payload(), 1, room_id);
  return *this;
}
QuitOtherRoomRequest::Builder& QuitOtherRoomRequest::Builder::SetOriginRoomId(
    const std::string& room_id) {
  SetIfNotEmpty(payload(), 2, room_id);
  return *this;
}
// The signature is field 3 in both the link and the unlink request.
QuitOtherRoomRequest::Builder& QuitOtherRoomRequest::Builder::SetSignature(
    const std::string& signature) {
  SetIfNotEmpty(payload(), 3, signature);
  return *this;
}

}  // namespace vexa
