// The small client requests of a session and of its media control, each a
// payload of a few fields at its body tag: change ability, quit room, ARQ,
// aux video seat, sub video permission, command string, full user sync and
// the cross-room link and unlink. Built on the signal manager's sequence.
#ifndef VEXA_SIGNAL_SESSION_REQUESTS_H_
#define VEXA_SIGNAL_SESSION_REQUESTS_H_

#include <stdint.h>

#include <string>

#include "vexa/internal/internal_types.h"
#include "vexa/signal/signal_request_base.h"

namespace vexa {

class ChangeAbilityRequest : public SignalRequest<0x2007> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, ChangeAbilityRequest, 5> {
   public:
    Builder& SetAbilityOptions(scoped_refptr<mavel::pb::PbEncoder> options);
    Builder& SetNetType(uint32_t net_type);
  };
};

class QuitRoomRequest : public SignalRequest<0x200D> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, QuitRoomRequest, 8> {
   public:
    Builder& SetReason(int32_t reason);
  };
};

class ArqRequest : public SignalRequest<0x200F> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, ArqRequest, 14> {
   public:
    // One entry per call, in call order; each sequence number is its own
    // value (not packed).
    Builder& SetArq(const internal::ArqRequestData& data);
  };
};

class AuxVideoRequest : public SignalRequest<0x2005> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, AuxVideoRequest, 4> {
   public:
    Builder& SetAuxVideoRequestType(int32_t type);
  };
};

class AllowSubVideoRequest : public SignalRequest<0x2009> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, AllowSubVideoRequest, 6> {
   public:
    Builder& SetAllowed(bool allowed);
  };
};

class AbstractCmdRequest : public SignalRequest<0x201B> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, AbstractCmdRequest, 23> {
   public:
    Builder& SetCmd(const std::string& cmd);
  };
};

class FullSyncRequest : public SignalRequest<0x210C> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, FullSyncRequest, 30> {
   public:
    Builder& SetSyncSeq(uint32_t seq);
  };
};

// The strings are written only when not empty.
class JoinOtherRoomRequest : public SignalRequest<0x2017> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, JoinOtherRoomRequest, 21> {
   public:
    Builder& SetDestinationRoomId(const std::string& room_id);
    Builder& SetDestinationUserId(const std::string& user_id);
    Builder& SetSignature(const std::string& signature);
    Builder& SetLinkType(uint32_t link_type);
    Builder& SetOriginRoomId(const std::string& room_id);
  };
};

class QuitOtherRoomRequest : public SignalRequest<0x2019> {
 public:
  using SignalRequest::SignalRequest;
  class Builder : public C2SRequestBuilder<Builder, QuitOtherRoomRequest, 22> {
   public:
    Builder& SetDestinationRoomId(const std::string& room_id);
    Builder& SetOriginRoomId(const std::string& room_id);
    Builder& SetSignature(const std::string& signature);
  };
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_SESSION_REQUESTS_H_
