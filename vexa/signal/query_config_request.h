// QueryConfigRequest: the configuration query to a signal server (command
// 0x3003), framed bare like the access query. Built and taken on the signal
// manager's sequence.
#ifndef VEXA_SIGNAL_QUERY_CONFIG_REQUEST_H_
#define VEXA_SIGNAL_QUERY_CONFIG_REQUEST_H_

#include <stdint.h>

#include <string>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/pb_encoder.h"
#include "vexa/signal/signal_request_base.h"

namespace vexa {

class QueryConfigRequest : public SignalRequest<0x3003> {
 public:
  using SignalRequest::SignalRequest;

  class Builder {
   public:
    // Writes the command into the head.
    Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    virtual ~Builder();

    Builder& SetSeq(uint32_t seq);
    Builder& SetToken(const std::string& token);
    Builder& SetTinyId(uint64_t tinyid);

    Builder& SetSdkAppId(uint32_t sdk_app_id);
    Builder& SetRoomId(uint32_t room_id);
    Builder& SetUserId(const std::string& user_id);
    Builder& SetPlatformType(uint32_t type);
    Builder& SetSdkVersion(uint32_t version);
    Builder& SetMode(uint32_t mode);
    Builder& SetRole(uint32_t role);
    Builder& SetCallMode(uint32_t call_mode);
    Builder& SetDeviceName(const std::string& name);
    Builder& SetSystemVersion(const std::string& version);
    // Not written when empty.
    Builder& SetManufacturer(const std::string& manufacturer);

    QueryConfigRequest Build();

   private:
    uint32_t seq_ = 0;
    scoped_refptr<mavel::pb::PbEncoder> head_;
    scoped_refptr<mavel::pb::PbEncoder> body_;
  };
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_QUERY_CONFIG_REQUEST_H_
