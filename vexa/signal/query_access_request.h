// QueryAccessRequest: the access query to a signal server (command 0x3001),
// which asks for the access servers of a room, authenticated by a stored
// token or by a fresh key agreement. Framed bare: the head is the request's
// header message, the body its payload. Built and taken on the signal
// manager's sequence.
#ifndef VEXA_SIGNAL_QUERY_ACCESS_REQUEST_H_
#define VEXA_SIGNAL_QUERY_ACCESS_REQUEST_H_

#include <stdint.h>

#include <string>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/pb_encoder.h"
#include "vexa/signal/signal_request_base.h"

namespace vexa {

class QueryAccessRequest : public SignalRequest<0x3001> {
 public:
  using SignalRequest::SignalRequest;

  // Copies share both encoders with the builder they were copied from.
  class Builder {
   public:
    // Writes the command and tinyid 0 into the head, privilege map 255
    // into the body.
    Builder();
    Builder(const Builder& other);
    Builder& operator=(const Builder&) = delete;
    virtual ~Builder();

    Builder& SetSeq(uint32_t seq);
    Builder& SetToken(const std::string& token);
    Builder& SetTinyId(uint64_t tinyid);
    // The 33-byte compressed public key of the key agreement.
    Builder& SetEcdhKey(const std::string& key);

    Builder& SetSdkAppId(uint32_t sdk_app_id);
    Builder& SetRoomId(uint32_t room_id);
    Builder& SetRoomId(const std::string& room_id);
    Builder& SetPrivMap(uint32_t priv_map);
    Builder& SetPrivMapKey(const std::string& key);
    Builder& SetPlatformType(uint32_t type);
    Builder& SetSdkType(uint32_t type);
    Builder& SetSdkVersion(uint32_t version);
    Builder& SetModeAndRole(uint32_t mode, uint32_t role);
    Builder& SetUserId(const std::string& user_id);
    Builder& SetUserSig(const std::string& user_sig);
    // Not written for 0.
    Builder& SetQosAppScene(uint32_t scene);
    Builder& SetDeviceName(const std::string& name);
    Builder& SetSdkAbility(uint32_t ability);
    // Not written for 0.
    Builder& SetClientIp(uint32_t ip);
    Builder& SetRedirectFlag(uint32_t flag);
    Builder& SetUseCommonProxy(uint32_t use);
    // Not written for 0.
    Builder& SetLocalIPStackInfoIfNeeded(uint32_t stack);

    QueryAccessRequest Build();

   private:
    uint32_t seq_ = 0;
    scoped_refptr<mavel::pb::PbEncoder> head_;
    scoped_refptr<mavel::pb::PbEncoder> body_;
  };
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_QUERY_ACCESS_REQUEST_H_
