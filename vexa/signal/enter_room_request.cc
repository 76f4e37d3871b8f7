/*
 * Assembles the enter-room message in two field trees, a header and a payload, and joins them in
 * Build(). The setters write straight into one tree or the other and may come in any order, since
 * none reads what another wrote. Only the application id and the sequence number are kept as
 * members, because Build() hands them on as separate arguments.
 */
#include "vexa/signal/enter_room_request.h"

#include <utility>

#include "vexa/signal/request_time.h"
#include "vexa/signal/signal_frame.h"

namespace vexa {

namespace {

// These two tags belong to the header tree. The payload uses 7 and 8 as well, for kStrRoomId and
// kRpsEnabled, so a tag written to the wrong tree lands in an unrelated field.
constexpr int32_t kHeaderKey = 7;
constexpr int32_t kHeaderToken = 8;

enum PayloadTag : int32_t {
  kUserId = 1,
  kPlatform = 2,
  kAbilityOptions = 3,
  kVideoRecvMode = 4,
  kAuxRecvMode = 5,
  kBussinessInfo = 6,
  kStrRoomId = 7,
  kRpsEnabled = 8,
  kCdnPublishing = 9,
  kInvisibility = 10,
  kReason = 11,
  kUnlimitedGop = 13,
  kVideoAutoRecv = 14,
  kRoomType = 45,
};

constexpr uint32_t kPlatformAlways3 = 3;

}  // namespace

using Builder = EnterRoomRequest::Builder;

// payload_ is made from header_, so header_ must stay declared before it: members are initialized
// in declaration order. The two zeros written here have no setter; the session's values come back
// in EnterRoomResponse.
Builder::Builder()
    : header_(mavel::pb::PbEncoder::NewTree()),
      payload_(header_->NewInArena()) {
  header_->SetInt32(kRequestHeaderCmd, kCmd);
  header_->SetUInt32(kRequestHeaderRoomIndex, 0);
  header_->SetUInt32(kRequestHeaderLocationId, 0);
}
Builder::~Builder() = default;

Builder& Builder::SetSdkAppId(uint32_t sdk_app_id) {
  sdk_app_id_ = sdk_app_id;
  return *this;
}
// The number goes to two places: the header field, and seq_ for the request object that Build()
// returns.
Builder& Builder::SetSeq(uint32_t seq) {
  seq_ = seq;
  header_->SetUInt32(kRequestHeaderSeq, seq);
  return *this;
}
Builder& Builder::SetToken(const std::string& token) {
  header_->SetString(kHeaderToken, token);
  return *this;
}
Builder& Builder::SetKey(const std::string& key) {
  header_->SetString(kHeaderKey, key);
  return *this;
}
Builder& Builder::SetTinyId(uint64_t tinyid) {
  header_->SetUInt64(kRequestHeaderTinyId, tinyid);
  return *this;
}
Builder& Builder::SetRoomId(uint32_t room_id) {
  header_->SetUInt32(kRequestHeaderRoomId, room_id);
  return *this;
}
// The text id goes into the payload, while the numeric overload writes the header, so neither call
// replaces the other.
Builder& Builder::SetRoomId(const std::string& room_id) {
  if (!room_id.empty())
    payload_->SetString(kStrRoomId, room_id);
  return *this;
}
Builder& Builder::SetUserId(const std::string& user_id) {
  payload_->SetString(kUserId, user_id);
  return *this;
}
// The numbers below are local to the nested platform message and unrelated to PayloadTag. Fields 3
// and 7 are constants, whatever the settings hold.
Builder& Builder::SetPlatformSettings(
    const internal::PlatformSettings& settings) {
  scoped_refptr<mavel::pb::PbBase> m = payload_->SetMessage(kPlatform);
  m->SetInt32(1, static_cast<int32_t>(settings.platform_type));
  m->SetUInt32(2, settings.sdk_version);
  m->SetUInt32(3, kPlatformAlways3);
  m->SetUInt32(4, settings.network_type);
  m->SetString(5, settings.platform_name);
  m->SetString(6, settings.system_version);
  m->SetUInt32(7, 0);
  m->SetUInt32(8, settings.value_1);
  return *this;
}
// One mode sets two fields: the mode itself and a flag derived from it, which is 1 for the
// automatic and video-only modes and 0 for the rest.
Builder& Builder::SetVideoRecvMode(int32_t mode) {
  payload_->SetInt32(kVideoRecvMode, mode);
  payload_->SetInt32(
      kVideoAutoRecv,
      mode == kStreamRecvModeAuto || mode == kStreamRecvModeVideoOnly ? 1 : 0);
  return *this;
}
Builder& Builder::SetAuxRecvMode(int32_t mode) {
  payload_->SetInt32(kAuxRecvMode, mode);
  return *this;
}
Builder& Builder::SetBussinessInfo(const std::string& info) {
  if (!info.empty())
    payload_->SetString(kBussinessInfo, info);
  return *this;
}
Builder& Builder::SetAbilityOptions(
    scoped_refptr<mavel::pb::PbEncoder> options) {
  if (options)
    payload_->SetMessage(kAbilityOptions, std::move(options));
  return *this;
}
Builder& Builder::SetRpsEnabled(uint32_t enabled) {
  payload_->SetUInt32(kRpsEnabled, enabled);
  return *this;
}
Builder& Builder::SetUnlimitedGop(uint32_t unlimited_gop) {
  payload_->SetUInt32(kUnlimitedGop, unlimited_gop);
  return *this;
}
Builder& Builder::SetCdnPublishingSettings(const ThirdPartyCdnConfig& config) {
  if (config.app_id == 0)
    return *this;
  scoped_refptr<mavel::pb::PbBase> m = payload_->SetMessage(kCdnPublishing);
  m->SetUInt32(1, config.app_id);
  m->SetInt32(2, static_cast<int32_t>(config.biz_id));
  m->SetString(3, config.url);
  // Only the sub stream gives "aux"; a type that is neither big nor sub goes as "main".
  m->SetString(4, config.stream_type == kStreamTypeSubVideo ? "aux" : "main");
  m->SetUInt64(5, GetRequestTime());
  if (!config.stream_id.empty())
    m->SetString(6, config.stream_id);
  return *this;
}
Builder& Builder::SetInvisibility(uint32_t invisible) {
  payload_->SetUInt32(kInvisibility, invisible);
  return *this;
}
Builder& Builder::SetRoomType(uint32_t room_type) {
  payload_->SetUInt32(kRoomType, room_type);
  return *this;
}
Builder& Builder::SetReason(int32_t reason) {
  payload_->SetInt32(kReason, reason);
  return *this;
}

EnterRoomRequest Builder::Build() {
  return EnterRoomRequest(
      BuildC2SRequest(header_, payload_, kBodyTag, sdk_app_id_), seq_);
}

}  // namespace vexa
