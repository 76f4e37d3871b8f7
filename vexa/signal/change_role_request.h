// ChangeRoleRequest: switches the local user between anchor and audience.
// The plain form is command 0x201D with body tag 24, the alternative form
// 0x203D with body tag 52. Built on the signal manager's sequence.
#ifndef VEXA_SIGNAL_CHANGE_ROLE_REQUEST_H_
#define VEXA_SIGNAL_CHANGE_ROLE_REQUEST_H_

#include <stdint.h>

#include <string>

#include "vexa/signal/signal_request_base.h"

namespace vexa {

class ChangeRoleRequest : public SignalRequestBase {
 public:
  static constexpr int kCmd = 0x201D;
  static constexpr int kAltCmd = 0x203D;
  static constexpr int kBodyTag = 24;
  static constexpr int kAltBodyTag = 52;

  static int GetCmd(bool alternative) { return alternative ? kAltCmd : kCmd; }

  ChangeRoleRequest(mavel::Buffer buffer, uint32_t seq)
      : SignalRequestBase(std::move(buffer), seq) {}
  ChangeRoleRequest(ChangeRoleRequest&&) = default;

  int GetCmd() const override { return kCmd; }

  class Builder : public RequestBuilderBase<Builder> {
   public:
    // Writes the form's command and privilege map 255.
    explicit Builder(bool alternative);

    Builder& SetRole(int32_t role);
    Builder& SetPrivMap(uint32_t priv_map);
    // Not written when empty.
    Builder& SetPrivMapKey(const std::string& key);

    ChangeRoleRequest Build(bool alternative);

   private:
    scoped_refptr<mavel::pb::PbEncoder> payload_;
  };
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_CHANGE_ROLE_REQUEST_H_
