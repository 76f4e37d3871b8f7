/*
 * Collects an access query field by field in two protobuf encoders and turns them into a framed
 * request. Each setter writes straight into the head or the body encoder and returns the builder,
 * so calls can be chained. Build passes both encoders to BuildSignalFrame and pairs the frame with
 * the number kept in seq_, so SetSeq has to come before Build.
 */
#include "vexa/signal/query_access_request.h"

#include "vexa/signal/signal_frame.h"

namespace vexa {

namespace {

// Tags 1 to 4 carry the same fields as the literal tags in the head of the configuration query;
// keep the two in step.
enum HeadTag : int32_t {
  kHeadSeq = 1,
  kHeadCmd = 2,
  kHeadToken = 3,
  kHeadTinyId = 4,
  kHeadEcdhKey = 7,
};

enum BodyTag : int32_t {
  kSdkAppId = 1,
  kRoomId = 2,
  kPrivMap = 3,
  kPrivMapKey = 4,
  kPlatformType = 5,
  kSdkType = 6,
  kSdkVersion = 7,
  kStrRoomId = 9,
  kRole = 10,
  kUserId = 11,
  kMode = 12,
  kUserSig = 13,
  kQosAppScene = 14,
  kDeviceName = 15,
  kSdkAbility = 16,
  kClientIp = 17,
  kRedirectFlag = 18,
  kUseCommonProxy = 20,
  kLocalIPStack = 22,
};

constexpr uint32_t kAllPrivileges = 255;

}  // namespace

using Builder = QueryAccessRequest::Builder;

// Presets what a caller may leave out: tinyid 0 and privilege map 255 are written even if
// SetTinyId and SetPrivMap are never called. Those setters write the same tags again.
Builder::Builder()
    : head_(mav_base::MakeRefCounted<mavel::pb::PbEncoder>()),
      body_(mav_base::MakeRefCounted<mavel::pb::PbEncoder>()) {
  head_->SetUInt32(kHeadCmd, static_cast<uint32_t>(kCmd));
  head_->SetUInt64(kHeadTinyId, 0);
  body_->SetUInt32(kPrivMap, kAllPrivileges);
}
// Copies seq_ by value but only the references to the encoders, so a field set through one copy
// also reaches frames built later from the other.
Builder::Builder(const Builder& other) = default;
Builder::~Builder() = default;

// The number is kept twice: in the head for the server and in seq_ for the request object that
// Build returns.
Builder& Builder::SetSeq(uint32_t seq) {
  seq_ = seq;
  head_->SetUInt32(kHeadSeq, seq);
  return *this;
}
Builder& Builder::SetToken(const std::string& token) {
  head_->SetString(kHeadToken, token);
  return *this;
}
Builder& Builder::SetTinyId(uint64_t tinyid) {
  head_->SetUInt64(kHeadTinyId, tinyid);
  return *this;
}
Builder& Builder::SetEcdhKey(const std::string& key) {
  head_->SetString(kHeadEcdhKey, key);
  return *this;
}
Builder& Builder::SetSdkAppId(uint32_t sdk_app_id) {
  body_->SetUInt32(kSdkAppId, sdk_app_id);
  return *this;
}
Builder& Builder::SetRoomId(uint32_t room_id) {
  body_->SetUInt32(kRoomId, room_id);
  return *this;
}
// The argument type picks the field: a string goes to tag 9 even if it holds only digits, a number
// to tag 2.
Builder& Builder::SetRoomId(const std::string& room_id) {
  body_->SetString(kStrRoomId, room_id);
  return *this;
}
Builder& Builder::SetPrivMap(uint32_t priv_map) {
  body_->SetUInt32(kPrivMap, priv_map);
  return *this;
}
Builder& Builder::SetPrivMapKey(const std::string& key) {
  body_->SetString(kPrivMapKey, key);
  return *this;
}
Builder& Builder::SetPlatformType(uint32_t type) {
  body_->SetUInt32(kPlatformType, type);
  return *this;
}
Builder& Builder::SetSdkType(uint32_t type) {
  body_->SetUInt32(kSdkType, type);
  return *this;
}
Builder& Builder::SetSdkVersion(uint32_t version) {
  body_->SetUInt32(kSdkVersion, version);
  return *this;
}
// Both parameters are uint32_t, so swapped arguments still compile; mode comes first here although
// role has the lower tag.
Builder& Builder::SetModeAndRole(uint32_t mode, uint32_t role) {
  body_->SetUInt32(kRole, role);
  body_->SetUInt32(kMode, mode);
  return *this;
}
Builder& Builder::SetUserId(const std::string& user_id) {
  body_->SetString(kUserId, user_id);
  return *this;
}
Builder& Builder::SetUserSig(const std::string& user_sig) {
  body_->SetString(kUserSig, user_sig);
  return *this;
}
// Unlike SetSdkAbility or SetRedirectFlag, which hand a 0 on to the encoder.
Builder& Builder::SetQosAppScene(uint32_t scene) {
  if (scene != 0)
    body_->SetUInt32(kQosAppScene, scene);
  return *this;
}
Builder& Builder::SetDeviceName(const std::string& name) {
  body_->SetString(kDeviceName, name);
  return *this;
}
Builder& Builder::SetSdkAbility(uint32_t ability) {
  body_->SetUInt32(kSdkAbility, ability);
  return *this;
}
Builder& Builder::SetClientIp(uint32_t ip) {
  if (ip != 0)
    body_->SetUInt32(kClientIp, ip);
  return *this;
}
Builder& Builder::SetRedirectFlag(uint32_t flag) {
  body_->SetUInt32(kRedirectFlag, flag);
  return *this;
}
Builder& Builder::SetUseCommonProxy(uint32_t use) {
  body_->SetUInt32(kUseCommonProxy, use);
  return *this;
}
Builder& Builder::SetLocalIPStackInfoIfNeeded(uint32_t stack) {
  if (stack != 0)
    body_->SetUInt32(kLocalIPStack, stack);
  return *this;
}

// The encoders are only lent to the framing call; the builder keeps its references.
QueryAccessRequest Builder::Build() {
  return QueryAccessRequest(BuildSignalFrame(head_.get(), body_.get()), seq_);
}

}  // namespace vexa
