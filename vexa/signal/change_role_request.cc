#include "vexa/signal/change_role_request.h"

#include "vexa/signal/signal_frame.h"

namespace vexa {

using Builder = ChangeRoleRequest::Builder;

Builder::Builder(bool alternative)
    : RequestBuilderBase<Builder>(ChangeRoleRequest::GetCmd(alternative)),
      payload_(mav_base::MakeRefCounted<mavel::pb::PbEncoder>()) {
  payload_->SetUInt32(2, 255);
}

Builder& Builder::SetRole(int32_t role) {
  payload_->SetInt32(1, role);
  return *this;
}
Builder& Builder::SetPrivMap(uint32_t priv_map) {
  payload_->SetUInt32(2, priv_map);
  return *this;
}
Builder& Builder::SetPrivMapKey(const std::string& key) {
  if (!key.empty())
    payload_->SetString(3, key);
  return *this;
}

ChangeRoleRequest Builder::Build(bool alternative) {
  return ChangeRoleRequest(
      BuildC2SRequest(header(), payload_, alternative ? kAltBodyTag : kBodyTag,
                      sdk_app_id),
      seq());
}

}  // namespace vexa
